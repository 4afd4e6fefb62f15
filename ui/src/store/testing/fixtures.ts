// Small records and a stand-in back end with the commands that are live in this build
// (workspaces, settings, version); every other command answers "Command … not found".

import type { AppSettings, CorventisAuthStatus, WorkspaceDefinition } from "../../types/records";
import type { KivRunContext } from "../../kiv/types";
import type { Args, FakeShell } from "./fakeShell";

export function workspaceRecord(id: string, rootPath = `/projects/${id}`): WorkspaceDefinition {
  return {
    id,
    name: `Workspace ${id}`,
    rootPath,
    preset: "agentDev",
    layout: {
      direction: "horizontal",
      panes: [
        { id: `${id}-main`, title: "V3 Main Agent", cwd: rootPath, role: "mainAgent", startupCommand: "corventis agent", isMain: true, sizeWeight: 0.62 },
        { id: `${id}-dev`, title: "Dev Server", cwd: rootPath, role: "dev", startupCommand: "npm run dev", isMain: false, sizeWeight: 0.38 },
      ],
    },
    corventis: { debugMode: false, autoApprove: false, autoSave: true, cliPath: null },
    updatedAt: "1700000000000",
  };
}

/** `settings_get` as the back end answers it: all ten keys, absent options as null. */
export function storedSettings(overrides: Partial<AppSettings> = {}): AppSettings {
  return {
    theme: "corventis-dark",
    defaultShell: null,
    corventisCliPath: null,
    showReportPanel: true,
    lastWorkspaceId: null,
    veltraneUrl: "https://veltrane.example",
    templateUrl: "https://account.example/api/template-service",
    comfortPromptEnabled: true,
    kivAutoRoute: true,
    toolsTab: "report",
    ...overrides,
  };
}

export function authStatus(overrides: Partial<CorventisAuthStatus> = {}): CorventisAuthStatus {
  return {
    cliInstalled: true,
    hasToken: true,
    authenticated: true,
    email: "ada@example.com",
    userId: "u1",
    plan: "pro",
    apiUrl: "https://account.example",
    modelsApiUrl: "https://models.example",
    message: "Logged in as ada@example.com",
    ...overrides,
  };
}

export interface LiveBackend {
  workspaces: WorkspaceDefinition[];
  settings: AppSettings;
  clock: number;
}

export function answerLiveCommands(
  shell: FakeShell,
  initial: { workspaces?: WorkspaceDefinition[]; settings?: AppSettings } = {},
): LiveBackend {
  const backend: LiveBackend = {
    workspaces: initial.workspaces ?? [],
    settings: initial.settings ?? storedSettings(),
    clock: 1_800_000_000_000,
  };
  shell
    .answer("app_version", "1.3.28")
    .answer("workspace_list", () => structuredClone(backend.workspaces))
    .answer("workspace_save", ({ workspace }: Args) => {
      const saved = { ...(workspace as WorkspaceDefinition), updatedAt: String(++backend.clock) };
      const index = backend.workspaces.findIndex((entry) => entry.id === saved.id);
      backend.workspaces = index < 0 ? [...backend.workspaces, saved] : backend.workspaces.map((entry, at) => (at === index ? saved : entry));
      return structuredClone(saved);
    })
    .answer("workspace_delete", ({ id }: Args) => {
      if (!backend.workspaces.some((entry) => entry.id === id)) throw `Workspace not found: ${id}`;
      backend.workspaces = backend.workspaces.filter((entry) => entry.id !== id);
      return null;
    })
    .answer("settings_get", () => structuredClone(backend.settings))
    .answer("settings_save", ({ settings }: Args) => {
      backend.settings = settings as AppSettings;
      return settings;
    });
  return backend;
}

/** A successful proxy answer carrying `body` as JSON (a text as it is). */
export const okReply = (body: unknown) => ({ ok: true, status: 200, body: typeof body === "string" ? body : JSON.stringify(body) });

/** A KIV run on the fake project's root, signed out unless the test says otherwise. */
export function kivRunContext(overrides: Partial<KivRunContext> = {}): KivRunContext {
  return {
    veltraneUrl: "https://veltrane.example",
    templateUrl: "https://templates.example",
    token: null,
    workspaceRoot: "/projects/site",
    userPrompt: "Build a simple landing page for my bakery",
    ...overrides,
  };
}
