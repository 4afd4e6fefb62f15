import { useCallback, useState } from "react";
import { errorText } from "../logic/text";

export interface RunOptions<Task extends string> {
  /** Which of several calls sharing the action runs, for a label of its own. */
  task?: Task;
  /** The text shown for a failure, from the error's text. */
  describeError?(text: string): string;
}

export interface Action<Task extends string = string> {
  running: boolean;
  /** The task of the run under way; null while none runs or none was named. */
  task: Task | null;
  /** The last result or error text; null until set, and while a new run starts. */
  output: string | null;
  /**
   * Runs `work`, which may `show` a text on the way and answers the final one (null for none). A
   * rejection at any step stops it and shows `describeError` of the error text instead.
   */
  run(work: (show: (text: string) => void) => Promise<string | null>, options?: RunOptions<Task>): Promise<void>;
  /** Shows a text without running anything: why a call did not start. */
  say(text: string | null): void;
}

const asItIs = (text: string) => text;

/** One button's call: running while it is out, its output cleared at the start and set at the end. */
export function useAction<Task extends string = string>(initialOutput: string | null = null): Action<Task> {
  const [current, setCurrent] = useState<{ task: Task | null } | null>(null);
  const [output, setOutput] = useState<string | null>(initialOutput);
  const run = useCallback<Action<Task>["run"]>(async (work, { task, describeError = asItIs } = {}) => {
    setCurrent({ task: task ?? null });
    setOutput(null);
    try {
      setOutput(await work(setOutput));
    } catch (reason) {
      setOutput(describeError(errorText(reason)));
    } finally {
      setCurrent(null);
    }
  }, []);
  return { running: current !== null, task: current?.task ?? null, output, run, say: setOutput };
}
