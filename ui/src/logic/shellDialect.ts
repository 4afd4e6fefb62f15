// What the interface types into a terminal depends on the shell family the back end runs:
// cmd.exe on Windows, a POSIX shell everywhere else.

import { trimWhiteSpace } from "./text";

export interface ShellDialect {
  /** Ends a line typed into the shell (the Enter key). */
  lineEnd: string;
  /** The shell's own command that clears its screen. */
  clearCommand: string;
  /** One path as a single word of a command line, whatever characters it holds. */
  quotePath(path: string): string;
}

export const windowsDialect: ShellDialect = {
  lineEnd: "\r\n",
  clearCommand: "cls",
  quotePath: (path) => `"${path.replaceAll('"', '""')}"`,
};

// Inside single quotes a POSIX shell treats every character literally except the quote itself,
// which has to close the quoting, appear escaped, and reopen it.
export const posixDialect: ShellDialect = {
  lineEnd: "\r",
  clearCommand: "clear",
  quotePath: (path) => `'${path.replaceAll("'", "'\\''")}'`,
};

/** The answer of the `platform` command picks the dialect: "windows" is cmd.exe, the rest POSIX. */
export function shellDialectFor(platform: string): ShellDialect {
  return platform === "windows" ? windowsDialect : posixDialect;
}

const LEADING_CLI_WORD = /^corventis(?=\s|$)/i;

/**
 * A command that starts with the word "corventis" runs the given CLI instead, quoted as one word;
 * without a CLI path (or for any other command) the command stays as it is.
 */
export function substituteCliPath(command: string, cliPath: string | null | undefined, dialect: ShellDialect): string {
  const path = trimWhiteSpace(cliPath ?? "");
  if (path === "" || !LEADING_CLI_WORD.test(command)) return command;
  return command.replace(LEADING_CLI_WORD, () => dialect.quotePath(path));
}
