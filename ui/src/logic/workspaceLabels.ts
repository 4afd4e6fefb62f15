// Texts the workspace window derives from workspace records: pane titles and chips, the
// footer's summary, the split sizes, and a workspace name taken from a picked folder.

import type { PaneDefinition, PaneRole, WorkspaceDefinition } from "../types/records";

const MAIN_STAR = "★ ";
export const DEFAULT_WORKSPACE_NAME = "My Project";

const roleLabels: Partial<Record<PaneRole, string>> = {
  mainAgent: "Main Agent",
  dev: "Dev",
  shell: "Shell",
  git: "Git",
  logs: "Logs",
  bridge: "Bridge",
};

/** Any role without a label of its own (for example "custom") shows as itself. */
export function paneRoleLabel(role: string): string {
  return roleLabels[role as PaneRole] ?? role;
}

export function paneChipText(pane: Pick<PaneDefinition, "role" | "isMain">): string {
  return (pane.isMain ? MAIN_STAR : "") + paneRoleLabel(pane.role);
}

export function paneTitleText(pane: Pick<PaneDefinition, "title" | "isMain">): string {
  return (pane.isMain ? MAIN_STAR : "") + pane.title;
}

/** A split pane's preferred share of the grid. */
export function panePreferredSize(pane: Pick<PaneDefinition, "sizeWeight">): string {
  return `${Math.round(pane.sizeWeight * 100)}%`;
}

const SMALLEST_SPLIT_PANE_PX = 180;

/**
 * A split pane's smallest size along the split: 180 pixels while the grid has room for every
 * pane at that size, else an equal share of it, so that every pane stays within the grid
 * rather than the split view scrolling the last ones out of sight.
 */
export function smallestSplitPanePx(gridLength: number | null, paneCount: number): number {
  if (gridLength === null || paneCount <= 0) return SMALLEST_SPLIT_PANE_PX;
  return Math.min(SMALLEST_SPLIT_PANE_PX, Math.floor(gridLength / paneCount));
}

export function workspaceSummary(workspace: Pick<WorkspaceDefinition, "layout" | "preset">): string {
  return `${workspace.layout.panes.length} panes · ${workspace.preset ?? "agentDev"}`;
}

/**
 * Only a name the user has not touched follows the picked folder: its last path component,
 * back-slashes read as separators; a path without components keeps the default.
 */
export function nameForPickedFolder(currentName: string, pickedPath: string): string {
  if (currentName !== DEFAULT_WORKSPACE_NAME) return currentName;
  const parts = pickedPath.replaceAll("\\", "/").split("/").filter((part) => part !== "");
  return parts.at(-1) ?? DEFAULT_WORKSPACE_NAME;
}
