import { useShallow } from "zustand/react/shallow";
import { isBlankRoot } from "../logic/roots";
import { paneChipText } from "../logic/workspaceLabels";
import { useActiveWorkspace, useAppStore } from "../store";
import type { PaneDefinition } from "../types/records";

/** The active workspace's name and folder, with a chip per pane and per sub-agent. */
export function WorkspaceHeader() {
  const workspace = useActiveWorkspace();
  const subAgentIds = useAppStore(useShallow((state) => state.v4SubAgents.map((agent) => agent.agentId)));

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
            <PaneChip key={pane.id} pane={pane} />
          ))}
          {subAgentIds.map((agentId) => (
            <SubAgentChip key={agentId} agentId={agentId} />
          ))}
        </div>
      )}
    </header>
  );
}

// Each chip selects only its own value, so output in one terminal redraws that pane's chip alone.
function PaneChip({ pane }: { pane: PaneDefinition }) {
  const live = useAppStore((state) => state.activeSessions.find((session) => session.paneId === pane.id)?.active === true);
  const className = ["chip", pane.isMain && "chip--main", live && "chip--live"].filter(Boolean).join(" ");
  return <span className={className}>{paneChipText(pane)}</span>;
}

function SubAgentChip({ agentId }: { agentId: string }) {
  const status = useAppStore((state) => state.v4SubAgents.find((agent) => agent.agentId === agentId)?.status);
  return <span className={`chip chip--v4 chip--${status}`}>V4:{agentId}</span>;
}
