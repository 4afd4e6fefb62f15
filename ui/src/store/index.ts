// The interface's one store, combined from its slices, and the periodic sign-in check.

import { create } from "zustand";
import { createAuthSlice } from "./authSlice";
import { createBootSlice } from "./bootSlice";
import { createSessionSlice } from "./sessionSlice";
import { createSettingsSlice } from "./settingsSlice";
import type { AppStore } from "./types";
import { createUpdateSlice } from "./updateSlice";
import { createWorkspaceSlice, selectActiveWorkspace } from "./workspaceSlice";

export type { AppStore } from "./types";
export { initialAgentRun } from "../logic/agentRun";
export { normalizeToolsTab } from "../logic/toolsTabs";
export { selectActiveWorkspace };
export { selectCliPathInUse } from "./authSlice";

export const SESSION_CHECK_INTERVAL_MS = 45_000;

/** A fresh store; the page has one (`useAppStore`), tests make their own. */
export function createAppStore() {
  return create<AppStore>()((...a) => ({
    ...createBootSlice()(...a),
    ...createWorkspaceSlice(...a),
    ...createSessionSlice(...a),
    ...createSettingsSlice(...a),
    ...createAuthSlice()(...a),
    ...createUpdateSlice(...a),
  }));
}

export type AppStoreHook = ReturnType<typeof createAppStore>;

export const useAppStore: AppStoreHook = createAppStore();

/** The active workspace's record, or null. */
export function useActiveWorkspace() {
  return useAppStore(selectActiveWorkspace);
}

const sessionChecks = new WeakSet<AppStoreHook>();

/** Re-reads the sign-in state every 45 s once bootstrapped; only the first call starts the timer. */
export function startSessionCheck(store: AppStoreHook = useAppStore): void {
  if (sessionChecks.has(store)) return;
  sessionChecks.add(store);
  setInterval(() => {
    if (store.getState().bootstrapped) void store.getState().refreshAuth(true);
  }, SESSION_CHECK_INTERVAL_MS);
}
