import { lazy, Suspense } from "react";
import { isBlankRoot } from "../logic/roots";
import { selectActiveWorkspace, useActiveWorkspace, useAppStore } from "../store";
import { AgentPrompt } from "./AgentPrompt";
import { AgentStatus } from "./AgentStatus";
import { AuthGate } from "./AuthGate";
import { BlockedScreen } from "./BlockedScreen";
import { SettingsModal } from "./settings/SettingsModal";
import { Sidebar } from "./sidebar/Sidebar";
import { useSubAgentPanelLayout, V4SubAgentsPanel, type SubAgentPanelLayout } from "./subagents/V4SubAgentsPanel";
import { WelcomeScreen } from "./WelcomeScreen";
import { WorkspaceFooter } from "./WorkspaceFooter";
import { WorkspaceHeader } from "./WorkspaceHeader";

// The terminals, the split view and the tools panel (with the Markdown renderer) load when a
// workspace with a project folder opens: the welcome screen waits for none of them.
const PaneGrid = lazy(() => import("./PaneGrid").then((module) => ({ default: module.PaneGrid })));
const ServicesPanel = lazy(() => import("./tools/ServicesPanel").then((module) => ({ default: module.ServicesPanel })));

/** The window's layout: the sidebar column and the main column around the terminal stage. */
export function WorkspaceShell() {
  // Held here, so the sub-agent panel's view and collapsed state outlive the panel itself.
  const subAgentLayout = useSubAgentPanelLayout();
  const loading = useAppStore((state) => state.loading);
  if (loading) return <div className="app-loading">Loading Corventis Trevalune…</div>;

  return (
    <div className="workspace-shell">
      <Sidebar />
      <main className="workspace-main">
        <WorkspaceHeader />
        <AuthGate />
        <AgentStatus />
        <WorkspaceStage subAgentLayout={subAgentLayout} />
        <ComfortRow />
        <WorkspaceFooter />
      </main>
      <SettingsModal />
    </div>
  );
}

/** The comfort prompt, only while the active workspace has a project folder. */
function ComfortRow() {
  const rootSet = useAppStore((state) => {
    const workspace = selectActiveWorkspace(state);
    return workspace !== null && !isBlankRoot(workspace.rootPath);
  });
  if (!rootSet) return null;
  return (
    <div className="workspace-comfort-row">
      <AgentPrompt />
    </div>
  );
}

function WorkspaceStage({ subAgentLayout }: { subAgentLayout: SubAgentPanelLayout }) {
  const workspace = useActiveWorkspace();
  const terminalEpoch = useAppStore((state) => state.terminalEpoch);
  const showTools = useAppStore((state) => state.settings.showReportPanel);

  let content;
  if (workspace === null) content = <WelcomeScreen />;
  else if (isBlankRoot(workspace.rootPath)) content = <BlockedScreen />;
  else
    content = (
      <div className={showTools ? "workspace-content workspace-content--with-tools" : "workspace-content"}>
        <div className="workspace-panes">
          {/* A new key discards every terminal of the old grid and starts the new grid's; the
              panels beside and below it are outside the key and keep their state. */}
          <Suspense fallback={null}>
            <PaneGrid key={`${workspace.id}-${workspace.rootPath}-${terminalEpoch}`} workspace={workspace} />
          </Suspense>
          {showTools && (
            <Suspense fallback={null}>
              <ServicesPanel />
            </Suspense>
          )}
        </div>
        <V4SubAgentsPanel layout={subAgentLayout} />
      </div>
    );
  return <section className="workspace-stage">{content}</section>;
}
