// The tools panel, the agent status bar and the sub-agent panel in the real window, fed by
// machine-readable lines printed in the main agent's terminal: a hostile report renders without
// script, handler, style or form and its web link goes to the system's opener (a stand-in
// registered for this profile); the status bar and the sub-agent panel follow the agent's lines
// without resizing the terminal.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  click,
  createWorkspace,
  ENTER,
  find,
  makeProject,
  recordCalls,
  recordedCalls,
  requireDisplay,
  snapshot,
  startWindowSession,
  typeInPane,
  waitFor,
  waitForPane,
  waitForPanes,
  waitForText,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

/** A default handler for web and mail links on this profile that only notes what it was given. */
function registerLinkRecorder(home) {
  const script = join(home, "record-link.sh");
  writeFileSync(script, '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/opened-links"\n');
  chmodSync(script, 0o755);
  mkdirSync(join(home, ".local/share/applications"), { recursive: true });
  writeFileSync(
    join(home, ".local/share/applications/trevalune-link-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec="${script}" %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  writeFileSync(
    join(home, ".config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=trevalune-link-recorder.desktop\nx-scheme-handler/https=trevalune-link-recorder.desktop\nx-scheme-handler/mailto=trevalune-link-recorder.desktop\n",
  );
}

// The shell prints each line with printf; "\100" keeps the marker out of the echoed command line,
// and the leading line break keeps the shell's own control sequences after Enter off the first line.
const printfText = (text) => text.replaceAll("\\", "\\\\").replaceAll("%", "%%").replaceAll("@", "\\100");
const printLines = (lines) => `printf '\\n${lines.map(printfText).join("\\n")}\\n'${ENTER}`;
const deck = (event) => `@corventis-deck:${JSON.stringify(event)}`;

const hostileReport = [
  "# Audit",
  "",
  "See [the docs](https://example.com/docs).",
  "",
  "<script>window.__pwned = 1</script>",
  "<img src=\"missing.png\" onerror=\"window.__pwned = 2\">",
  "<style>body { display: none }</style>",
  "<form action=\"https://example.com/steal\"><input name=\"q\"><button>Send</button></form>",
  "<p style=\"color: red\">styled</p>",
].join("\n");

const session = await startWindowSession({ prepare: registerLinkRecorder });
try {
  await recordCalls(session, "pty_resize");
  const root = makeProject(session, "audit", { files: { "package.json": "{}" } });
  await createWorkspace(session, { presetId: "agentSolo", name: "Audit", root });
  const [pane] = await waitForPanes(session, 1, "the main agent's pane");
  await waitUntilPaneTakesKeys(session, pane);
  // The agent's run events change the panels around the terminal, never the terminal's size: a
  // layout change may give the session its size again, but never another one.
  const sizesBefore = (await recordedCalls(session, "pty_resize")).length;
  const settled = (await recordedCalls(session, "pty_resize")).at(-1);

  // The plan's line the prompt bar sends along is the agent's to read, never the screen's.
  const planLine = `@corventis-kiv:${JSON.stringify({ workspace_type: "BROWNFIELD", instruction_count: 2, executed: false })}`;
  await typeInPane(
    session,
    pane,
    printLines([deck({ type: "agent_start" }), planLine, "after the plan line", deck({ type: "tool_start", tool: "read_file src/auth.ts" })]),
  );
  const shown = await waitForPane(session, pane, "the line after the plan's", (screen) => screen.includes("after the plan line"));
  assert.ok(!shown.includes("@corventis-kiv"), shown);
  const statusBar = () =>
    session.execute(
      "return [...document.querySelectorAll('.agent-status__group')].map((group) => group.querySelector('.agent-status__label').textContent + ' ' + group.lastElementChild.textContent);",
    );
  await waitFor("the running tool in the status bar", async () => ((await statusBar()).length === 5 ? true : undefined));
  assert.deepEqual(await statusBar(), ["Agent Running", "Tools 1", "Current read_file src/auth.ts", "CLI missing", "Account not logged in"]);
  await snapshot(session, "tools-status-bar");

  await typeInPane(session, pane, printLines([deck({ type: "report_ready", markdown: hostileReport }), deck({ type: "run_complete", tools: 1, elapsed: "3s" })]));
  const body = await waitFor(
    "the report",
    async () => (await session.execute("return document.querySelector('.report-panel__body')?.innerHTML ?? null;")) ?? undefined,
  );
  for (const fragment of ["<script", "onerror", "<style", "style=", "<form", "<input", "<button"]) {
    assert.ok(!body.includes(fragment), `${fragment} in ${body}`);
  }
  assert.equal(await session.execute("return window.__pwned === undefined && getComputedStyle(document.body).display !== 'none';"), true);
  await snapshot(session, "tools-report");

  const page = await session.execute("return location.href;");
  await click(session, ".report-panel__body a");
  const opened = await waitFor("the link to reach the opener", () => {
    try {
      return readFileSync(join(session.home, "opened-links"), "utf8") || undefined;
    } catch {
      return undefined;
    }
  });
  assert.equal(opened, "https://example.com/docs\n");
  assert.equal(await session.execute("return location.href;"), page);

  await typeInPane(
    session,
    pane,
    printLines(
      ["alpha", "beta", "gamma"].map((id) => JSON.stringify({ event: "sub_agent_output", agent_id: id, task: `task ${id}`, payload: { output: `${id} says hi` } })),
    ),
  );
  await waitForText(session, "3 active stream-backed panels");
  // The count shows as soon as the third agent is known; its nodes and its output may follow a frame later.
  await waitFor("the three sub-agents and the last one's output", async () => {
    const state = await session.execute(
      "return [document.querySelectorAll('.v4-canvas__node:not(.v4-canvas__node--main)').length, document.querySelector('.v4-subagent-pane__terminal')?.textContent ?? ''];",
    );
    return state[0] === 3 && state[1] === "gamma says hi" ? state : undefined;
  });
  await snapshot(session, "tools-subagent-canvas");
  await session.execute("document.querySelector('[data-agent-id=\"alpha\"]').dispatchEvent(new MouseEvent('click', { bubbles: true }));");
  await waitForText(session, "alpha says hi");
  await session.execute("[...document.querySelectorAll('.v4-subagents-panel__view-switch button')].find((b) => b.textContent === 'List').click();");
  await find(session, ".v4-subagents-panel__tab");
  await snapshot(session, "tools-subagent-list");
  const sizesSince = (await recordedCalls(session, "pty_resize")).slice(sizesBefore);
  assert.deepEqual(
    sizesSince.filter((call) => call.cols !== settled.cols || call.rows !== settled.rows),
    [],
    "no terminal resized by the run's panels",
  );

  // Health: without a reachable service every row is a failed probe, never an error line.
  await session.execute("[...document.querySelectorAll('.services-panel__tab')].find((tab) => tab.textContent === 'Health').click();");
  await session.execute("[...document.querySelectorAll('.services-panel button')].find((b) => b.textContent === 'Run health checks').click();");
  const rows = await waitFor(
    "the health results",
    async () => {
      const found = await session.execute(
        "return [...document.querySelectorAll('.service-health__row')].map((row) => [row.className, row.querySelector('.service-health__result span').textContent]);",
      );
      return found.every(([className]) => className.includes("is-")) ? found : undefined;
    },
    60000,
  );
  assert.equal(rows.length, 7);
  for (const [className, line] of rows) {
    assert.equal(className, "service-health__row is-unhealthy");
    assert.match(line, /^network · \d+ ms · \S/);
  }
  await snapshot(session, "tools-health");

  const showTab = (label) =>
    session.execute("[...document.querySelectorAll('.services-panel__tab')].find((tab) => tab.textContent === arguments[0]).click();", label);
  await showTab("Ostrel");
  await session.execute("[...document.querySelectorAll('.services-panel button')].find((b) => b.textContent === 'Push to Ostrel').click();");
  await waitForText(session, "A valid Corventis login is required for Ostrel repository operations.");
  await snapshot(session, "tools-ostrel");
  await showTab("Creative");
  await waitForText(session, "Log in to route Creative V2 workflows.");
  await snapshot(session, "tools-creative");
  console.log("tools_panel: ok");
} catch (error) {
  await snapshot(session, "tools_panel-failure").catch(() => undefined);
  console.error(error);
  process.exitCode = 1;
} finally {
  await session.close();
}
