// Where an applied plan may write. The back end confines every file access to the project and
// refuses a path that leaves it; the page keeps one rule of its own, the back end's cleaning of a
// relative path, because a run records each file's prior state under the path it sends: two
// spellings of one file must share one record, or a rollback would restore the wrong state.

import { trimWhiteSpace } from "../logic/text";

/**
 * The relative path text a run sends and records: blanks trimmed, "\" read as "/", empty and "."
 * parts dropped. A path with ".." or without any part fails before anything is sent.
 */
export function normalizeRelativePath(path: string): string {
  const parts = trimWhiteSpace(path)
    .replaceAll("\\", "/")
    .split("/")
    .filter((part) => part !== "" && part !== ".");
  if (parts.length === 0 || parts.includes("..")) throw new Error("Invalid relative path");
  return parts.join("/");
}

/** A code step's file path that names no file at all: empty, or only "./". */
export const namesNoFile = (path: string): boolean => path === "" || path === "./" || path === ".\\";

/** A file name chosen by the template service stays one HTML file in the target folder. */
export function isSafePlanEntry(entry: unknown): boolean {
  if (typeof entry !== "string") return false;
  if (entry === "") return true;
  return !/[/\\\u0000-\u001f\u007f]/.test(entry) && !entry.startsWith(".") && /\.html?$/i.test(entry);
}

/**
 * A folder named from the root ("/" or a backslash) or from a drive ("C:"). The back end would
 * read it inside the project; the page refuses it with its own message, since the plan meant
 * somewhere else.
 */
export const isAbsoluteFolder = (folder: string): boolean => /^[/\\]|^[A-Za-z]:/.test(trimWhiteSpace(folder));
