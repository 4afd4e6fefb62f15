// Terminal output into the page, by hand (not a timed test). Needs a display (Xvfb) and the same
// environment as the real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     node bench/pty_page_throughput.mjs [mebibytes]
//
// In one run, side by side:
// - "listener": a shell spawned through the page's bridge, its "pty-output" counted by a plain
//   listener until "pty-exit" (the transport alone);
// - "pane": the same workloads typed into a real pane's shell, timed until the end marker is on
//   the pane's screen, with a command round trip sampled throughout and the total PSS of the
//   program and its web processes sampled every 250 ms;
// - "anchor": the same xterm.js with the same options and grid alone in a bare WebKitGTK page
//   (bench/xterm_anchor.html in MiniBrowser), fed the same amount of text in 8 KiB pieces.
import { randomBytes } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { spawn } from "node:child_process";
import { fileURLToPath, pathToFileURL } from "node:url";
import { Session, descendants, requireDisplay, waitFor } from "../tests/e2e/harness.mjs";
import {
  ENTER,
  createWorkspace,
  makeProject,
  programPid,
  run,
  typeInPane,
  waitForPane,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "../tests/e2e/workspace_window.mjs";

requireDisplay();
const mebibytes = Number(process.argv[2] ?? 64);
const here = dirname(fileURLToPath(import.meta.url));
const LINE = "Corventis Trevalune: building 1234 modules, 56 warnings, 0 errors ...\n";
const MARK = "BENCH-END-";

const newlineText = () => LINE.repeat(Math.ceil((mebibytes * 1048576) / LINE.length)).slice(0, mebibytes * 1048576);
const longText = () => randomBytes(Math.max(1, mebibytes / 2) * 1048576).toString("base64");

function pssKib(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").split("\n").find((l) => l.startsWith("Pss:"));
    return Number(line.split(/\s+/)[1]);
  } catch {
    return 0;
  }
}

const treePssMib = (root) => [root, ...descendants(root)].reduce((total, pid) => total + pssKib(pid), 0) / 1024;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
};

async function listenerThroughput(session, command) {
  return session.executeAsync(
    `const [command, done] = arguments;
     const { invoke, listen } = window.__TREVALUNE__;
     const received = new Map();
     let id = null;
     (async () => {
       let finish;
       const ended = new Promise((resolve) => (finish = resolve));
       const exited = new Set();
       const stopOutput = await listen("pty-output", (e) => received.set(e.payload.id, (received.get(e.payload.id) ?? 0) + e.payload.data.length));
       const stopExit = await listen("pty-exit", (e) => { exited.add(e.payload.id); if (e.payload.id === id) finish(); });
       const started = performance.now();
       id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", command], cols: 120, rows: 40 } });
       if (exited.has(id)) finish();
       await ended;
       const ms = performance.now() - started;
       stopOutput(); stopExit();
       await invoke("pty_kill", { id });
       done({ characters: received.get(id) ?? 0, ms });
     })().catch((error) => done({ error: String(error) }));`,
    command,
  );
}

async function paneRun(session, pane, file, bytes, tag) {
  // In the page: the time from the keys to the marker on the pane's screen, and a command round
  // trip every 20 ms meanwhile.
  await session.execute(
    `const [paneId, mark] = arguments;
     const bench = (window.__bench = { start: performance.now(), trips: [], done: null });
     const rows = () => document.querySelector('[data-pane-id="' + paneId + '"] .xterm-rows');
     const trip = async () => {
       if (bench.done !== null) return;
       const t = performance.now();
       await window.__TREVALUNE__.invoke("platform");
       bench.trips.push(performance.now() - t);
       setTimeout(trip, 20);
     };
     trip();
     const look = () => {
       if ((rows()?.textContent ?? "").includes(mark)) bench.done = performance.now() - bench.start;
       else requestAnimationFrame(look);
     };
     look();`,
    pane,
    `${MARK}${tag}`,
  );
  await typeInPane(session, pane, `cat ${file}; echo; echo ${MARK}$((${tag} - 1 + 1))${ENTER}`);
  const pid = programPid(session);
  let peak = 0;
  const result = await waitFor(
    "the end marker in the pane",
    async () => {
      peak = Math.max(peak, treePssMib(pid));
      const state = await session.execute("return { done: window.__bench.done, trips: window.__bench.trips };");
      return state.done === null ? undefined : state;
    },
    600000,
    250,
  );
  return {
    mbPerSecond: bytes / 1e6 / (result.done / 1000),
    seconds: result.done / 1000,
    tripP99: percentile(result.trips, 0.99),
    tripMean: result.trips.reduce((a, b) => a + b, 0) / result.trips.length,
    trips: result.trips.length,
    peakPss: peak,
  };
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function anchorRuns(cols, rows, workloads) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor("WebKitWebDriver", async () => ((await fetch(`${base}/status`).then((r) => r.json())).value?.ready ? true : undefined));
    const created = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", args: ["--automation"] },
          },
        },
      }),
    }).then((r) => r.json());
    const session = new Session(driver, base, created.value.sessionId, "/nonexistent", []);
    await session.command("POST", "/timeouts", { script: 600000 });
    await session.command("POST", "/url", { url: pathToFileURL(join(here, "xterm_anchor.html")).href });
    await waitFor("the anchor page", async () => ((await session.execute("return typeof window.feed === 'function';")) ? true : undefined));
    const results = [];
    for (const [name, text] of workloads) {
      const seconds = await session.executeAsync(
        "const [cols, rows, text, done] = arguments; window.feed(cols, rows, text).then(done);",
        cols,
        rows,
        text,
      );
      results.push([name, text.length / 1e6 / seconds]);
    }
    await session.command("DELETE", "");
    return results;
  } finally {
    driver.kill("SIGTERM");
  }
}

await run("pty_page_throughput", async (session) => {
  await session.command("POST", "/timeouts", { script: 600000 });
  const workloads = [
    ["newline-heavy text", newlineText()],
    ["long lines", longText()],
  ];

  console.log(`--- listener only (${mebibytes} MiB newline / ${mebibytes / 2} MiB base64) ---`);
  for (const [name, command] of [
    ["newline-heavy text", `yes '${LINE.trimEnd()}' | head -c ${mebibytes}M`],
    ["long lines", `head -c ${Math.max(1, mebibytes / 2)}M /dev/urandom | base64 -w 0`],
  ]) {
    const result = await listenerThroughput(session, command);
    if (result.error) throw new Error(result.error);
    console.log(`listener ${name}: ${(result.characters / 1e6 / (result.ms / 1000)).toFixed(1)} MB/s`);
  }

  const root = makeProject(session, "bench", {});
  for (const [index, [, text]] of workloads.entries()) writeFileSync(join(root, `workload-${index}.txt`), text);
  await createWorkspace(session, { presetId: "analysis", name: "Bench", root });
  const [, pane] = await waitForPanes(session, 2, "the panes");
  await waitUntilPaneTakesKeys(session, pane);
  await typeInPane(session, pane, `clear; stty size${ENTER}`);
  const screen = await waitForPane(session, pane, "its size", (s) => /^\d+ \d+$/m.test(s));
  const [rows, cols] = screen.match(/^(\d+) (\d+)$/m).slice(1).map(Number);
  const pid = programPid(session);
  const startPss = treePssMib(pid);

  console.log(`--- into a real pane (${cols} x ${rows}); PSS at start ${startPss.toFixed(0)} MiB ---`);
  const paneFigures = [];
  for (const [index, [name, text]] of workloads.entries()) {
    const figures = await paneRun(session, pane, `workload-${index}.txt`, text.length, 1000 + index);
    paneFigures.push([name, figures]);
    console.log(
      `pane ${name}: ${figures.mbPerSecond.toFixed(1)} MB/s (${figures.seconds.toFixed(2)} s); round trip mean ${figures.tripMean.toFixed(2)} ms, p99 ${figures.tripP99.toFixed(2)} ms over ${figures.trips}; peak PSS ${figures.peakPss.toFixed(0)} MiB`,
    );
  }
  await new Promise((resolve) => setTimeout(resolve, 30000));
  console.log(`PSS 30 s after the last workload: ${treePssMib(pid).toFixed(0)} MiB (start ${startPss.toFixed(0)} MiB)`);

  console.log("--- anchor: the same xterm.js alone in a bare WebKitGTK page ---");
  for (const [name, mbPerSecond] of await anchorRuns(cols, rows, workloads)) {
    const pane = paneFigures.find(([n]) => n === name)[1].mbPerSecond;
    console.log(`anchor ${name}: ${mbPerSecond.toFixed(1)} MB/s; pane / anchor = ${(pane / mbPerSecond).toFixed(2)}`);
  }
});
