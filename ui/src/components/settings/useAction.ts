import { useCallback, useState } from "react";
import { errorText } from "../../logic/text";

export interface Action {
  running: boolean;
  /** The last result or error text; null until set, and while a new run starts. */
  output: string | null;
  /**
   * Runs `work`, which may `show` a text on the way and answers the final one (null for none). A
   * rejection at any step stops it and shows `describeError` of the error text instead.
   */
  run(work: (show: (text: string) => void) => Promise<string | null>, describeError?: (text: string) => string): Promise<void>;
}

/** One button's call: running while it is out, its output cleared at the start and set at the end. */
export function useAction(): Action {
  const [running, setRunning] = useState(false);
  const [output, setOutput] = useState<string | null>(null);
  const run = useCallback<Action["run"]>(async (work, describeError = (text) => text) => {
    setRunning(true);
    setOutput(null);
    try {
      setOutput(await work(setOutput));
    } catch (reason) {
      setOutput(describeError(errorText(reason)));
    } finally {
      setRunning(false);
    }
  }, []);
  return { running, output, run };
}
