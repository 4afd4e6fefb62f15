// Memory of the window with six live, idle terminal panes, beside the same window on its welcome
// screen, by hand (not a timed test). Needs a display (Xvfb) and the same environment as the
// real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts node bench/idle_panes.mjs [rounds]
//
// Each round starts the program on a fresh profile, samples the total PSS of the program and every
// process below it (web and network processes) on the welcome screen, then opens a workspace of
// six shell panes, waits for six shells at their prompt and ten idle seconds, and samples again.
// A sample is the median of five readings one second apart; the figures are medians of `rounds`
// (3). The unshared memory (USS) is printed too: PSS splits a library's pages among every process
// that maps them, so it moves with the other WebKit processes of a shared machine.
// The machine may be shared with other builds: compare only figures of one run.
import { descendants } from "../tests/e2e/harness.mjs";
import {
  createWorkspace,
  makeProject,
  programChildren,
  programPid,
  requireDisplay,
  startWindowSession,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "../tests/e2e/workspace_window.mjs";
import { median, pssKib, treePssMib, treeUssMib } from "./window_figures.mjs";

requireDisplay();
const rounds = Number(process.argv[2] ?? 3);
const PANES = 6;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// PSS in MiB: the whole tree, and the program and its three largest helpers apart.
async function sample(pid) {
  const readings = [];
  for (let i = 0; i < 5; i++) {
    const parts = [pid, ...descendants(pid)].map((p) => ({ pid: p, mib: pssKib(p) / 1024 }));
    readings.push({
      total: treePssMib(pid),
      unique: treeUssMib(pid),
      program: parts[0].mib,
      helpers: parts.slice(1).map((p) => p.mib).sort((a, b) => b - a),
    });
    await pause(1000);
  }
  readings.sort((a, b) => a.total - b.total);
  return readings[2];
}

async function round() {
  const session = await startWindowSession();
  try {
    const pid = programPid(session);
    await waitFor("the welcome screen", async () => ((await session.execute("return !!document.querySelector('.workspace-empty');")) ? true : undefined));
    await pause(3000);
    const welcome = await sample(pid);

    const root = makeProject(session, "idle", { dirs: ["src"], files: { "package.json": "{}" } });
    await createWorkspace(session, { presetId: "fullStack", name: "Idle", root });
    // Six plain shells in place of the preset's panes; the page reads the workspace anew.
    const [workspace] = await session.invoke("workspace_list").then((answer) => answer.value);
    const template = workspace.layout.panes.find((pane) => pane.role !== "mainAgent");
    const panes = Array.from({ length: PANES }, (_, index) => ({
      ...template,
      id: `${workspace.id}-idle-${index}`,
      title: `Shell ${index + 1}`,
      role: "shell",
      startupCommand: null,
      isMain: false,
      sizeWeight: 1,
    }));
    const saved = await session.invoke("workspace_save", { workspace: { ...workspace, layout: { ...workspace.layout, panes } } });
    if (!saved.ok) throw new Error(`workspace_save: ${saved.error}`);
    await session.execute("location.reload();");
    const ids = await waitForPanes(session, PANES, "six panes");
    await waitFor("six shells", async () => (programChildren(session).filter((exe) => exe.endsWith("/bash")).length === PANES ? true : undefined), 30000);
    for (const id of ids) await waitUntilPaneTakesKeys(session, id);
    await pause(10000);
    const six = await sample(pid);
    return { welcome, six };
  } finally {
    await session.close();
  }
}

const results = [];
for (let i = 0; i < rounds; i++) results.push(await round());
const fig = (pick) => median(results.map(pick));
const welcome = fig((r) => r.welcome.total);
const six = fig((r) => r.six.total);
const line = (name, pick) =>
  `${name}: ${fig((r) => pick(r).total).toFixed(1)} MiB total PSS (program ${fig((r) => pick(r).program).toFixed(1)}, ` +
  `largest helper ${fig((r) => pick(r).helpers[0]).toFixed(1)}); unshared ${fig((r) => pick(r).unique).toFixed(1)} MiB`;
console.log(line("welcome screen", (r) => r.welcome));
console.log(line("six idle panes", (r) => r.six));
console.log(`per pane: ${((six - welcome) / PANES).toFixed(1)} MiB; goal: six panes ≤ 330 MB (${(330e6 / 1048576).toFixed(0)} MiB) total`);
console.log(`rounds: ${results.map((r) => `${r.welcome.total.toFixed(0)} → ${r.six.total.toFixed(0)}`).join(", ")}`);
