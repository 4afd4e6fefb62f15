// The shipped CLI and the two ways to a working one: installing the verified package or letting
// the CLI update itself. Both drop a custom CLI path and return to the detected one.

import { getBundledCliStatus, installBundledCli, runCorventisUpdate } from "../bridge";
import { trimWhiteSpace } from "../logic/text";
import { selectCliPathInUse, useAppStore } from "../store";
import type { BundledCliStatus } from "../types/records";

/** The shipped package and the working CLI, or null when the back end cannot say. */
export async function loadShippedCli(): Promise<BundledCliStatus | null> {
  try {
    return await getBundledCliStatus();
  } catch {
    return null;
  }
}

const detectedText = (path: string | null) => path ?? "not detected";

/** Installs the shipped package; the log is shown before the status is asked again. */
export async function installShippedCli(show: (log: string) => void, setStatus: (status: BundledCliStatus) => void): Promise<string> {
  const store = useAppStore.getState();
  const answer = await installBundledCli();
  await store.updateSettings({ corventisCliPath: undefined });
  const detected = await store.refreshCli();
  await store.refreshAuth(true);
  const log = `${trimWhiteSpace(answer)}\nActive CLI: ${detectedText(detected)}. Terminal panes were restarted.`;
  show(log);
  setStatus(await getBundledCliStatus());
  return log;
}

/** Runs the CLI's own update with the CLI in use. */
export async function updateCli(setStatus: (status: BundledCliStatus) => void): Promise<string> {
  const store = useAppStore.getState();
  const answer = await runCorventisUpdate(selectCliPathInUse(store));
  await store.updateSettings({ corventisCliPath: undefined });
  const detected = await store.refreshCli();
  setStatus(await getBundledCliStatus());
  await store.refreshAuth(true);
  return `${trimWhiteSpace(answer)}\nTrevalune active CLI: ${detectedText(detected)}.`;
}
