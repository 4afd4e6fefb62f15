// A workspace without a project folder shows the blocked screen and starts no shell; applying a
// real folder from the sidebar starts its terminals.
import assert from "node:assert/strict";
import {
  clickButton,
  fillIn,
  makeProject,
  programChildren,
  requireDisplay,
  run,
  snapshot,
  waitForPanes,
  waitForText,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

const blankRootWorkspace = {
  id: "",
  name: "No Folder Yet",
  rootPath: " ",
  preset: "agentSolo",
  layout: {
    direction: "horizontal",
    panes: [
      { id: "pane-main", title: "V3 Main Agent", cwd: ".", role: "mainAgent", startupCommand: "corventis agent", isMain: true, sizeWeight: 1 },
    ],
  },
  corventis: { debugMode: false, autoApprove: false, autoSave: true, cliPath: null },
  updatedAt: "0",
};

const shells = (session) => programChildren(session).filter((exe) => exe.endsWith("/bash"));

await run("workspace_blocked", async (session) => {
  const saved = await session.invoke("workspace_save", { workspace: blankRootWorkspace });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  // The page reads the stored workspaces when it starts.
  await session.command("POST", "/refresh", {});
  await waitForText(session, "Project folder required");

  const blocked = await session.execute(`return {
    text: document.querySelector(".workspace-empty--blocked p").textContent,
    warning: document.querySelector(".workspace-header__warn").textContent,
    panes: document.querySelectorAll(".xterm-pane").length,
    fileTree: document.querySelectorAll(".file-tree").length,
  };`);
  assert.deepEqual(blocked, {
    text: "Terminals were not started because this workspace has no valid project path yet. In the sidebar, use Project folder → Browse → pick the folder that contains your package.json, then click Apply & restart terminals.",
    warning: " — set your project folder below (Browse), then Apply",
    panes: 0,
    fileTree: 0,
  });
  assert.deepEqual(shells(session), []);
  await snapshot(session, "workspace-blocked");

  const root = makeProject(session, "now-with-folder", { files: { "package.json": "{}" } });
  await fillIn(session, ".sidebar__section--highlight input", root);
  await clickButton(session, "Apply & restart terminals");
  const [pane] = await waitForPanes(session, 1, "the pane to start");
  await waitUntilPaneTakesKeys(session, pane);
  assert.equal(shells(session).length, 1);
  const stored = await session.invoke("workspace_list");
  assert.equal(stored.value[0].rootPath, root);
  assert.deepEqual(stored.value[0].layout.panes.map((entry) => entry.cwd), [root]);
});
