// The five workspace presets and the factory that turns one into a complete workspace
// record, ready for the back end to store as it is.

import type { LayoutDefinition, PaneDefinition, PaneRole, WorkspaceDefinition } from "../types/records";

export interface WorkspacePresetOptions {
  v4Provider?: string;
}

export interface WorkspacePreset {
  id: string;
  name: string;
  description: string;
  build(name: string, rootPath: string, options?: WorkspacePresetOptions): WorkspaceDefinition;
}

/** The providers the sidebar offers for the V4 agent. */
export const v4Providers = ["cloud", "v3_local", "byok"] as const;
export type V4Provider = (typeof v4Providers)[number];

const MAIN_AGENT_COMMAND = "corventis agent";
const DEV_COMMAND = "npm run dev";

export function createPane(
  role: PaneRole,
  title: string,
  cwd: string,
  startupCommand: string | undefined,
  isMain: boolean,
  sizeWeight: number,
): PaneDefinition {
  const pane: PaneDefinition = { id: crypto.randomUUID(), title, cwd, role, isMain, sizeWeight };
  // A pane that types nothing goes out without the key; the back end stores null.
  if (startupCommand !== undefined) pane.startupCommand = startupCommand;
  return pane;
}

export function createWorkspace(
  presetId: string,
  name: string,
  rootPath: string,
  panes: PaneDefinition[],
  direction = "horizontal",
): WorkspaceDefinition {
  const layout: LayoutDefinition = { direction, panes };
  return {
    id: crypto.randomUUID(),
    name,
    rootPath,
    preset: presetId,
    layout,
    corventis: { debugMode: false, autoApprove: false, autoSave: true },
    updatedAt: String(Date.now()),
  };
}

/** The provider goes into a command line, so only a known name gets there; anything else is "cloud". */
function knownV4Provider(value: string | undefined): V4Provider {
  return (v4Providers as readonly string[]).includes(value ?? "") ? (value as V4Provider) : "cloud";
}

/** A preset's pane before it has an id and a folder: role, title, startup line, size weight. */
type PaneTemplate = [role: PaneRole, title: string, startupCommand: string | undefined, sizeWeight: number];

function preset(
  id: string,
  name: string,
  description: string,
  panes: (options: WorkspacePresetOptions) => PaneTemplate[],
): WorkspacePreset {
  return {
    id,
    name,
    description,
    build(workspaceName, rootPath, options = {}) {
      const built = panes(options).map(([role, title, command, weight], index) =>
        createPane(role, title, rootPath, command, index === 0, weight),
      );
      return createWorkspace(id, workspaceName, rootPath, built);
    },
  };
}

export const workspacePresets: readonly WorkspacePreset[] = [
  preset("agentSolo", "V3 Agent Solo", "Single V3 main agent terminal for focused analysis.", () => [
    ["mainAgent", "V3 Main Agent", MAIN_AGENT_COMMAND, 1],
  ]),
  preset("agentDev", "V3 Agent + Dev", "V3 main agent with a dev server pane (recommended for games).", () => [
    ["mainAgent", "V3 Main Agent", MAIN_AGENT_COMMAND, 0.62],
    ["dev", "Dev Server", DEV_COMMAND, 0.38],
  ]),
  preset("fullStack", "V3 Full Stack", "V3 agent, dev server, and git shell in one layout.", () => [
    ["mainAgent", "V3 Main Agent", MAIN_AGENT_COMMAND, 0.5],
    ["dev", "Dev Server", DEV_COMMAND, 0.25],
    ["git", "Git / Shell", undefined, 0.25],
  ]),
  preset("analysis", "V3 Deep Analysis", "V3 agent-focused layout with report panel for architecture reviews.", () => [
    ["mainAgent", "V3 Main Agent", MAIN_AGENT_COMMAND, 0.7],
    ["shell", "Support Shell", undefined, 0.3],
  ]),
  preset(
    "v4Operating",
    "V4 Operating Agent",
    "Single-pane layout that launches the V4 operating agent (separate DeerFlow-based runtime).",
    (options) => [
      [
        "mainAgent",
        "V4 Operating Agent",
        `corventis v4 --non-interactive --provider ${knownV4Provider(options.v4Provider)}`,
        1,
      ],
    ],
  ),
];

/** The preset with that id; an unknown id gets "agentDev", which is then what the workspace records. */
export function presetById(id: string): WorkspacePreset {
  return workspacePresets.find((candidate) => candidate.id === id) ?? workspacePresets[1];
}

export function buildWorkspaceFromPreset(
  presetId: string,
  name: string,
  rootPath: string,
  options?: WorkspacePresetOptions,
): WorkspaceDefinition {
  return presetById(presetId).build(name, rootPath, options);
}
