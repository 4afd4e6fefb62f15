import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { posixDialect } from "../../logic/shellDialect";
import type { GridSize } from "../../logic/terminalSize";
import { typeStartupLine, type StartupLineSteps } from "./startupLine";

// Every step of the sequence, with the fake clock's time when it happened.
function recordingSteps(size: GridSize, tornDownAt = Infinity) {
  const log: string[] = [];
  const at = (what: string) => log.push(`${Date.now()} ${what}`);
  const steps: StartupLineSteps = {
    waitForStableSize: async (stableMs, limitMs) => {
      at(`wait ${stableMs}/${limitMs}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    },
    fitAndResizePty: async () => {
      at(`fit ${size.cols}x${size.rows}`);
      return size;
    },
    resizePty: async (to) => void at(`resize ${to.cols}x${to.rows}`),
    clearWidget: () => void at("clear"),
    write: async (data) => void at(`write ${JSON.stringify(data)}`),
    tornDown: () => Date.now() >= tornDownAt,
  };
  return { steps, log };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => vi.useRealTimers());

describe("typeStartupLine", () => {
  it.each([
    [
      "without clearing",
      false,
      ["0 wait 200/3000", "50 fit 100x30", "450 resize 94x30", '600 write "corventis agent\\r"'],
    ],
    [
      "after clearing",
      true,
      ["0 wait 200/3000", "50 fit 100x30", "450 resize 94x30", "600 clear", '600 write "clear\\r"', '720 write "corventis agent\\r"'],
    ],
  ])("types the line %s into a session narrowed for a moment", async (_name, clearing, expected) => {
    const { steps, log } = recordingSteps({ cols: 100, rows: 30 });
    const typed = typeStartupLine(steps, "corventis agent", posixDialect, clearing);
    await vi.runAllTimersAsync();
    await expect(typed).resolves.toBe(true);
    expect(log).toEqual(expected);
  });

  it("narrows no session below 30 columns", async () => {
    const { steps, log } = recordingSteps({ cols: 32, rows: 4 });
    const typed = typeStartupLine(steps, "x", posixDialect, false);
    await vi.runAllTimersAsync();
    await typed;
    expect(log).toContain("450 resize 30x4");
  });

  it("stops at the first wait that ends after the pane went away", async () => {
    const { steps, log } = recordingSteps({ cols: 100, rows: 30 }, 300);
    const typed = typeStartupLine(steps, "corventis agent", posixDialect, false);
    await vi.runAllTimersAsync();
    await expect(typed).resolves.toBe(false);
    expect(log).toEqual(["0 wait 200/3000", "50 fit 100x30"]);
  });
});
