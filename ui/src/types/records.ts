// Records exchanged with the back end, in the shape it reads and writes them.

export type PaneRole = "mainAgent" | "dev" | "shell" | "git" | "logs" | "bridge" | "custom";

export interface PaneDefinition {
  id: string;
  title: string;
  cwd: string;
  role: PaneRole;
  /** Left out (or null) when the pane types nothing at start. */
  startupCommand?: string | null;
  isMain: boolean;
  sizeWeight: number;
}

export interface LayoutDefinition {
  direction: string;
  panes: PaneDefinition[];
}

export interface CorventisSettings {
  debugMode: boolean;
  autoApprove: boolean;
  autoSave: boolean;
  cliPath?: string | null;
}

export interface WorkspaceDefinition {
  id: string;
  name: string;
  rootPath: string;
  /** Absent means "agentDev". */
  preset?: string;
  layout: LayoutDefinition;
  corventis: CorventisSettings;
  /** Milliseconds since the Unix epoch, as decimal text. */
  updatedAt: string;
}

export interface AppSettings {
  theme: string;
  defaultShell?: string | null;
  corventisCliPath?: string | null;
  showReportPanel: boolean;
  lastWorkspaceId?: string | null;
  veltraneUrl: string;
  templateUrl: string;
  comfortPromptEnabled: boolean;
  kivAutoRoute: boolean;
  toolsTab: string;
}

export interface DirEntry {
  name: string;
  path: string;
  isDir: boolean;
}

export interface WriteWorkspaceFilePayload {
  workspaceRoot: string;
  relativePath: string;
  content: string;
  mergeMode?: string | null;
}

export interface WriteWorkspaceFileResult {
  path: string;
  written: boolean;
  merged: boolean;
  skipped: boolean;
}

export interface SandboxCheckResult {
  output: string;
  success: boolean;
}

export interface CorventisAuthStatus {
  cliInstalled: boolean;
  hasToken: boolean;
  authenticated: boolean;
  email?: string | null;
  userId?: string | null;
  plan?: string | null;
  apiUrl: string;
  modelsApiUrl: string;
  message: string;
}

export interface BundledCliStatus {
  version: string;
  available: boolean;
  installed: boolean;
  installedVersion: string | null;
  installedPath: string | null;
  current: boolean;
  packagePath: string | null;
}

export interface CorventisHttpResponse {
  ok: boolean;
  status: number;
  body: string;
}

export interface ByokStatus {
  hasApiKey: boolean;
  baseUrl: string;
  model: string;
  configPath: string;
}

export interface TrevaluneUpdateInfo {
  currentVersion: string;
  latestVersion: string;
  updateAvailable: boolean;
  notes: string;
  artifactKind: string | null;
  downloadUrl: string | null;
  sha256: string | null;
  signatureUrl: string | null;
}

export interface PtySpawnOptions {
  cwd?: string | null;
  shell?: string | null;
  cols: number;
  rows: number;
  env?: Record<string, string> | null;
  args?: string[] | null;
}

export interface PtyOutputEvent {
  id: string;
  data: string;
}

export interface PtyExitEvent {
  id: string;
  code: null;
}
