import { isBlankRoot } from "../logic/roots";
import { paneChipText } from "../logic/workspaceLabels";
import { useActiveWorkspace, useAppStore } from "../store";
import type { ActiveSession } from "../types/agent";
import type { PaneDefinition } from "../types/records";

function paneChipClass(pane: PaneDefinition, sessions: ActiveSession[]): string {
  const live = sessions.find((session) => session.paneId === pane.id)?.active === true;
  return ["chip", pane.isMain && "chip--main", live && "chip--live"].filter(Boolean).join(" ");
}

/** The active workspace's name and folder, with a chip per pane and per sub-agent. */
export function WorkspaceHeader() {
  const workspace = useActiveWorkspace();
  const sessions = useAppStore((state) => state.activeSessions);
  const subAgents = useAppStore((state) => state.v4SubAgents);

  return (
    <header className="workspace-header">
      <div className="workspace-header__text">
        <h1 className="workspace-header__title">{workspace?.name ?? "Corventis Trevalune"}</h1>
        <p className="workspace-header__path">
          {workspace === null ? "Create a workspace to launch your agent terminals." : workspace.rootPath}
          {workspace !== null && isBlankRoot(workspace.rootPath) && (
            <span className="workspace-header__warn"> — set your project folder below (Browse), then Apply</span>
          )}
        </p>
      </div>
      {workspace !== null && (
        <div className="workspace-header__chips">
          {workspace.layout.panes.map((pane) => (
            <span key={pane.id} className={paneChipClass(pane, sessions)}>
              {paneChipText(pane)}
            </span>
          ))}
          {subAgents.map((agent) => (
            <span key={agent.agentId} className={`chip chip--v4 chip--${agent.status}`}>
              V4:{agent.agentId}
            </span>
          ))}
        </div>
      )}
    </header>
  );
}
