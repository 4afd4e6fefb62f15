// How a pane's widget takes the size of its container: fits that never leave it below the
// smallest grid, a fit checked across a frame, the wait for a size that has settled, and the
// session's resize with one retry.

import { ptyResize } from "../../bridge";
import {
  FALLBACK_SIZE,
  StableSizeWatch,
  gridForBox,
  sameSize,
  settledAcrossFrame,
  type BoxSize,
  type GridSize,
} from "../../logic/terminalSize";
import type { PaneEnvironment, TerminalWidget } from "./paneEnvironment";

export class PaneSizing {
  constructor(
    private readonly environment: PaneEnvironment,
    private readonly container: HTMLElement,
    private readonly widget: TerminalWidget,
    private readonly proposeSize: () => GridSize | undefined,
    /** Once true, waits end early and nothing more is measured. */
    private readonly stopped: () => boolean,
  ) {}

  size(): GridSize {
    return { cols: this.widget.cols, rows: this.widget.rows };
  }

  /** Fits the widget to its box, never below the smallest grid (see `gridForBox`). The widget is
   * resized once, to the final grid: every resize reflows its whole scrollback. */
  fitWithMinimum(fallback: GridSize): GridSize {
    return this.fitBox(this.environment.containerSize(this.container), fallback);
  }

  async fitAcrossFrame(last: GridSize): Promise<GridSize> {
    const first = this.fitWithMinimum(last);
    await this.environment.nextFrame();
    if (this.stopped()) return first;
    const second = this.fitWithMinimum(last);
    const settled = settledAcrossFrame(first, second, last);
    this.resizeWidget(settled);
    return settled;
  }

  /** Returns once the container and the grid have stayed the same for `stableMs`, or after
   * `limitMs`, with the widget fitted as `fitWithMinimum` does with 80 × 24 as the fallback. */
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
      const box = environment.containerSize(this.container);
      const size = this.fitBox(box, this.size());
      if (watch.observe({ ...box, ...size }, environment.now())) break;
    }
    if (this.stopped()) return;
    this.fitWithMinimum(FALLBACK_SIZE);
  }

  private fitBox(box: BoxSize, fallback: GridSize): GridSize {
    // An empty box (a hidden pane) proposes a 2 × 1 grid: it is not asked.
    const proposed = box.width > 0 && box.height > 0 ? this.proposeSize() : undefined;
    const size = gridForBox(box, proposed ?? this.size(), fallback);
    this.resizeWidget(size);
    return size;
  }

  private resizeWidget(size: GridSize): void {
    if (!sameSize(size, this.size())) this.widget.resize(size.cols, size.rows);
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
