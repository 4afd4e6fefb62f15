// Geometry and colours of the sub-agent graph: the main agent in the middle of a 640 × 300 drawing,
// the sub-agents on a circle around it, the first straight above and the others clockwise.

import type { V4SubAgentStatus } from "../types/agent";

export const CANVAS_WIDTH = 640;
export const CANVAS_HEIGHT = 300;
export const CANVAS_CENTRE = { x: 320, y: 150 } as const;
export const ORBIT_RADIUS = 108;
export const MAIN_NODE_RADIUS = 34;
export const SUB_AGENT_NODE_RADIUS = 26;
const ID_LABEL_LENGTH = 12;

export const subAgentColours: Record<V4SubAgentStatus, string> = {
  spawned: "#58a6ff",
  running: "#48bb78",
  finished: "#78e6b4",
  error: "#ff7b72",
  cancelled: "#d29922",
  timeout: "#ff7b72",
};

/** Where entry `index` of `count` sits in the drawing (its y axis points down). */
export function subAgentPosition(index: number, count: number): { x: number; y: number } {
  const angle = count === 1 ? -Math.PI / 2 : (index / count) * 2 * Math.PI - Math.PI / 2;
  return { x: CANVAS_CENTRE.x + ORBIT_RADIUS * Math.cos(angle), y: CANVAS_CENTRE.y + ORBIT_RADIUS * Math.sin(angle) };
}

/** An id label: its first 12 characters and "…" when longer. */
export function subAgentLabel(agentId: string): string {
  return agentId.length > ID_LABEL_LENGTH ? `${agentId.slice(0, ID_LABEL_LENGTH)}…` : agentId;
}

/** The entry to show: the selected one, else the first. */
export function shownSubAgentId(agentIds: string[], selected: string): string {
  return agentIds.includes(selected) ? selected : (agentIds[0] ?? "");
}
