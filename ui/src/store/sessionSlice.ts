// The active workspace's live sessions, the main agent's run and sub-agents, and the
// prompt history. Everything here lives in memory only.

import { initialAgentRun, reduceAgentRun } from "../logic/agentRun";
import { trimWhiteSpace } from "../logic/text";
import { applyV4RuntimeEvent } from "../logic/v4SubAgents";
import type { ActiveSession, AgentRunState, DeckEvent, V4RuntimeEvent, V4SubAgentEntry } from "../types/agent";
import type { AppStore, SliceCreator } from "./types";

const MAX_PROMPT_HISTORY = 12;

export interface SessionSlice {
  activeSessions: ActiveSession[];
  agentRun: AgentRunState;
  mainAgentPtyId: string | null;
  promptHistory: string[];
  v4SubAgents: V4SubAgentEntry[];

  setActiveSessions(sessions: ActiveSession[]): void;
  updateSessionActivity(ptyId: string, active: boolean): void;
  handleDeckEvent(event: DeckEvent): void;
  resetAgentRun(): void;
  setMainAgentPtyId(id: string | null): void;
  pushPromptHistory(text: string): void;
  handleV4RuntimeEvent(event: V4RuntimeEvent): void;
}

/** What a change of the active workspace (or of its terminals) leaves of the session state. */
export function sessionsCleared(): Pick<SessionSlice, "activeSessions" | "mainAgentPtyId" | "v4SubAgents"> {
  return { activeSessions: [], mainAgentPtyId: null, v4SubAgents: [] };
}

/** The change that discards every terminal pane of the grid and starts them afresh. */
export function terminalsRestarted(state: Pick<AppStore, "terminalEpoch">): Pick<AppStore, "terminalEpoch"> {
  return { terminalEpoch: state.terminalEpoch + 1 };
}

export const createSessionSlice: SliceCreator<SessionSlice> = (set, get) => ({
  activeSessions: [],
  agentRun: initialAgentRun,
  mainAgentPtyId: null,
  promptHistory: [],
  v4SubAgents: [],

  setActiveSessions: (sessions) => set({ activeSessions: sessions }),

  // Runs twice per output chunk of every terminal: touch nothing when nothing changes.
  updateSessionActivity: (ptyId, active) => {
    const sessions = get().activeSessions;
    if (!sessions.some((session) => session.ptyId === ptyId && session.active !== active)) return;
    set({
      activeSessions: sessions.map((session) =>
        session.ptyId === ptyId && session.active !== active ? { ...session, active } : session,
      ),
    });
  },

  handleDeckEvent: (event) => {
    const run = get().agentRun;
    const next = reduceAgentRun(run, event);
    if (next !== run) set({ agentRun: next });
  },

  resetAgentRun: () => set({ agentRun: initialAgentRun }),

  setMainAgentPtyId: (id) => set({ mainAgentPtyId: id }),

  pushPromptHistory: (text) => {
    const prompt = trimWhiteSpace(text);
    if (prompt === "") return;
    const older = get().promptHistory.filter((entry) => entry !== prompt);
    set({ promptHistory: [prompt, ...older].slice(0, MAX_PROMPT_HISTORY) });
  },

  handleV4RuntimeEvent: (event) => {
    const agents = get().v4SubAgents;
    const next = applyV4RuntimeEvent(agents, event, Date.now());
    if (next !== agents) set({ v4SubAgents: next });
  },
});
