import { useCallback, useState } from "react";
import { installShippedCli, loadShippedCli, updateCli } from "../../flows/shippedCli";
import type { BundledCliStatus } from "../../types/records";
import { useAction, type Action } from "../useAction";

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

/** The shipped CLI's status line and its two buttons, installing the package and updating the CLI. */
export function useShippedCli(): ShippedCli {
  const [status, setStatus] = useState<BundledCliStatus | null>(null);
  const install = useAction();
  const update = useAction();

  const load = useCallback(async () => {
    const loaded = await loadShippedCli();
    if (loaded !== null) setStatus(loaded);
  }, []);

  const runInstall = () => install.run((show) => installShippedCli(show, setStatus));
  const runUpdate = () => update.run(() => updateCli(setStatus));

  return { status, load, install, update, runInstall, runUpdate };
}
