// The agent CLI in use and the sign-in state: checks, the automatic login for an
// expired session, and the poll that follows a login window until sign-in completes.

import { corventisAuthStatus, corventisAuthToken, detectCorventisCli, launchCorventisLogin } from "../bridge";
import type { CorventisAuthStatus } from "../types/records";
import { AUTH_STATUS_UNREADABLE, initialAuthStatus } from "../types/defaults";
import { terminalsRestarted } from "./sessionSlice";
import type { AppStore, SliceCreator } from "./types";

export const LOGIN_POLL_INTERVAL_MS = 2_000;
export const LOGIN_POLL_MAX_CHECKS = 150;

export interface AuthSlice {
  /** The CLI that detection found; the user's own path is `settings.corventisCliPath`. */
  corventisCliPath: string | null;
  auth: CorventisAuthStatus;
  authChecking: boolean;
  authAutoLoginTriggered: boolean;

  refreshCli(): Promise<string | null>;
  refreshAuth(verify?: boolean): Promise<void>;
  startLogin(): Promise<string>;
  getAuthToken(): Promise<string | null>;
}

/** The CLI that account and update calls use: the user's own path, else the detected one, else none. */
export function selectCliPathInUse(state: Pick<AppStore, "settings" | "corventisCliPath">): string | null {
  return state.settings.corventisCliPath || state.corventisCliPath || null;
}

export function createAuthSlice(): SliceCreator<AuthSlice> {
  // One login poll per store; a newer login abandons the older poll, also mid-check.
  let pollGeneration = 0;
  let pollTimer: ReturnType<typeof setTimeout> | undefined;

  return (set, get) => {
    const pollLogin = (generation: number, checksDone: number) => {
      pollTimer = setTimeout(async () => {
        await get().refreshAuth(true);
        if (generation !== pollGeneration) return;
        const checks = checksDone + 1;
        if (get().auth.authenticated || checks >= LOGIN_POLL_MAX_CHECKS) return;
        pollLogin(generation, checks);
      }, LOGIN_POLL_INTERVAL_MS);
    };

    return {
      corventisCliPath: null,
      auth: initialAuthStatus,
      authChecking: false,
      authAutoLoginTriggered: false,

      refreshCli: async () => {
        const path = await detectCorventisCli();
        set((state) =>
          path !== state.corventisCliPath
            ? { corventisCliPath: path, ...terminalsRestarted(state) }
            : { corventisCliPath: path },
        );
        return path;
      },

      refreshAuth: async (verify = true) => {
        set({ authChecking: true });
        let status: CorventisAuthStatus;
        try {
          status = await corventisAuthStatus(verify);
        } catch {
          set({ authChecking: false, auth: { ...initialAuthStatus, message: AUTH_STATUS_UNREADABLE } });
          return;
        }
        set({ auth: status, authChecking: false });
        if (status.authenticated) {
          if (get().authAutoLoginTriggered) set({ authAutoLoginTriggered: false });
        } else if (status.hasToken && !get().authAutoLoginTriggered) {
          // A stored session the account service refused: one automatic login per expiry.
          set({ authAutoLoginTriggered: true, settingsOpen: true });
          get()
            .startLogin()
            .catch(() => undefined);
        }
      },

      startLogin: async () => {
        const message = await launchCorventisLogin(selectCliPathInUse(get()));
        pollGeneration += 1;
        clearTimeout(pollTimer);
        pollLogin(pollGeneration, 0);
        return message;
      },

      getAuthToken: async () => {
        try {
          return await corventisAuthToken();
        } catch {
          return null;
        }
      },
    };
  };
}
