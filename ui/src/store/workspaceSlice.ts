// The stored workspaces and which one is active. Switching, deleting and re-rooting
// the active workspace restart its terminals (`terminalEpoch`); a failed save or
// delete goes to the caller and changes nothing. Also the two questions the sidebar
// asks of a project folder: may it become a root, and what lies at its top level.

import { isValidProjectRoot, listDirectory, workspaceDelete, workspaceSave } from "../bridge";
import { initialAgentRun } from "../logic/agentRun";
import { buildWorkspaceFromPreset, type WorkspacePresetOptions } from "../logic/presets";
import { isUsableProjectRoot } from "../logic/roots";
import { trimWhiteSpace } from "../logic/text";
import type { CorventisSettings, DirEntry, WorkspaceDefinition } from "../types/records";
import { sessionsCleared, terminalsRestarted } from "./sessionSlice";
import { overlaySettings, storeSettings } from "./settingsSlice";
import type { AppStore, SliceCreator } from "./types";

export interface WorkspaceSlice {
  workspaces: WorkspaceDefinition[];
  activeWorkspaceId: string | null;

  selectWorkspace(id: string): Promise<void>;
  deleteWorkspace(id: string): Promise<void>;
  addWorkspace(name: string, rootPath: string, presetId: string, options?: WorkspacePresetOptions): Promise<void>;
  setWorkspaceRootPath(path: string): Promise<boolean>;
  saveActiveWorkspaceSettings(flags: Partial<CorventisSettings>): Promise<void>;
  /** False for a blank path (without asking), a refused one, or a check that fails. */
  checkProjectRoot(path: string): Promise<boolean>;
  /** The folder's top level, at most `PROJECT_LISTING_LIMIT` entries in the back end's order. */
  listProjectFiles(rootPath: string): Promise<DirEntry[]>;
}

export const PROJECT_LISTING_LIMIT = 120;

export function selectActiveWorkspace(state: Pick<AppStore, "workspaces" | "activeWorkspaceId">) {
  return state.workspaces.find((workspace) => workspace.id === state.activeWorkspaceId) ?? null;
}

/** The list with the entry of the record's id replaced; the same list when there is none. */
function replaceById(workspaces: WorkspaceDefinition[], record: WorkspaceDefinition): WorkspaceDefinition[] {
  if (!workspaces.some((workspace) => workspace.id === record.id)) return workspaces;
  return workspaces.map((workspace) => (workspace.id === record.id ? record : workspace));
}

const nowText = () => String(Date.now());

export const createWorkspaceSlice: SliceCreator<WorkspaceSlice> = (set, get) => ({
  workspaces: [],
  activeWorkspaceId: null,

  selectWorkspace: async (id) => {
    const state = get();
    // Also for the workspace already active: its terminals restart.
    const settings = { ...state.settings, lastWorkspaceId: id };
    set({
      activeWorkspaceId: id,
      ...sessionsCleared(),
      agentRun: initialAgentRun,
      ...terminalsRestarted(state),
      settings,
    });
    await storeSettings(settings);
  },

  deleteWorkspace: async (id) => {
    await workspaceDelete(id);
    const state = get();
    const remaining = state.workspaces.filter((workspace) => workspace.id !== id);
    const wasActive = state.activeWorkspaceId === id;
    const next = wasActive ? (remaining[0]?.id ?? null) : state.activeWorkspaceId;
    const settings = overlaySettings(state.settings, { lastWorkspaceId: next ?? undefined });
    set({
      workspaces: remaining,
      activeWorkspaceId: next,
      settings,
      ...(wasActive
        ? { ...sessionsCleared(), agentRun: initialAgentRun, ...terminalsRestarted(state) }
        : {}),
    });
    await storeSettings(settings);
  },

  addWorkspace: async (name, rootPath, presetId, options) => {
    const saved = await workspaceSave(buildWorkspaceFromPreset(presetId, name, rootPath, options));
    set((state) => ({
      workspaces: [...state.workspaces.filter((workspace) => workspace.id !== saved.id), saved],
      activeWorkspaceId: saved.id,
      ...sessionsCleared(),
      agentRun: initialAgentRun,
    }));
    await get().selectWorkspace(saved.id);
  },

  setWorkspaceRootPath: async (path) => {
    const active = selectActiveWorkspace(get());
    if (active === null) return false;
    const root = trimWhiteSpace(path);
    const copy: WorkspaceDefinition = {
      ...active,
      rootPath: root,
      layout: { ...active.layout, panes: active.layout.panes.map((pane) => ({ ...pane, cwd: root })) },
      updatedAt: nowText(),
    };
    const saved = await workspaceSave(copy);
    // The agent's run record survives a new root; its terminals and sub-agents do not.
    set((state) => ({
      workspaces: replaceById(state.workspaces, saved),
      ...sessionsCleared(),
      ...terminalsRestarted(state),
    }));
    return true;
  },

  saveActiveWorkspaceSettings: async (flags) => {
    const active = selectActiveWorkspace(get());
    if (active === null) return;
    const copy: WorkspaceDefinition = {
      ...active,
      corventis: { ...active.corventis, ...flags },
      updatedAt: nowText(),
    };
    const saved = await workspaceSave(copy);
    // The new `updatedAt` alone restarts the workspace's panes.
    set((state) => ({ workspaces: replaceById(state.workspaces, saved) }));
  },

  checkProjectRoot: (path) => isUsableProjectRoot(path, isValidProjectRoot),

  listProjectFiles: (rootPath) => listDirectory(rootPath, PROJECT_LISTING_LIMIT),
});
