// One pane's output on its way into the widget: at most one write per frame. Output that comes
// while the frame is still free goes at once (a key's echo waits for nothing); what comes after
// that is written in one piece at the next frame. Each piece's release runs once the widget has
// parsed it.

import type { TerminalWidget } from "./paneEnvironment";

// The widget yields to the page between the pieces it is given, never inside one: a frame's
// output goes in pieces of this size, so a command or a key is answered while a flood is parsed.
export const WRITE_PIECE = 32 * 1024;

/** Runs `run` at the next frame (or soon, when frames do not come); returns the cancel. */
export type FrameScheduler = (run: () => void) => () => void;

export class FrameWriter {
  private pending: string[] = [];
  private pendingReleases: (() => void)[] = [];
  private readonly parsing = new Set<() => void>();
  private cancelFrame: (() => void) | null = null; // set while this frame has had its write
  private disposed = false;

  constructor(
    private readonly widget: TerminalWidget,
    private readonly scheduleFrame: FrameScheduler,
  ) {}

  /** Writes `text` now or at the next frame; `release` runs once the widget has parsed it. */
  write(text: string, release?: () => void): void {
    if (this.disposed) {
      release?.();
      return;
    }
    this.pending.push(text);
    if (release) this.pendingReleases.push(release);
    if (this.cancelFrame === null) this.flush();
  }

  /** Writes what waits now, ahead of something that must follow it (a clear). */
  flush(): void {
    if (this.pending.length === 0) return;
    const text = this.pending.length === 1 ? this.pending[0] : this.pending.join("");
    const releases = this.pendingReleases;
    this.pending = [];
    this.pendingReleases = [];
    const parsed = () => {
      if (!this.parsing.delete(parsed)) return;
      for (const release of releases) release();
    };
    this.parsing.add(parsed);
    for (let at = 0; at + WRITE_PIECE < text.length; at += WRITE_PIECE) this.widget.write(text.slice(at, at + WRITE_PIECE));
    this.widget.write(text.length <= WRITE_PIECE ? text : text.slice(Math.floor((text.length - 1) / WRITE_PIECE) * WRITE_PIECE), parsed);
    this.cancelFrame ??= this.scheduleFrame(() => {
      this.cancelFrame = null;
      this.flush();
    });
  }

  /** Writes nothing more and runs every release still owed: the widget goes away unparsed. */
  dispose(): void {
    this.disposed = true;
    this.cancelFrame?.();
    this.cancelFrame = null;
    for (const release of this.pendingReleases) release();
    this.pending = [];
    this.pendingReleases = [];
    for (const parsed of [...this.parsing]) parsed();
  }
}
