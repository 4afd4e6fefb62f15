// Start-up of the store, and the counter that restarts the terminal panes.

import { appVersion, detectCorventisCli, settingsGet, workspaceList } from "../bridge";
import { normalizeToolsTab } from "../logic/toolsTabs";
import type { AppSettings } from "../types/records";
import { defaultSettings } from "../types/defaults";
import type { SliceCreator } from "./types";

export interface BootSlice {
  loading: boolean;
  bootstrapped: boolean;
  /** Raised (never lowered, never stored) whenever every terminal of the workspace must restart. */
  terminalEpoch: number;

  bootstrap(): Promise<void>;
}

/** The loaded record laid over the defaults; a missing comfort-prompt switch is on. */
export function settingsInForce(loaded: Partial<AppSettings> | null): AppSettings {
  const settings: AppSettings = { ...defaultSettings, ...(loaded ?? {}) };
  if (settings.comfortPromptEnabled === null || settings.comfortPromptEnabled === undefined) {
    settings.comfortPromptEnabled = true;
  }
  return settings;
}

export function createBootSlice(): SliceCreator<BootSlice> {
  // A second call while the first runs (a double mount) joins it: the store starts once.
  let running: Promise<void> | undefined;

  return (set, get) => {
    const run = async () => {
      set({ loading: true });
      try {
        const [workspaces, detectedCli, loadedSettings, version] = await Promise.all([
          workspaceList(),
          // A detection that fails counts as "no CLI found": one failing probe must not leave the
          // store on its defaults, which the next settings save would write over the user's file.
          detectCorventisCli().catch(() => null),
          settingsGet().catch(() => defaultSettings),
          appVersion().catch(() => null),
        ]);
        const settings = settingsInForce(loadedSettings);
        const lastId = settings.lastWorkspaceId;
        const activeWorkspaceId =
          lastId && workspaces.some((workspace) => workspace.id === lastId) ? lastId : (workspaces[0]?.id ?? null);
        set({
          workspaces,
          activeWorkspaceId,
          corventisCliPath: detectedCli,
          settings,
          toolsTab: normalizeToolsTab(settings.toolsTab),
          appVersion: version,
          loading: false,
          bootstrapped: true,
        });
        await get().refreshAuth(true);
        void get().checkAppUpdate();
      } catch {
        // The store keeps its initial workspaces, settings and sign-in status.
        set({ loading: false, bootstrapped: true });
      }
    };

    return {
      loading: true,
      bootstrapped: false,
      terminalEpoch: 0,

      bootstrap: () => {
        if (get().bootstrapped) return Promise.resolve();
        running ??= run().finally(() => {
          running = undefined;
        });
        return running;
      },
    };
  };
}
