// The settings dialog in the real window: its sections, settings that reach settings.json and
// come back after a restart on the same profile, the CLI lines, and a workspace flag that reaches
// workspaces.json.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import {
  click,
  createWorkspace,
  find,
  makeProject,
  requireDisplay,
  snapshot,
  startWindowSession,
  waitFor,
  waitForPanes,
  waitForText,
} from "./workspace_window.mjs";

requireDisplay();

const stored = (session, file) => JSON.parse(readFileSync(join(session.home, ".local/share/io.corventis.trevalune", file), "utf8"));
const storedWhen = (session, file, what, test) =>
  waitFor(what, () => {
    try {
      const record = stored(session, file);
      return test(record) ? record : undefined;
    } catch {
      return undefined;
    }
  });
const statusLines = (session) =>
  session.execute("return [...document.querySelectorAll('.modal .settings-status')].map((line) => [line.textContent, line.className]);");

let session = await startWindowSession();
let home;
try {
  const root = makeProject(session, "space", { files: { "package.json": "{}" } });
  await createWorkspace(session, { presetId: "agentSolo", name: "Space", root });
  await waitForPanes(session, 1, "the workspace's pane");

  await click(session, ".sidebar__settings");
  await find(session, ".modal");
  assert.deepEqual(await session.execute("return [...document.querySelectorAll('.modal h3')].map((heading) => heading.textContent);"), [
    "Application",
    "Account & updates",
    "Corventis Trevalune app",
    "Integrated services",
    "Diagnostics & support",
    "API Management (Bring Your Own Key)",
    "Active workspace — Space",
  ]);
  await waitForText(session, "Not logged in");
  await snapshot(session, "settings-signed-out");

  // No CLI anywhere on this profile's PATH, then a custom path typed in, then back to detection.
  assert.deepEqual((await statusLines(session))[0], ["CLI not found on PATH.", "settings-status warn"]);
  const cliField = 'input[placeholder="Auto-detect from PATH"]';
  await session.command("POST", `/element/${await find(session, cliField)}/value`, { text: "/opt/custom/corventis" });
  await storedWhen(session, "settings.json", "the custom CLI path in settings.json", (settings) => settings.corventisCliPath === "/opt/custom/corventis");
  assert.deepEqual((await statusLines(session))[0], ["Using custom CLI path.", "settings-status ok"]);
  await session.execute("[...document.querySelectorAll('.modal button')].find((button) => button.textContent === 'Auto-detect').click();");
  await storedWhen(session, "settings.json", "the custom CLI path cleared", (settings) => settings.corventisCliPath == null);
  await waitForText(session, "CLI not found on PATH.");

  // The default tab: stored, and shown by the tools panel at once.
  await click(session, '.modal select option[value="health"]');
  await storedWhen(session, "settings.json", "the tools tab in settings.json", (settings) => settings.toolsTab === "health");
  assert.equal(await session.execute("return document.querySelector('.services-panel__tab.is-active').textContent;"), "Health");

  // A workspace flag goes into the workspace's own record.
  await session.execute(
    "[...document.querySelectorAll('.modal label.settings-row')].find((row) => row.textContent === 'Debug mode').querySelector('input').click();",
  );
  const workspaces = await storedWhen(session, "workspaces.json", "debug mode in workspaces.json", (list) => list[0]?.corventis?.debugMode === true);
  assert.deepEqual(workspaces[0].corventis, { debugMode: true, autoApprove: false, autoSave: true, cliPath: null });

  await click(session, ".modal__close");
  await waitFor("the dialog to close", async () => ((await session.execute("return document.querySelector('.modal') === null;")) ? true : undefined));

  home = session.home;
  await session.close({ keepHome: true });
  session = await startWindowSession({ home });
  await waitForPanes(session, 1, "the pane after the restart");
  assert.equal(await session.execute("return document.querySelector('.services-panel__tab.is-active').textContent;"), "Health");
  await click(session, ".sidebar__settings");
  assert.equal(await session.execute("return document.querySelector('.modal select').value;"), "health");
  assert.equal(await session.execute("return [...document.querySelectorAll('.modal label.settings-row')].find((row) => row.textContent === 'Debug mode').querySelector('input').checked;"), true);
  console.log("settings_dialog: ok");
} catch (error) {
  await snapshot(session, "settings_dialog-failure").catch(() => undefined);
  console.error(error);
  process.exitCode = 1;
} finally {
  await session.close();
}
