import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PaneEnvironment, TerminalWidget } from "./paneEnvironment";
import { PaneSizing } from "./paneSizing";

const FRAME_MS = 16;

// A container whose pixel size the test sets; a fit divides it into 8 × 16 cells, never below 2 × 1.
function page(width: number, height: number) {
  const box = { width, height };
  const grid = { cols: 0, rows: 0 };
  const widget = {
    get cols() {
      return grid.cols;
    },
    get rows() {
      return grid.rows;
    },
    resize(cols: number, rows: number) {
      grid.cols = cols;
      grid.rows = rows;
    },
  } as unknown as TerminalWidget;
  const fit = () => widget.resize(Math.max(2, Math.floor(box.width / 8)), Math.max(1, Math.floor(box.height / 16)));
  const environment = {
    fontsReady: () => Promise.resolve(),
    nextFrame: () => new Promise<void>((resolve) => setTimeout(resolve, FRAME_MS)),
    now: () => Date.now(),
    containerSize: () => box,
  } as unknown as PaneEnvironment;
  let stopped = false;
  const sizing = new PaneSizing(environment, document.createElement("div"), widget, fit, () => stopped);
  return { box, sizing, stop: () => (stopped = true) };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => vi.useRealTimers());

async function waited(sizing: PaneSizing, stableMs: number, limitMs: number): Promise<number> {
  let doneAt = -1;
  void sizing.waitForStableSize(stableMs, limitMs).then(() => (doneAt = Date.now()));
  await vi.advanceTimersByTimeAsync(limitMs + 100);
  return doneAt;
}

describe("PaneSizing", () => {
  it("waits until the size has stayed the same for the stable time", async () => {
    const { box, sizing } = page(800, 480);
    setTimeout(() => (box.width = 960), 100); // the layout moves once, then settles
    const doneAt = await waited(sizing, 450, 8_000);
    expect(doneAt).toBeGreaterThanOrEqual(100 + 450);
    expect(doneAt).toBeLessThan(100 + 450 + 3 * FRAME_MS);
    expect(sizing.size()).toEqual({ cols: 120, rows: 30 });
  });

  it("gives up after the limit with at least 80 × 24 when the container is too small to measure", async () => {
    const { sizing } = page(40, 40);
    const doneAt = await waited(sizing, 450, 8_000);
    expect(doneAt).toBeGreaterThanOrEqual(8_000);
    expect(sizing.size()).toEqual({ cols: 80, rows: 24 });
  });

  it("gives up after the limit when the size never holds still", async () => {
    const { box, sizing } = page(800, 480);
    const jiggle = setInterval(() => (box.height = box.height === 480 ? 496 : 480), FRAME_MS);
    const doneAt = await waited(sizing, 450, 1_000);
    clearInterval(jiggle);
    expect(doneAt).toBeGreaterThanOrEqual(1_000);
    expect(doneAt).toBeLessThan(1_000 + 2 * FRAME_MS);
  });

  it("keeps the size the session has when two fits a frame apart disagree", async () => {
    const { box, sizing } = page(800, 480);
    setTimeout(() => (box.width = 1200), FRAME_MS / 2);
    const settled = sizing.fitAcrossFrame({ cols: 100, rows: 30 });
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    await expect(settled).resolves.toEqual({ cols: 100, rows: 30 });
    expect(sizing.size()).toEqual({ cols: 100, rows: 30 });
  });

  it("stops waiting once stopped", async () => {
    const { sizing, stop } = page(800, 480);
    setTimeout(stop, 50);
    const doneAt = await waited(sizing, 450, 8_000);
    expect(doneAt).toBeLessThan(50 + 2 * FRAME_MS);
  });
});
