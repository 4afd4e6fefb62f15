// One pane's output on its way into the widget: written at most once per frame. Output that comes
// while the frame is still free goes at once (a key's echo waits for nothing); what comes after
// that is written at the next frame. Each piece of output is released once the widget has parsed
// it.

import type { TerminalWidget } from "./paneEnvironment";

// The widget yields to the page between the pieces it is given, never inside one, once it has
// parsed for a slice of its own (12 ms), and the page draws a frame whenever it yields: with small
// pieces a flood spends much of its time drawing. A frame's output goes in pieces of this size, the
// size a bare page fed whole replies parses at a time, so the pane parses as fast as that page and
// still answers a command or a key between two pieces (some 30 ms apart at the widget's speed).
export const WRITE_PIECE = 1024 * 1024;

/** Runs `run` at the next frame (or soon, when frames do not come); returns the cancel. */
export type FrameScheduler = (run: () => void) => () => void;

interface Waiting {
  text: string;
  release?: () => void;
}

export class FrameWriter {
  private pending: Waiting[] = [];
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
    this.pending.push({ text, release });
    if (this.cancelFrame === null) this.flush();
  }

  /** Writes what waits now, ahead of something that must follow it (a clear). */
  flush(): void {
    if (this.pending.length === 0) return;
    const waiting = this.pending;
    this.pending = [];
    // Texts that fit in one piece together go as one; a longer text goes in pieces of its own.
    // Joining a flood's events costs one copy, far less than the frames that writing them one by
    // one would draw. Each release goes with the piece its text ends in: a flood's output comes
    // back while the rest of a large frame is still parsed, and the back end reads on before the
    // widget runs dry.
    let group: Waiting[] = [];
    let groupLength = 0;
    const writeGroup = () => {
      if (group.length === 0) return;
      const releases = group.flatMap(({ release }) => (release ? [release] : []));
      this.widget.write(group.length === 1 ? group[0].text : group.map(({ text }) => text).join(""), this.parsedThen(releases));
      group = [];
      groupLength = 0;
    };
    for (const piece of waiting) {
      if (groupLength + piece.text.length > WRITE_PIECE) writeGroup();
      if (piece.text.length <= WRITE_PIECE) {
        group.push(piece);
        groupLength += piece.text.length;
        continue;
      }
      const { text, release } = piece;
      let at = 0;
      for (; at + WRITE_PIECE < text.length; at += WRITE_PIECE) this.widget.write(text.slice(at, at + WRITE_PIECE));
      group.push({ text: text.slice(at), release });
      groupLength = text.length - at;
    }
    writeGroup();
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
    for (const { release } of this.pending) release?.();
    this.pending = [];
    for (const parsed of [...this.parsing]) parsed();
  }

  private parsedThen(releases: (() => void)[]): (() => void) | undefined {
    if (releases.length === 0) return undefined;
    const parsed = () => {
      if (!this.parsing.delete(parsed)) return;
      for (const release of releases) release();
    };
    this.parsing.add(parsed);
    return parsed;
  }
}
