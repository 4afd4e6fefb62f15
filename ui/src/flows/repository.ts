// The active workspace and the repository service (Ostrel), through the CLI.

import { runOstrelRepoCommand } from "../bridge";
import { stripAnsi } from "../logic/ansi";
import { trimWhiteSpace } from "../logic/text";
import { useAppStore } from "../store";
import type { WorkspaceDefinition } from "../types/records";

export type RepositoryAction = "list" | "status" | "pull" | "push";

export interface RepositoryRequest {
  action: RepositoryAction;
  workspace: Pick<WorkspaceDefinition, "name" | "rootPath">;
  repositoryName: string;
  visibility: string;
}

/** Why the action cannot start, before anything is asked; null when it can. */
export function repositoryRefusal({ action, repositoryName }: RepositoryRequest): string | null {
  if (!useAppStore.getState().auth.authenticated) return "A valid Corventis login is required for Ostrel repository operations.";
  if (action === "pull" && trimWhiteSpace(repositoryName) === "") return "Enter a Ostrel repository name before pulling.";
  return null;
}

/** The question a push asks first: it uploads the project's readable files. */
export const pushQuestion = ({ workspace, visibility }: RepositoryRequest) =>
  `Push “${workspace.name}” to Corventis Ostrel as ${visibility}?\n\nThis uploads readable project files from ${workspace.rootPath}.`;

/** Runs the action with the user's own CLI path, if any; the CLI's output without colours. */
export async function runRepositoryAction(request: RepositoryRequest, show: (text: string) => void): Promise<string> {
  const { action, workspace, visibility } = request;
  show(`${action === "push" ? "Uploading" : "Running"} Ostrel repository ${action}…`);
  const text = await runOstrelRepoCommand({
    action,
    rootPath: workspace.rootPath,
    repositoryName: trimWhiteSpace(request.repositoryName) || null,
    visibility: action === "push" ? visibility : null,
    cliPath: useAppStore.getState().settings.corventisCliPath || null,
  });
  return stripAnsi(text) || `${action} completed.`;
}
