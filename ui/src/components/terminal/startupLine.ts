// Typing a pane's startup command into its new shell: once the size has settled, into a session
// made slightly narrower for a moment, after clearing the screen when asked.

import { narrowedForStartup, type GridSize } from "../../logic/terminalSize";
import type { ShellDialect } from "../../logic/shellDialect";
import { paneTimings } from "./paneTimings";

/** What the sequence does to the pane and its session. */
export interface StartupLineSteps {
  waitForStableSize(stableMs: number, limitMs: number): Promise<void>;
  /** Fits the widget, gives the session its size and records it as the last sent size. */
  fitAndResizePty(): Promise<GridSize>;
  resizePty(size: GridSize): Promise<void>;
  clearWidget(): void;
  write(data: string): Promise<unknown>;
  tornDown(): boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** True once the line has been written; false when the pane went away first. */
export async function typeStartupLine(
  steps: StartupLineSteps,
  command: string,
  dialect: ShellDialect,
  clearing: boolean,
): Promise<boolean> {
  await steps.waitForStableSize(paneTimings.startupStableMs, paneTimings.startupLimitMs);
  if (steps.tornDown()) return false;
  const size = await steps.fitAndResizePty();
  if (steps.tornDown()) return false;

  // Typed into a slightly narrower session, the line makes the shell redraw once the pane's next
  // size report gives the session its full width again.
  await sleep(paneTimings.beforeNarrowingMs);
  if (steps.tornDown()) return false;
  await steps.resizePty(narrowedForStartup(size));
  await sleep(paneTimings.afterNarrowingMs);
  if (steps.tornDown()) return false;

  if (clearing) {
    steps.clearWidget();
    await steps.write(dialect.clearCommand + "\r");
    await sleep(paneTimings.afterClearMs);
    if (steps.tornDown()) return false;
  }
  await steps.write(command + dialect.lineEnd);
  return true;
}
