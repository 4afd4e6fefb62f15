// The program's own version and self-update: the check, then download and installer
// launch, with a status line that shows progress or the last error.

import { checkTrevaluneUpdate, downloadTrevaluneUpdate, installTrevaluneUpdate } from "../bridge";
import { errorText } from "../logic/text";
import type { TrevaluneUpdateInfo } from "../types/records";
import type { SliceCreator } from "./types";

export const UPDATE_DOWNLOADING = "Downloading update…";
export const UPDATE_LAUNCHING = "Launching installer…";

export interface UpdateSlice {
  appVersion: string | null;
  updateInfo: TrevaluneUpdateInfo | null;
  updateChecking: boolean;
  updateBusy: boolean;
  updateMessage: string | null;

  checkAppUpdate(): Promise<void>;
  installAppUpdate(): Promise<void>;
}

export const createUpdateSlice: SliceCreator<UpdateSlice> = (set, get) => ({
  appVersion: null,
  updateInfo: null,
  updateChecking: false,
  updateBusy: false,
  updateMessage: null,

  checkAppUpdate: async () => {
    set({ updateChecking: true, updateMessage: null });
    try {
      const info = await checkTrevaluneUpdate();
      set({ updateInfo: info, updateChecking: false });
    } catch (reason) {
      set({ updateChecking: false, updateMessage: errorText(reason) });
    }
  },

  installAppUpdate: async () => {
    const info = get().updateInfo;
    if (!info?.updateAvailable || !info.downloadUrl || !info.sha256 || !info.signatureUrl) return;
    set({ updateBusy: true, updateMessage: UPDATE_DOWNLOADING });
    try {
      const path = await downloadTrevaluneUpdate(info.downloadUrl, info.sha256, info.signatureUrl);
      set({ updateMessage: UPDATE_LAUNCHING });
      // When the installer starts the program exits, so `updateBusy` stays true to the end.
      await installTrevaluneUpdate(path);
    } catch (reason) {
      set({ updateBusy: false, updateMessage: errorText(reason) });
    }
  },
});
