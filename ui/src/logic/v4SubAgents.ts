// Folding V4 runtime events into the list of sub-agents: most recently updated first,
// at most 12 agents, each with its last 120 output pieces.

import type { V4RuntimeEvent, V4SubAgentEntry, V4SubAgentStatus } from "../types/agent";
import { trimWhiteSpace } from "./text";

const MAX_SUB_AGENTS = 12;
const MAX_OUTPUT_LOG = 120;
const MAX_TEXT = 260;
const DEFAULT_TASK = "Sub-agent task";

const statusByEvent: Readonly<Record<string, V4SubAgentStatus>> = {
  sub_agent_spawn: "spawned",
  sub_agent_output: "running",
  sandbox_stdout: "running",
  sandbox_stderr: "running",
  sub_agent_finish: "finished",
  sub_agent_error: "error",
  sub_agent_cancelled: "cancelled",
  sub_agent_timeout: "timeout",
};

/** The sub-agent status an event sets, or null for events that change no sub-agent. */
export function mapV4EventStatus(event: string): V4SubAgentStatus | null {
  return Object.hasOwn(statusByEvent, event) ? statusByEvent[event] : null;
}

/** A value as display text, cut to its first 260 characters; nothing present gives "". */
export function clipV4Text(value: unknown): string {
  if (value === null || value === undefined) return "";
  let text: string;
  if (typeof value === "string") text = value;
  else if (typeof value === "number" || typeof value === "boolean") text = String(value);
  else text = JSON.stringify(value) ?? "";
  return text.slice(0, MAX_TEXT);
}

const firstPresent = (...values: unknown[]) => values.find((value) => value !== null && value !== undefined);

/** The list after one event; the same list when the event concerns no sub-agent. */
export function applyV4RuntimeEvent(
  agents: V4SubAgentEntry[],
  event: V4RuntimeEvent,
  nowMs: number,
): V4SubAgentEntry[] {
  const status = mapV4EventStatus(event.event);
  if (status === null) return agents;
  const agentId = trimWhiteSpace(event.agent_id ?? "");
  const id = agentId !== "" ? agentId : `v4-${agents.length + 1}`;
  const text = clipV4Text(firstPresent(event.payload.output, event.payload.content, event.task));
  const task = trimWhiteSpace(event.task ?? "");
  const updatedAt = typeof event.ts === "number" ? event.ts * 1000 : nowMs;

  const existing = agents.find((agent) => agent.agentId === id);
  let entry: V4SubAgentEntry;
  if (existing) {
    entry = {
      ...existing,
      status,
      task: task !== "" ? task : existing.task,
      outputLog: text !== "" ? [...existing.outputLog, text].slice(-MAX_OUTPUT_LOG) : existing.outputLog,
      updatedAt,
    };
    if (text !== "") entry.lastOutput = text;
  } else {
    entry = { agentId: id, task: task !== "" ? task : DEFAULT_TASK, status, outputLog: text !== "" ? [text] : [], updatedAt };
    if (text !== "") entry.lastOutput = text;
  }
  return [entry, ...agents.filter((agent) => agent !== existing)].slice(0, MAX_SUB_AGENTS);
}
