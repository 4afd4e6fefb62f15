import { askYesNo, showAlert } from "../../bridge";
import { errorText } from "../../logic/text";
import { useAppStore } from "../../store";
import type { WorkspaceDefinition } from "../../types/records";

const deleteQuestion = (name: string) => `Delete workspace “${name}” from Trevalune?\n\nProject files will not be deleted.`;

/** One card per stored workspace: a press selects it, its "×" deletes it after a yes. */
export function WorkspaceList() {
  const workspaces = useAppStore((state) => state.workspaces);
  const activeWorkspaceId = useAppStore((state) => state.activeWorkspaceId);
  const selectWorkspace = useAppStore((state) => state.selectWorkspace);
  const deleteWorkspace = useAppStore((state) => state.deleteWorkspace);

  // Only a yes deletes; a failed delete is reported in a message box and changes nothing.
  const confirmDelete = async (workspace: WorkspaceDefinition) => {
    try {
      if (!(await askYesNo(deleteQuestion(workspace.name)))) return;
      await deleteWorkspace(workspace.id);
    } catch (reason) {
      showAlert(errorText(reason));
    }
  };

  return (
    <section className="sidebar__section">
      <h2 className="sidebar__section-title">Workspaces</h2>
      {workspaces.length === 0 ? (
        <p className="sidebar__empty">No workspaces yet. Create one below.</p>
      ) : (
        <div className="sidebar__workspaces">
          {workspaces.map((workspace) => (
            <div key={workspace.id} className="sidebar__workspace-row">
              <button
                type="button"
                className={workspace.id === activeWorkspaceId ? "sidebar__item is-active" : "sidebar__item"}
                onClick={() => void selectWorkspace(workspace.id)}
              >
                <span className="sidebar__item-name">{workspace.name}</span>
                <span className="sidebar__item-path" title={workspace.rootPath}>
                  {workspace.rootPath}
                </span>
                <span className="sidebar__item-preset">{workspace.preset ?? "agentDev"}</span>
              </button>
              <button
                type="button"
                className="sidebar__workspace-delete"
                title={`Delete workspace “${workspace.name}”`}
                aria-label={`Delete workspace ${workspace.name}`}
                onClick={() => void confirmDelete(workspace)}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
