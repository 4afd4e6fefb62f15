// Which folder a workspace and its panes run in, and whether a typed path may become one.

import type { PaneDefinition, WorkspaceDefinition } from "../types/records";
import { trimWhiteSpace } from "./text";

/** An absent path, the empty text, blanks only and "." all mean "no project folder yet". */
export function isBlankRoot(path: string | null | undefined): boolean {
  const trimmed = trimWhiteSpace(path ?? "");
  return trimmed === "" || trimmed === ".";
}

/**
 * A blank root is refused without asking; otherwise the back end's project-root test decides, and a
 * test that fails counts as a refusal.
 */
export async function isUsableProjectRoot(
  path: string | null | undefined,
  isValidProjectRoot: (path: string) => Promise<boolean>,
): Promise<boolean> {
  if (isBlankRoot(path)) return false;
  try {
    return (await isValidProjectRoot(trimWhiteSpace(path ?? ""))) === true;
  } catch {
    return false;
  }
}

/** A pane runs in its own folder unless that is blank; then in the workspace's root. */
export function paneWorkingDirectory(pane: Pick<PaneDefinition, "cwd">, workspace: Pick<WorkspaceDefinition, "rootPath">): string {
  return isBlankRoot(pane.cwd) ? trimWhiteSpace(workspace.rootPath) : trimWhiteSpace(pane.cwd);
}
