import { useActiveWorkspace, useAppStore } from "../../store";
import { useAccountPress } from "../useAccountPress";

/** The account, CLI and main-folder rows at the foot of the sidebar. */
export function SidebarMeta() {
  const auth = useAppStore((state) => state.auth);
  const detectedCliPath = useAppStore((state) => state.corventisCliPath);
  const onAccount = useAccountPress();
  const active = useActiveWorkspace();

  return (
    <div className="sidebar__meta">
      <div className="sidebar__meta-row">
        <span className="sidebar__meta-label">Account</span>
        <button
          type="button"
          className={auth.authenticated ? "sidebar__auth ok" : "sidebar__auth warn"}
          title={auth.message}
          onClick={() => void onAccount()}
        >
          {auth.authenticated ? auth.email || "logged in" : "login"}
        </button>
      </div>
      <div className="sidebar__meta-row">
        <span className="sidebar__meta-label">CLI</span>
        <span className={detectedCliPath ? "sidebar__meta-value ok" : "sidebar__meta-value warn"}>
          {detectedCliPath ? "detected" : "not found"}
        </span>
      </div>
      {active !== null && (
        <div className="sidebar__meta-row">
          <span className="sidebar__meta-label">Main</span>
          <span className="sidebar__meta-path" title={active.rootPath}>
            {active.rootPath}
          </span>
        </div>
      )}
    </div>
  );
}
