// Size rules of a terminal pane: the smallest grid a session is given, when a measured size
// counts as settled, and when a resize is large enough to type the startup line again.

export interface GridSize {
  cols: number;
  rows: number;
}

export const MIN_COLS = 30;
export const MIN_ROWS = 4;
export const FALLBACK_SIZE: GridSize = { cols: 80, rows: 24 };

/** A container must be more than this many pixels both ways before its measure counts. */
const MEASURABLE_PIXELS = 40;
const RESEND_COLS = 6;
const RESEND_ROWS = 2;
/** The startup line is typed into a slightly narrower session so the shell redraws at full width afterwards. */
const STARTUP_NARROWING = 6;

export function isBelowMinimum(size: GridSize): boolean {
  return size.cols < MIN_COLS || size.rows < MIN_ROWS;
}

/** A size raised to the smallest grid a session is given, each dimension on its own. */
export function atLeastMinimum(size: GridSize): GridSize {
  return { cols: Math.max(size.cols, MIN_COLS), rows: Math.max(size.rows, MIN_ROWS) };
}

export interface BoxSize {
  width: number;
  height: number;
}

/** A box this small (a hidden pane, one still being laid out) says nothing about the pane's size. */
export function isMeasurableBox(box: BoxSize): boolean {
  return box.width > MEASURABLE_PIXELS && box.height > MEASURABLE_PIXELS;
}

/**
 * The grid a widget takes after fitting its box: what a measurable box fits, raised to the
 * smallest grid where it fits less (a narrow pane gets 30 columns, clipped, rather than a grid
 * from elsewhere); a box that cannot be measured keeps the fallback when the fit is below it.
 */
export function gridForBox(box: BoxSize, fitted: GridSize, fallback: GridSize): GridSize {
  if (isMeasurableBox(box)) return atLeastMinimum(fitted);
  return isBelowMinimum(fitted) ? atLeastMinimum(fallback) : fitted;
}

export function sameSize(a: GridSize, b: GridSize): boolean {
  return a.cols === b.cols && a.rows === b.rows;
}

export function narrowedForStartup(size: GridSize): GridSize {
  return { cols: Math.max(MIN_COLS, size.cols - STARTUP_NARROWING), rows: size.rows };
}

export function changedEnoughToResend(previous: GridSize, next: GridSize): boolean {
  return Math.abs(next.cols - previous.cols) >= RESEND_COLS || Math.abs(next.rows - previous.rows) >= RESEND_ROWS;
}

/**
 * Two fits one animation frame apart that disagree mean the layout is still moving: keep the size
 * the session already has, when that one is usable.
 */
export function settledAcrossFrame(first: GridSize, second: GridSize, last: GridSize): GridSize {
  return !sameSize(first, second) && !isBelowMinimum(last) ? last : second;
}

export interface SizeSample extends GridSize, BoxSize {}

function sameSample(a: SizeSample, b: SizeSample): boolean {
  return a.width === b.width && a.height === b.height && sameSize(a, b);
}

/**
 * Watches one sample per animation frame and says when the container and the fitted grid have
 * stayed the same for the stable time. A measurable box that holds still is stable whatever grid
 * it fits: a pane narrower than the smallest grid starts as soon as a wide one.
 */
export class StableSizeWatch {
  private previous: SizeSample | null = null;
  private equalSince: number | null = null;

  constructor(private readonly stableMs: number) {}

  /** True once the samples have been equal, and measurable, for the stable time. */
  observe(sample: SizeSample, now: number): boolean {
    const equal = this.previous !== null && isMeasurableBox(sample) && sameSample(sample, this.previous);
    this.previous = sample;
    if (!equal) {
      this.equalSince = null;
      return false;
    }
    this.equalSince ??= now;
    return now - this.equalSince >= this.stableMs;
  }
}
