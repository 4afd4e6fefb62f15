// A workspace made from a preset on a real folder runs a live shell in every pane: keys typed in a
// pane reach that pane's shell only, and its output and next prompt show in that pane. (What a
// shell prints before its pane listens, its first prompt included, is not shown.)
import assert from "node:assert/strict";
import {
  ENTER,
  PROMPT,
  createWorkspace,
  makeProject,
  paneScreen,
  programChildren,
  requireDisplay,
  run,
  snapshot,
  typeInPane,
  waitFor,
  waitForPane,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

const answeredAndPrompted = (screen) => {
  const lines = screen.split("\n");
  const at = lines.lastIndexOf("hello");
  return at > 0 && lines[at - 1].endsWith("echo hello") && (lines[at + 1] ?? "").startsWith(PROMPT.trimEnd());
};

// The chunks the document has asked for: its own preloads, and those of the lazily loaded parts.
const requestedChunks = (session) =>
  session.execute(
    "return [...document.querySelectorAll('link[rel=modulepreload]')].map((link) => new URL(link.href).pathname.replace(/^\\/assets\\/(.+)-[A-Za-z0-9_-]{8}\\.js$/, '$1'));",
  );

await run("workspace_terminals", async (session) => {
  const root = makeProject(session, "space-race", { dirs: ["src"], files: { "index.html": "<!doctype html>" } });
  const atWelcome = await requestedChunks(session);
  await createWorkspace(session, { presetId: "analysis", name: "Space Race", root });

  const panes = await waitForPanes(session, 2, "both panes of the preset");
  // The terminal widget and the split view came with the workspace, not before.
  const withWorkspace = await requestedChunks(session);
  for (const chunk of ["layout-vendor", "terminal-vendor"]) {
    assert.ok(!atWelcome.includes(chunk) && withWorkspace.includes(chunk), `${chunk}: ${atWelcome} → ${withWorkspace}`);
  }
  const header = await session.execute(
    "return [...document.querySelectorAll('.xterm-pane__title')].map((title) => title.textContent);",
  );
  assert.deepEqual(header, ["★ V3 Main Agent", "Support Shell"]);
  await waitFor("a shell per pane", async () => {
    const shells = programChildren(session).filter((exe) => exe.endsWith("/bash"));
    return shells.length === 2 ? shells : undefined;
  });

  for (const pane of panes) await waitUntilPaneTakesKeys(session, pane);
  for (const [index, pane] of panes.entries()) {
    await typeInPane(session, pane, `echo hello${ENTER}`);
    await waitForPane(session, pane, "hello and the shell's next prompt", answeredAndPrompted);
    for (const other of panes.slice(index + 1)) {
      assert.ok(!(await paneScreen(session, other)).includes("hello"), "the keys reached only the pane typed in");
    }
  }
  await snapshot(session, "workspace-terminals");
});
