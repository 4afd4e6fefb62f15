import { useEffect, useRef } from "react";
import { paneTitleText } from "../logic/workspaceLabels";
import { useAppStore } from "../store";
import type { PaneDefinition, WorkspaceDefinition } from "../types/records";
import { browserPaneEnvironment } from "./terminal/paneEnvironment";
import { startPaneSession } from "./terminal/paneSession";

export interface XTermPaneProps {
  pane: PaneDefinition;
  workspace: WorkspaceDefinition;
  registerMainAgent?: boolean;
}

/** One live terminal. A redraw never rebuilds the widget; a new session starts only when the pane,
 * the workspace's identity, root or saved record, or the detected CLI changes. */
export function XTermPane({ pane, workspace, registerMainAgent = false }: XTermPaneProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const detectedCliPath = useAppStore((state) => state.corventisCliPath);

  // The session takes the records as they stand when it starts; other changes of them (a new
  // title, say) do not restart it.
  useEffect(() => {
    const container = containerRef.current;
    if (container === null) return;
    return startPaneSession({
      pane,
      workspace,
      registerMainAgent,
      container,
      store: useAppStore,
      environment: browserPaneEnvironment,
    });
  }, [pane.id, workspace.id, workspace.rootPath, workspace.updatedAt, detectedCliPath, registerMainAgent]);

  return (
    <div className={pane.isMain ? "xterm-pane xterm-pane--main" : "xterm-pane"} data-pane-id={pane.id}>
      <div className="xterm-pane__header">
        <span className="xterm-pane__title">{paneTitleText(pane)}</span>
        <span className="xterm-pane__badge">{pane.role}</span>
      </div>
      <div className="xterm-pane__terminal" ref={containerRef} />
    </div>
  );
}
