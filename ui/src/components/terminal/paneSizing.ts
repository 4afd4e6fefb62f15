// How a pane's widget takes the size of its container: fits that never leave it below the
// smallest grid, a fit checked across a frame, the wait for a size that has settled, and the
// session's resize with one retry.

import { ptyResize } from "../../bridge";
import {
  FALLBACK_SIZE,
  StableSizeWatch,
  atLeastMinimum,
  isBelowMinimum,
  sameSize,
  settledAcrossFrame,
  type GridSize,
} from "../../logic/terminalSize";
import type { PaneEnvironment, TerminalWidget } from "./paneEnvironment";

export class PaneSizing {
  constructor(
    private readonly environment: PaneEnvironment,
    private readonly container: HTMLElement,
    private readonly widget: TerminalWidget,
    private readonly fit: () => void,
    /** Once true, waits end early and nothing more is measured. */
    private readonly stopped: () => boolean,
  ) {}

  size(): GridSize {
    return { cols: this.widget.cols, rows: this.widget.rows };
  }

  fitWithMinimum(fallback: GridSize): GridSize {
    this.fitToContainer();
    if (isBelowMinimum(this.size())) {
      const size = atLeastMinimum(fallback);
      this.widget.resize(size.cols, size.rows);
    }
    return this.size();
  }

  async fitAcrossFrame(last: GridSize): Promise<GridSize> {
    const first = this.fitWithMinimum(last);
    await this.environment.nextFrame();
    if (this.stopped()) return first;
    const second = this.fitWithMinimum(last);
    const settled = settledAcrossFrame(first, second, last);
    if (!sameSize(settled, second)) this.widget.resize(settled.cols, settled.rows);
    return settled;
  }

  /** Returns once the container and the grid have stayed the same for `stableMs`, or after
   * `limitMs` with a fit that is at least 80 × 24 when smaller than the smallest grid. */
  async waitForStableSize(stableMs: number, limitMs: number): Promise<void> {
    const { environment } = this;
    const start = environment.now();
    try {
      await environment.fontsReady();
    } catch {
      // Fonts that never load only make the first measure less exact.
    }
    const watch = new StableSizeWatch(stableMs);
    while (environment.now() - start < limitMs) {
      await environment.nextFrame();
      if (this.stopped()) return;
      this.fitToContainer();
      const { width, height } = environment.containerSize(this.container);
      if (watch.observe({ width, height, ...this.size() }, environment.now())) return;
    }
    if (this.stopped()) return;
    this.fitWithMinimum(FALLBACK_SIZE);
  }

  /** Fits only a container that has a size: a hidden pane would shrink to a 2 × 1 grid. */
  private fitToContainer(): void {
    const { width, height } = this.environment.containerSize(this.container);
    if (width > 0 && height > 0) this.fit();
  }
}

/** Never fails its caller: a failed resize is retried once, then only logged. */
export async function resizePtyWithRetry(id: string, size: GridSize): Promise<void> {
  try {
    await ptyResize(id, size.cols, size.rows);
  } catch (error) {
    console.warn("[XTermPane] ptyResize failed, retrying once", error);
    try {
      await ptyResize(id, size.cols, size.rows);
    } catch (retryError) {
      console.warn("[XTermPane] ptyResize retry failed; PTY size may be out of sync", retryError);
    }
  }
}
