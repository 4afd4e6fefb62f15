import { isBlankRoot } from "../logic/roots";
import { useActiveWorkspace, useAppStore } from "../store";
import { AuthGate } from "./AuthGate";
import { BlockedScreen } from "./BlockedScreen";
import { PaneGrid } from "./PaneGrid";
import { SettingsModal } from "./settings/SettingsModal";
import { Sidebar } from "./sidebar/Sidebar";
import { WelcomeScreen } from "./WelcomeScreen";
import { WorkspaceFooter } from "./WorkspaceFooter";
import { WorkspaceHeader } from "./WorkspaceHeader";

/** The window's layout: the sidebar column and the main column around the terminal stage. */
export function WorkspaceShell() {
  const loading = useAppStore((state) => state.loading);
  if (loading) return <div className="app-loading">Loading Corventis Trevalune…</div>;

  // The agent status bar goes below the banner and the comfort prompt row below the stage, once
  // those components exist.
  return (
    <div className="workspace-shell">
      <Sidebar />
      <main className="workspace-main">
        <WorkspaceHeader />
        <AuthGate />
        <WorkspaceStage />
        <WorkspaceFooter />
      </main>
      <SettingsModal />
    </div>
  );
}

function WorkspaceStage() {
  const workspace = useActiveWorkspace();
  const terminalEpoch = useAppStore((state) => state.terminalEpoch);

  let content;
  if (workspace === null) content = <WelcomeScreen />;
  else if (isBlankRoot(workspace.rootPath)) content = <BlockedScreen />;
  else
    content = (
      // The tools panel joins the panes here (with "workspace-content--with-tools") once it exists.
      <div className="workspace-content">
        <div className="workspace-panes">
          {/* A new key discards every terminal of the old grid and starts the new grid's. */}
          <PaneGrid key={`${workspace.id}-${workspace.rootPath}-${terminalEpoch}`} workspace={workspace} />
        </div>
      </div>
    );
  return <section className="workspace-stage">{content}</section>;
}
