import { useEffect, useState } from "react";
import { shownSubAgentId } from "../../logic/v4Canvas";
import { useAppStore } from "../../store";
import { V4Canvas } from "./V4Canvas";

export type SubAgentView = "canvas" | "list";

export interface SubAgentPanelLayout {
  view: SubAgentView;
  collapsed: boolean;
  setView(view: SubAgentView): void;
  setCollapsed(collapsed: boolean): void;
}

/** The view and collapsed state, held by the window so they outlive the panel and workspace changes. */
export function useSubAgentPanelLayout(): SubAgentPanelLayout {
  const [view, setView] = useState<SubAgentView>("canvas");
  const [collapsed, setCollapsed] = useState(false);
  return { view, collapsed, setView, setCollapsed };
}

/** The main agent's sub-agents, as a graph or as tabs, with the shown one's streamed output. */
export function V4SubAgentsPanel({ layout }: { layout: SubAgentPanelLayout }) {
  const agents = useAppStore((state) => state.v4SubAgents);
  const [selected, setSelected] = useState("");

  // The selection follows the list: cleared with it, and moved to the first entry when its agent goes.
  useEffect(() => {
    const next = shownSubAgentId(
      agents.map((agent) => agent.agentId),
      selected,
    );
    if (next !== selected) setSelected(next);
  }, [agents, selected]);

  if (agents.length === 0) return null;
  const shownId = shownSubAgentId(
    agents.map((agent) => agent.agentId),
    selected,
  );
  const shown = agents.find((agent) => agent.agentId === shownId) ?? agents[0];
  const { view, collapsed } = layout;

  return (
    <section className={collapsed ? "v4-subagents-panel is-collapsed" : "v4-subagents-panel"}>
      <div className="v4-subagents-panel__header">
        <div>
          <h2 className="v4-subagents-panel__title">V4 Sub-Agents</h2>
          <p className="v4-subagents-panel__count">{agents.length} active stream-backed panels</p>
        </div>
        <div className="v4-subagents-panel__controls">
          <div className="v4-subagents-panel__view-switch">
            {(["canvas", "list"] as const).map((option) => (
              <button
                key={option}
                type="button"
                className={view === option ? "is-active" : undefined}
                onClick={() => layout.setView(option)}
              >
                {option === "canvas" ? "Canvas" : "List"}
              </button>
            ))}
          </div>
          <button type="button" className="v4-subagents-panel__toggle" onClick={() => layout.setCollapsed(!collapsed)}>
            {collapsed ? "Expand" : "Collapse"}
          </button>
        </div>
      </div>
      {!collapsed && (
        <>
          {view === "canvas" ? (
            <V4Canvas agents={agents} activeId={shown.agentId} onSelect={setSelected} />
          ) : (
            <div className="v4-subagents-panel__tabs">
              {agents.map((agent) => (
                <button
                  key={agent.agentId}
                  type="button"
                  className={agent.agentId === shown.agentId ? "v4-subagents-panel__tab is-active" : "v4-subagents-panel__tab"}
                  onClick={() => setSelected(agent.agentId)}
                >
                  {agent.agentId}
                  <span className={`chip chip--v4 chip--${agent.status}`}>{agent.status}</span>
                </button>
              ))}
            </div>
          )}
          <div className="xterm-pane v4-subagent-pane">
            <div className="xterm-pane__header">
              <span className="xterm-pane__title">V4 Sub-Agent · {shown.agentId}</span>
              <span className={`xterm-pane__badge chip--${shown.status}`}>{shown.status}</span>
            </div>
            <div className="v4-subagent-pane__meta" title={shown.task}>
              {shown.task}
            </div>
            <pre className="v4-subagent-pane__terminal">
              {shown.outputLog.length === 0 ? "Waiting for streamed output…" : shown.outputLog.join("\n")}
            </pre>
          </div>
        </>
      )}
    </section>
  );
}
