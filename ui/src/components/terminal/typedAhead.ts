// Keys typed into a pane before its session has started wait here, in order, and go out once it
// has. Bounded: more than anyone types while a shell starts, and a paste beyond it is cut rather
// than held without limit.

export const TYPED_AHEAD_LIMIT = 64 * 1024;

export class TypedAhead {
  private waiting: string[] = [];
  private length = 0;
  private send: ((data: string) => void) | null = null;

  typed(data: string): void {
    if (this.send) {
      this.send(data);
      return;
    }
    const room = TYPED_AHEAD_LIMIT - this.length;
    if (room <= 0) return;
    const kept = data.length <= room ? data : data.slice(0, room);
    this.waiting.push(kept);
    this.length += kept.length;
  }

  /** From now on keys go to `send`, the waiting ones first, as one write. */
  started(send: (data: string) => void): void {
    this.send = send;
    const waiting = this.waiting.join("");
    this.waiting = [];
    this.length = 0;
    if (waiting !== "") send(waiting);
  }
}
