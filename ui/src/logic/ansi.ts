// Colour and style sequences in a program's output ("ESC [ … m"), which plain text shows as noise.

import { trimWhiteSpace } from "./text";

const COLOUR_SEQUENCE = /\u001b\[[0-9;]*m/g;

/** The text without colour sequences, trimmed at both ends. */
export function stripAnsi(text: string): string {
  return trimWhiteSpace(text.replace(COLOUR_SEQUENCE, ""));
}
