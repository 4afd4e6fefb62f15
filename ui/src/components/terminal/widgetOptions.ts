// The look of every terminal pane. Bright colours and every other option stay xterm's defaults.

import type { ITerminalOptions } from "@xterm/xterm";

export const terminalWidgetOptions: ITerminalOptions = {
  cursorBlink: true,
  fontFamily: '"Cascadia Code", "JetBrains Mono", Consolas, monospace',
  fontSize: 13,
  scrollback: 10_000,
  theme: {
    background: "#0d1117",
    foreground: "#e6edf3",
    cursor: "#58a6ff",
    selectionBackground: "#264f78",
    black: "#484f58",
    red: "#ff7b72",
    green: "#3fb950",
    yellow: "#d29922",
    blue: "#58a6ff",
    magenta: "#bc8cff",
    cyan: "#39c5cf",
    white: "#e6edf3",
  },
};
