import { useCallback, useState } from "react";
import { getBundledCliStatus, installBundledCli, runCorventisUpdate } from "../../bridge";
import { trimWhiteSpace } from "../../logic/text";
import { selectCliPathInUse, useAppStore } from "../../store";
import type { BundledCliStatus } from "../../types/records";
import { useAction, type Action } from "./useAction";

export interface ShippedCli {
  /** The last answer about the shipped package and the working CLI; null until one arrives. */
  status: BundledCliStatus | null;
  /** Asks again; a failure keeps the last answer and shows nothing. */
  load(): Promise<void>;
  install: Action;
  update: Action;
  runInstall(): Promise<void>;
  runUpdate(): Promise<void>;
}

const detectedText = (path: string | null) => path ?? "not detected";

/**
 * The shipped CLI and the two ways to a working one: installing the verified package or letting the
 * CLI update itself. Both drop a custom CLI path and return to the detected one.
 */
export function useShippedCli(): ShippedCli {
  const [status, setStatus] = useState<BundledCliStatus | null>(null);
  const install = useAction();
  const update = useAction();
  const cliPath = useAppStore(selectCliPathInUse);
  const updateSettings = useAppStore((state) => state.updateSettings);
  const refreshCli = useAppStore((state) => state.refreshCli);
  const refreshAuth = useAppStore((state) => state.refreshAuth);

  const load = useCallback(async () => {
    try {
      setStatus(await getBundledCliStatus());
    } catch {
      // The line keeps its last state.
    }
  }, []);

  const runInstall = () =>
    install.run(async (show) => {
      const answer = await installBundledCli();
      await updateSettings({ corventisCliPath: undefined });
      const detected = await refreshCli();
      await refreshAuth(true);
      const log = `${trimWhiteSpace(answer)}\nActive CLI: ${detectedText(detected)}. Terminal panes were restarted.`;
      show(log);
      setStatus(await getBundledCliStatus());
      return log;
    });

  const runUpdate = () =>
    update.run(async () => {
      const answer = await runCorventisUpdate(cliPath);
      await updateSettings({ corventisCliPath: undefined });
      const detected = await refreshCli();
      setStatus(await getBundledCliStatus());
      await refreshAuth(true);
      return `${trimWhiteSpace(answer)}\nTrevalune active CLI: ${detectedText(detected)}.`;
    });

  return { status, load, install, update, runInstall, runUpdate };
}
