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
  const proposeSize = () => ({ cols: Math.max(2, Math.floor(box.width / 8)), rows: Math.max(1, Math.floor(box.height / 16)) });
  const environment = {
    fontsReady: () => Promise.resolve(),
    nextFrame: () => new Promise<void>((resolve) => setTimeout(resolve, FRAME_MS)),
    now: () => Date.now(),
    containerSize: () => box,
  } as unknown as PaneEnvironment;
  let stopped = false;
  const resizes: string[] = [];
  const resize = widget.resize.bind(widget);
  widget.resize = (cols: number, rows: number) => {
    resizes.push(`${cols}x${rows}`);
    resize(cols, rows);
  };
  const sizing = new PaneSizing(environment, document.createElement("div"), widget, proposeSize, () => stopped);
  return { box, sizing, resizes, stop: () => (stopped = true) };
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

  it("settles as soon as a wide box on a narrow box that holds still, with the smallest grid", async () => {
    const { sizing } = page(200, 48); // fits 25 × 3
    const doneAt = await waited(sizing, 450, 8_000);
    expect(doneAt).toBeLessThan(450 + 3 * FRAME_MS);
    expect(sizing.size()).toEqual({ cols: 30, rows: 4 });
  });

  it.each([
    ["a wide box", 960, 480, { cols: 100, rows: 24 }, { cols: 120, rows: 30 }],
    ["a box narrower than the smallest grid", 200, 480, { cols: 100, rows: 24 }, { cols: 30, rows: 30 }],
    ["a box lower than the smallest grid", 960, 48, { cols: 100, rows: 24 }, { cols: 120, rows: 4 }],
    ["a box below it both ways", 200, 48, { cols: 100, rows: 24 }, { cols: 30, rows: 4 }],
    ["a box too small to measure", 40, 480, { cols: 100, rows: 24 }, { cols: 100, rows: 24 }],
    ["a hidden box", 0, 0, { cols: 20, rows: 2 }, { cols: 80, rows: 24 }],
  ])("fits %s with one resize of the widget", (_name, width, height, fallback, expected) => {
    const { sizing, resizes } = page(width, height);
    sizing.fitWithMinimum({ cols: 80, rows: 24 }); // the widget starts at 80 × 24
    resizes.length = 0;
    expect(sizing.fitWithMinimum(fallback)).toEqual(expected);
    expect(sizing.size()).toEqual(expected);
    expect(resizes.length).toBeLessThanOrEqual(1);
  });

  it("follows its box down below the smallest grid and back up", () => {
    const { box, sizing } = page(960, 480);
    const sizes = [960, 200, 640, 120, 960].map((width) => {
      box.width = width;
      return sizing.fitWithMinimum(sizing.size()).cols;
    });
    expect(sizes).toEqual([120, 30, 80, 30, 120]);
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
