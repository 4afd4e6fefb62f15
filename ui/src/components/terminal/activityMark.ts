// A pane's busy mark in the workspace header: set by each piece of output and dropped a fixed
// time after each piece (a later piece does not put off the drop of an earlier one; it sets the
// mark again). One timer per pane, armed for the next drop only, however much output comes; the
// pieces of one frame share one drop.

const SAME_FRAME_MS = 16;

export class ActivityMark {
  private drops: number[] = []; // output times whose drop is still to come, oldest first
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly mark: (active: boolean) => void,
    private readonly holdMs: number,
    private readonly now: () => number,
  ) {}

  output(): void {
    const now = this.now();
    this.mark(true);
    const last = this.drops.at(-1);
    if (last === undefined || now - last >= SAME_FRAME_MS) this.drops.push(now);
    if (this.timer === undefined) this.arm(now);
  }

  private arm(now: number): void {
    this.timer = setTimeout(this.expire, Math.max(0, this.drops[0] + this.holdMs - now));
  }

  private readonly expire = () => {
    this.timer = undefined;
    const now = this.now();
    let due = 0;
    while (due < this.drops.length && this.drops[due] + this.holdMs <= now) due += 1;
    if (due > 0) {
      this.drops.splice(0, due);
      this.mark(false);
    }
    if (this.drops.length > 0) this.arm(now);
  };
}
