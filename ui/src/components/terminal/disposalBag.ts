// Everything one terminal pane sets up goes into one bag and is undone together, in the order
// it was added. Anything added after the bag was emptied is undone at once, so a setup step
// that finishes late cannot leave a listener or watcher behind.

export type Disposal = () => void;

export class DisposalBag {
  private disposals: Disposal[] = [];
  private emptied = false;

  get disposed(): boolean {
    return this.emptied;
  }

  add(disposal: Disposal): void {
    if (this.emptied) {
      runQuietly(disposal);
      return;
    }
    this.disposals.push(disposal);
  }

  /** Safe to call more than once; later calls do nothing. */
  dispose(): void {
    if (this.emptied) return;
    this.emptied = true;
    const disposals = this.disposals;
    this.disposals = [];
    for (const disposal of disposals) runQuietly(disposal);
  }
}

// One failing clean-up must not keep the others from running.
function runQuietly(disposal: Disposal): void {
  try {
    disposal();
  } catch (error) {
    console.error(error);
  }
}
