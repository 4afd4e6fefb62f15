// The settings in force, the settings dialog's visibility and the tools panel's tab.
// Settings are stored after the state change; a failed save leaves the change in place.

import { settingsSave } from "../bridge";
import { normalizeToolsTab } from "../logic/toolsTabs";
import type { AppSettings } from "../types/records";
import { defaultSettings } from "../types/defaults";
import { terminalsRestarted } from "./sessionSlice";
import type { AppStore, SliceCreator } from "./types";

export interface SettingsSlice {
  settings: AppSettings;
  settingsOpen: boolean;
  toolsTab: string;
  serviceResult: string | null;

  setSettingsOpen(open: boolean): void;
  /** A key carried with the value undefined clears that setting. */
  updateSettings(partial: Partial<AppSettings>): Promise<void>;
  setToolsTab(tab: string): Promise<void>;
  setServiceResult(markdown: string | null): void;
}

/** Stores the settings; the store keeps what it has whatever the back end answers. */
export async function storeSettings(settings: AppSettings): Promise<void> {
  try {
    await settingsSave(settings);
  } catch {
    // Ignored by design: memory stays authoritative until the next save.
  }
}

/** `base` with every key of `partial` laid over it; a key carried as undefined is removed. */
export function overlaySettings(base: AppSettings, partial: Partial<AppSettings>): AppSettings {
  const merged: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(partial)) {
    if (value === undefined) delete merged[key];
    else merged[key] = value;
  }
  return merged as unknown as AppSettings;
}

export const createSettingsSlice: SliceCreator<SettingsSlice> = (set, get) => ({
  settings: defaultSettings,
  settingsOpen: false,
  toolsTab: "report",
  serviceResult: null,

  setSettingsOpen: (open) => {
    set({ settingsOpen: open });
    if (open) void get().refreshAuth(true);
  },

  updateSettings: async (partial) => {
    const state = get();
    const previous = state.settings;
    const merged = overlaySettings(previous, partial);
    const change: Partial<AppStore> = { settings: merged };
    if (partial.toolsTab) change.toolsTab = normalizeToolsTab(partial.toolsTab);
    // A cleared path (absent) differs from the null a loaded record carries: both restart.
    if ("corventisCliPath" in partial && merged.corventisCliPath !== previous.corventisCliPath) {
      Object.assign(change, terminalsRestarted(state));
    }
    set(change);
    await storeSettings(merged);
  },

  setToolsTab: async (tab) => {
    set({ toolsTab: tab, serviceResult: null });
    await get().updateSettings({ toolsTab: tab });
  },

  setServiceResult: (markdown) => set({ serviceResult: markdown }),
});
