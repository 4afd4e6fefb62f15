// The sidebar lists the top level of the project folder: folders first, then files, each by name
// regardless of case, hidden names left out.
import assert from "node:assert/strict";
import { createWorkspace, makeProject, requireDisplay, run, snapshot, waitFor } from "./workspace_window.mjs";

requireDisplay();

await run("workspace_file_tree", async (session) => {
  const root = makeProject(session, "tree", {
    dirs: ["zeta", "Alpha", ".git", "assets/images"],
    files: { "b.txt": "", "A.md": "", ".env": "", "package.json": "{}" },
  });
  await createWorkspace(session, { presetId: "agentSolo", name: "Tree", root });
  const listed = await waitFor("the project files", async () => {
    const items = await session.execute(
      "return [...document.querySelectorAll('.file-tree__item')].map((item) => [item.textContent, item.className]);",
    );
    return items.length > 0 ? items : undefined;
  });
  assert.deepEqual(listed, [
    ["📁Alpha", "file-tree__item is-dir"],
    ["📁assets", "file-tree__item is-dir"],
    ["📁zeta", "file-tree__item is-dir"],
    ["📄A.md", "file-tree__item is-file"],
    ["📄b.txt", "file-tree__item is-file"],
    ["📄package.json", "file-tree__item is-file"],
  ]);
  assert.equal(await session.execute("return document.querySelector('.file-tree__path').textContent;"), root);
  await snapshot(session, "workspace-file-tree");
});
