import { useMemo } from "react";
import type { PaneDefinition, WorkspaceDefinition } from "../types/records";
import { XTermPane } from "./XTermPane";

const MAIN_AGENT_COMMAND = "corventis agent";

export interface MainAgentPaneProps {
  pane: PaneDefinition;
  workspace: WorkspaceDefinition;
}

/** The pane that runs the agent CLI: it starts the agent unless told otherwise (an empty command
 * stays empty) and becomes the session the prompt bar writes to. */
export function MainAgentPane({ pane, workspace }: MainAgentPaneProps) {
  const agentPane = useMemo(
    () => (pane.startupCommand == null ? { ...pane, startupCommand: MAIN_AGENT_COMMAND } : pane),
    [pane],
  );
  return (
    <div className="main-agent-pane">
      <XTermPane pane={agentPane} workspace={workspace} registerMainAgent />
    </div>
  );
}
