// What the run's results cost the window: a 1 MiB Markdown report, and 12 sub-agents streaming 120
// output pieces each, both printed as the main agent's machine-readable lines in its terminal. The
// page measures its longest stall (the largest gap between timer ticks) and the time until the
// result is on screen; a 1 MiB line the interface ignores is the peer that shows the terminal path's
// own share. Needs a display and the real-window test environment:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     xvfb-run -a node bench/report_window.mjs
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  createWorkspace,
  ENTER,
  makeProject,
  requireDisplay,
  startWindowSession,
  typeInPane,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "../tests/e2e/workspace_window.mjs";

requireDisplay();
const MiB = Number(process.env.BENCH_REPORT_BYTES ?? 1_048_576);

function report(run) {
  const block = [
    "## Finding with `code` and **bold**",
    "",
    "A paragraph with a [link](https://example.com/page) and _emphasis_,",
    "and a second line.",
    "",
    "- item",
    "- [x] done",
    "",
    "| file | issues |",
    "|---|---|",
    "| src/a.ts | 3 |",
    "",
    "```ts",
    "const x = 1;",
    "```",
    "",
  ].join("\n");
  let text = `# Report ${run}\n\n`;
  while (text.length < MiB) text += block;
  return text;
}

const deckLine = (event) => `\n@corventis-deck:${JSON.stringify(event)}\n`;

const session = await startWindowSession();
try {
  const root = makeProject(session, "bench", { files: { "package.json": "{}" } });
  await createWorkspace(session, { presetId: "agentSolo", name: "Bench", root });
  const [pane] = await waitForPanes(session, 1, "the pane");
  await waitUntilPaneTakesKeys(session, pane);

  // Starts the stall meter, prints `file`, and waits until `done` (a page expression) holds.
  const measure = async (file, done) => {
    await session.execute(`
      const meter = (window.__meter = { max: 0, last: performance.now(), start: performance.now(), running: true });
      const tick = () => {
        const now = performance.now();
        meter.max = Math.max(meter.max, now - meter.last);
        meter.last = now;
        if (meter.running) setTimeout(tick, 1);
      };
      tick();`);
    await typeInPane(session, pane, `cat ${file}${ENTER}`);
    await waitFor(file, async () => ((await session.execute(`return ${done};`)) ? true : undefined), 60000, 20);
    return session.execute("const meter = window.__meter; meter.running = false; return { stallMs: Math.round(meter.max), totalMs: Math.round(performance.now() - meter.start) };");
  };

  const results = { report: [], ignored: [], subAgents: null };
  for (let run = 1; run <= 3; run++) {
    writeFileSync(join(session.home, `ignored${run}.deck`), deckLine({ type: "bench_ignored", pad: "x".repeat(MiB), run }) + `echo-ignored-${run}\n`);
    results.ignored.push(await measure(`~/ignored${run}.deck`, `document.querySelector('.xterm-rows')?.textContent.includes('echo-ignored-${run}')`));
    writeFileSync(join(session.home, `report${run}.deck`), deckLine({ type: "report_ready", markdown: report(run) }));
    results.report.push(await measure(`~/report${run}.deck`, `document.querySelector('.report-panel__body h1')?.textContent === 'Report ${run}'`));
  }

  const piece = "p".repeat(240);
  const lines = [];
  for (let index = 0; index < 120; index++) {
    for (let agent = 0; agent < 12; agent++) {
      lines.push(JSON.stringify({ event: "sub_agent_output", agent_id: `agent-${agent}`, task: `task ${agent}`, payload: { output: `${index} ${piece}` } }));
    }
  }
  writeFileSync(join(session.home, "agents.lines"), `\n${lines.join("\n")}\n`);
  results.subAgents = await measure("~/agents.lines", "document.querySelector('.v4-subagent-pane__terminal')?.textContent.startsWith('0 ') && document.querySelector('.v4-subagent-pane__terminal').textContent.split('\\n').length === 120 && document.querySelector('.v4-subagent-pane__terminal').textContent.endsWith('119 ' + 'p'.repeat(240))");
  console.log(JSON.stringify(results));
} catch (error) {
  await session.screenshot("report_window-failure").catch(() => undefined);
  throw error;
} finally {
  await session.close();
}
