// Deleting a workspace asks first, in the window's own yes/no dialog; answering no keeps the
// workspace, its stored record and its running terminal.
import assert from "node:assert/strict";
import { dismissDialog, openDialogs } from "./x11_dialogs.mjs";
import {
  click,
  createWorkspace,
  makeProject,
  paneIds,
  programChildren,
  programPid,
  recordCalls,
  recordedCalls,
  requireDisplay,
  run,
  snapshot,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

await run("workspace_delete", async (session) => {
  const root = makeProject(session, "keep-me");
  await createWorkspace(session, { presetId: "agentSolo", name: "Keep Me", root });
  const [pane] = await waitForPanes(session, 1, "the pane");
  await waitUntilPaneTakesKeys(session, pane);
  const before = (await session.invoke("workspace_list")).value;
  assert.equal(before.length, 1);

  await recordCalls(session, "plugin:dialog|message");
  const program = programPid(session);
  assert.deepEqual(await openDialogs(program), []);
  await click(session, ".sidebar__workspace-delete");

  const [dialog] = await waitFor("the yes/no question", async () => {
    const dialogs = await openDialogs(program);
    return dialogs.length === 1 ? dialogs : undefined;
  });
  assert.equal(dialog.title, "Corventis Trevalune");
  assert.deepEqual(await recordedCalls(session, "plugin:dialog|message"), [
    { message: "Delete workspace “Keep Me” from Trevalune?\n\nProject files will not be deleted.", buttons: "OkCancel" },
  ]);
  await snapshot(session, "workspace-delete-asking");

  await dismissDialog(dialog);
  await waitFor("the question to close", async () => ((await openDialogs(program)).length === 0 ? true : undefined));

  assert.deepEqual((await session.invoke("workspace_list")).value, before);
  const shown = await session.execute(
    "return [...document.querySelectorAll('.sidebar__item-name')].map((name) => name.textContent);",
  );
  assert.deepEqual(shown, ["Keep Me"]);
  assert.deepEqual(await paneIds(session), [pane]);
  assert.equal(programChildren(session).filter((exe) => exe.endsWith("/bash")).length, 1);
});
