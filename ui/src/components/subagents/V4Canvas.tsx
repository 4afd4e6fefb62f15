import type { KeyboardEvent } from "react";
import {
  CANVAS_CENTRE,
  CANVAS_HEIGHT,
  CANVAS_WIDTH,
  MAIN_NODE_RADIUS,
  SUB_AGENT_NODE_RADIUS,
  subAgentColours,
  subAgentLabel,
  subAgentPosition,
} from "../../logic/v4Canvas";
import type { V4SubAgentEntry } from "../../types/agent";

interface V4CanvasProps {
  agents: V4SubAgentEntry[];
  activeId: string;
  onSelect(agentId: string): void;
}

/** The sub-agents as a graph around the main agent; each node is a button. */
export function V4Canvas({ agents, activeId, onSelect }: V4CanvasProps) {
  const positions = agents.map((_, index) => subAgentPosition(index, agents.length));
  const onKey = (event: KeyboardEvent, agentId: string) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect(agentId);
  };
  return (
    <div className="v4-canvas">
      <svg
        className="v4-canvas__svg"
        viewBox={`0 0 ${CANVAS_WIDTH} ${CANVAS_HEIGHT}`}
        preserveAspectRatio="xMidYMid meet"
        role="img"
        aria-label="V4 sub-agent graph"
      >
        {agents.map((agent, index) => (
          <line
            key={`edge-${agent.agentId}`}
            x1={CANVAS_CENTRE.x}
            y1={CANVAS_CENTRE.y}
            x2={positions[index].x}
            y2={positions[index].y}
            stroke={subAgentColours[agent.status]}
            strokeOpacity={0.45}
            strokeWidth={2}
          />
        ))}
        <g className="v4-canvas__node v4-canvas__node--main">
          <circle cx={CANVAS_CENTRE.x} cy={CANVAS_CENTRE.y} r={MAIN_NODE_RADIUS} fill="#161b22" stroke="#58a6ff" strokeWidth={2} />
          <text className="v4-canvas__label" x={CANVAS_CENTRE.x} y={146} textAnchor="middle">
            Main
          </text>
          <text className="v4-canvas__label" x={CANVAS_CENTRE.x} y={162} textAnchor="middle">
            Agent
          </text>
        </g>
        {agents.map((agent, index) => {
          const { x, y } = positions[index];
          const active = agent.agentId === activeId;
          const className = [
            "v4-canvas__node",
            agent.status === "running" && "v4-canvas__node--pulse",
            active && "is-active",
          ]
            .filter(Boolean)
            .join(" ");
          return (
            <g
              key={agent.agentId}
              className={className}
              role="button"
              tabIndex={0}
              aria-label={`Sub-agent ${agent.agentId}, ${agent.status}`}
              aria-pressed={active}
              data-agent-id={agent.agentId}
              onClick={() => onSelect(agent.agentId)}
              onKeyDown={(event) => onKey(event, agent.agentId)}
            >
              <circle
                cx={x}
                cy={y}
                r={SUB_AGENT_NODE_RADIUS}
                fill="#0d1117"
                stroke={subAgentColours[agent.status]}
                strokeWidth={active ? 3 : 2}
              />
              <text className="v4-canvas__label v4-canvas__label--id" x={x} y={y - 32} textAnchor="middle">
                {subAgentLabel(agent.agentId)}
              </text>
              <text
                className="v4-canvas__label v4-canvas__label--status"
                x={x}
                y={y + 4}
                textAnchor="middle"
                fill={subAgentColours[agent.status]}
              >
                {agent.status}
              </text>
            </g>
          );
        })}
      </svg>
    </div>
  );
}
