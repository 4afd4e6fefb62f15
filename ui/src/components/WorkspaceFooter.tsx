import { workspaceSummary } from "../logic/workspaceLabels";
import { useActiveWorkspace, useAppStore } from "../store";

export function WorkspaceFooter() {
  const workspace = useActiveWorkspace();
  const appVersion = useAppStore((state) => state.appVersion);
  const updateAvailable = useAppStore((state) => state.updateInfo?.updateAvailable === true);
  const setSettingsOpen = useAppStore((state) => state.setSettingsOpen);

  return (
    <footer className="workspace-footer">
      <div className="workspace-footer__left">
        <span>Corventis Trevalune{appVersion !== null && ` v${appVersion}`}</span>
        {updateAvailable && (
          <button type="button" className="workspace-footer__update" onClick={() => setSettingsOpen(true)}>
            Update available
          </button>
        )}
      </div>
      <div className="workspace-footer__right">{workspace === null ? "Ready" : workspaceSummary(workspace)}</div>
    </footer>
  );
}
