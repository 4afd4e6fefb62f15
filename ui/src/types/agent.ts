// Records of the main agent's run and of the V4 sub-agents, as the store holds them,
// and the two kinds of machine-readable line the agent prints.

import type { PaneRole } from "./records";

export interface ActiveSession {
  paneId: string;
  ptyId: string;
  role: PaneRole;
  title: string;
  isMain: boolean;
  /** Output arrived lately. */
  active: boolean;
}

export type AgentRunStatus = "idle" | "running" | "complete" | "failed";

export interface AgentRunState {
  status: AgentRunStatus;
  toolCount: number;
  iterationCount: number;
  currentTool?: string;
  lastToolSuccess?: boolean;
  /** As the run-complete event carried it; shown unchanged. */
  elapsed?: string | number;
  reportMarkdown: string;
  summaryTitle: string;
  summarySections: string[];
}

export type V4SubAgentStatus = "spawned" | "running" | "finished" | "error" | "cancelled" | "timeout";

export interface V4SubAgentEntry {
  agentId: string;
  task: string;
  status: V4SubAgentStatus;
  lastOutput?: string;
  /** Oldest first. */
  outputLog: string[];
  /** Milliseconds since the Unix epoch. */
  updatedAt: number;
}

/** One "@corventis-deck:" line. Fields of the wrong type are dropped before it gets here. */
export interface DeckEvent {
  type?: string;
  index?: number;
  tool?: string;
  success?: boolean;
  markdown?: string;
  tools?: number;
  iterations?: number;
  elapsed?: string | number;
  title?: string;
  sections?: string[];
}

export interface V4RuntimeEvent {
  event: string;
  agent_id?: string;
  task?: string;
  payload: Record<string, unknown>;
  /** Seconds since the Unix epoch. */
  ts?: number;
}
