// What a terminal pane needs of the page: the widget with its fit add-on, frames, fonts, a
// clock, size watching and the window's resize event. The browser version is the real one;
// tests hand the pane session a scripted one.

import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import type { GridSize } from "../../logic/terminalSize";
import { terminalWidgetOptions } from "./widgetOptions";

/** The part of the terminal widget a pane uses. */
export interface TerminalWidget {
  readonly cols: number;
  readonly rows: number;
  resize(cols: number, rows: number): void;
  /** `parsed` runs once the widget has parsed `data`. */
  write(data: string, parsed?: () => void): void;
  /** Empties the screen and the scrollback. */
  clear(): void;
  onData(listener: (data: string) => void): { dispose(): void };
  dispose(): void;
}

export interface OpenedWidget {
  widget: TerminalWidget;
  /** The grid the container fits, without resizing the widget; none before the widget can tell.
   * The caller makes sure the container has a size. */
  proposeSize(): GridSize | undefined;
}

export interface PaneEnvironment {
  /** Creates the widget with the fit add-on loaded and opens it in the container. */
  openWidget(container: HTMLElement): OpenedWidget;
  fontsReady(): Promise<unknown>;
  nextFrame(): Promise<void>;
  /** Runs `run` at the next animation frame, or after a short while when frames stop coming (a
   * hidden window), so output never waits for the window to be shown; returns the cancel. */
  afterFrame(run: () => void): () => void;
  /** Milliseconds on a monotonic clock. */
  now(): number;
  /** Reports once when installed and on every size change; returns the removal. */
  watchSize(element: HTMLElement, onReport: () => void): () => void;
  /** Listens to the window's "resize" event; returns the removal. */
  onWindowResize(listener: () => void): () => void;
  containerSize(element: HTMLElement): { width: number; height: number };
}

// A window that is hidden gets no animation frames; its panes still take output this often.
const FRAMELESS_WRITE_MS = 100;

export const browserPaneEnvironment: PaneEnvironment = {
  openWidget(container) {
    const terminal = new Terminal(terminalWidgetOptions);
    const fitAddon = new FitAddon();
    try {
      terminal.loadAddon(fitAddon);
      terminal.open(container);
    } catch (error) {
      terminal.dispose();
      throw error;
    }
    return {
      widget: terminal,
      proposeSize() {
        const proposed = fitAddon.proposeDimensions();
        return proposed && Number.isFinite(proposed.cols) && Number.isFinite(proposed.rows) ? proposed : undefined;
      },
    };
  },
  fontsReady: () => document.fonts?.ready ?? Promise.resolve(),
  nextFrame: () => new Promise((resolve) => requestAnimationFrame(() => resolve())),
  afterFrame(run) {
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const cancel = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
    const once = () => {
      cancel();
      run();
    };
    frame = requestAnimationFrame(once);
    timer = setTimeout(once, FRAMELESS_WRITE_MS);
    return cancel;
  },
  now: () => performance.now(),
  watchSize(element, onReport) {
    const observer = new ResizeObserver(() => onReport());
    observer.observe(element);
    return () => observer.disconnect();
  },
  onWindowResize(listener) {
    window.addEventListener("resize", listener);
    return () => window.removeEventListener("resize", listener);
  },
  containerSize: (element) => ({ width: element.clientWidth, height: element.clientHeight }),
};
