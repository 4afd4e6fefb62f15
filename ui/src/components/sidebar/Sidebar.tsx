import { useRef, useState } from "react";
import { useActiveWorkspace } from "../../store";
import { FileTree } from "./FileTree";
import { NewWorkspaceForm } from "./NewWorkspaceForm";
import { ProjectFolderSection } from "./ProjectFolderSection";
import { SidebarBrand } from "./SidebarBrand";
import { SidebarMeta } from "./SidebarMeta";
import { WorkspaceList } from "./WorkspaceList";

/**
 * The sidebar column. Each form keeps its own fields; the sidebar keeps what they share: its one error
 * line (shown below the new-workspace form) and the new root text, where the project folder's picker
 * starts when its own field is empty.
 */
export function Sidebar() {
  const active = useActiveWorkspace();
  const [error, setError] = useState("");
  const newRoot = useRef("");

  return (
    <aside className="sidebar">
      <SidebarBrand />
      <WorkspaceList />
      {active !== null && (
        <ProjectFolderSection workspace={active} fallbackFolder={() => newRoot.current} onError={setError} />
      )}
      <NewWorkspaceForm
        error={error}
        onError={setError}
        onRootChange={(root) => {
          newRoot.current = root;
        }}
      />
      <FileTree />
      <SidebarMeta />
    </aside>
  );
}
