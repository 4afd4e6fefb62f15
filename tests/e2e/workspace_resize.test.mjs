// Resizing the window gives the pane's terminal session a new size, as the shell itself reports it.
import assert from "node:assert/strict";
import {
  ENTER,
  createWorkspace,
  makeProject,
  paneScreen,
  requireDisplay,
  run,
  snapshot,
  typeInPane,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

let asked = 0;

/** Runs `stty size` in the pane and waits for its answer: the session's rows and columns. */
async function sttySize(session, pane) {
  const mark = `size-${++asked}`;
  const answer = new RegExp(`^${mark} (\\d+) (\\d+)$`);
  await typeInPane(session, pane, `clear; echo ${mark} $(stty size)${ENTER}`);
  const [, rows, cols] = await waitFor(`stty to answer ${mark}`, async () => {
    const lines = (await paneScreen(session, pane)).split("\n");
    return lines.map((line) => answer.exec(line)).find((match) => match !== null) ?? undefined;
  });
  return { rows: Number(rows), cols: Number(cols) };
}

const screenRows = (session, pane) =>
  session.execute(`return document.querySelector('[data-pane-id="' + arguments[0] + '"] .xterm-rows').children.length;`, pane);

await run("workspace_resize", async (session) => {
  await session.command("POST", "/window/rect", { width: 1400, height: 900 });
  const root = makeProject(session, "resize-me");
  await createWorkspace(session, { presetId: "agentSolo", name: "Resize", root });
  const [pane] = await waitForPanes(session, 1, "the agent pane");
  await waitUntilPaneTakesKeys(session, pane);

  const large = await sttySize(session, pane);
  assert.equal(large.rows, await screenRows(session, pane), "the session has as many rows as the widget shows");

  await session.command("POST", "/window/rect", { width: 1000, height: 640 });
  // The new size reaches the session after the pane has refitted; ask until the shell sees it.
  const small = await waitFor("the session to shrink", async () => {
    const size = await sttySize(session, pane);
    return size.rows < large.rows && size.cols < large.cols && size.rows === (await screenRows(session, pane)) ? size : undefined;
  });
  assert.ok(small.cols >= 30 && small.rows >= 4, `the session keeps the smallest size: ${JSON.stringify(small)}`);
  await snapshot(session, "workspace-resized");
});
