// The page's one road to the back end: a thin wrapper per command and the two terminal
// event subscriptions. Wrappers pass results and rejections through untouched; optional
// arguments go out as JSON null, never as a missing key.

import { ask, invoke, listen, message, onEventDone, open, openWithSystem, type UnlistenFn } from "./shell-api";
import { trimWhiteSpace } from "./logic/text";
import type {
  AppSettings,
  BundledCliStatus,
  ByokStatus,
  CorventisAuthStatus,
  CorventisHttpResponse,
  DirEntry,
  PtyExitEvent,
  PtyOutputEvent,
  PtySpawnOptions,
  SandboxCheckResult,
  TrevaluneUpdateInfo,
  WorkspaceDefinition,
  WriteWorkspaceFilePayload,
  WriteWorkspaceFileResult,
} from "./types/records";

type NoArgs = Record<string, never>;
type Text = string | null;

/** Every command the interface calls: its arguments as sent and its result. */
export interface Commands {
  pty_spawn: { args: { options: PtySpawnOptions }; result: string };
  pty_write: { args: { payload: { id: string; data: string } }; result: null };
  pty_resize: { args: { id: string; cols: number; rows: number }; result: null };
  pty_kill: { args: { id: string }; result: null };
  pty_ack: { args: { id: string; length: number }; result: null };
  workspace_list: { args: NoArgs; result: WorkspaceDefinition[] };
  workspace_save: { args: { workspace: WorkspaceDefinition }; result: WorkspaceDefinition };
  workspace_delete: { args: { id: string }; result: null };
  settings_get: { args: NoArgs; result: AppSettings };
  settings_save: { args: { settings: AppSettings }; result: AppSettings };
  detect_corventis_cli: { args: NoArgs; result: Text };
  get_bundled_cli_status: { args: NoArgs; result: BundledCliStatus };
  install_bundled_cli: { args: NoArgs; result: string };
  run_corventis_update: { args: { cliPath: Text }; result: string };
  run_ostrel_repo_command: {
    args: { action: string; rootPath: string; repositoryName: Text; visibility: Text; cliPath: Text };
    result: string;
  };
  launch_corventis_login: { args: { cliPath: Text }; result: string };
  corventis_login: { args: { cliPath: Text; email: string; password: string }; result: string };
  corventis_logout: { args: { cliPath: Text }; result: string };
  default_shell: { args: NoArgs; result: string };
  platform: { args: NoArgs; result: string };
  app_version: { args: NoArgs; result: string };
  check_trevalune_update: { args: NoArgs; result: TrevaluneUpdateInfo };
  download_trevalune_update: { args: { url: string; sha256: string; signatureUrl: string }; result: string };
  install_trevalune_update: { args: { path: string }; result: null };
  export_diagnostics: { args: NoArgs; result: string };
  list_directory: { args: { path: string; limit: number | null }; result: DirEntry[] };
  path_exists: { args: { path: string }; result: boolean };
  is_valid_project_root: { args: { path: string }; result: boolean };
  read_workspace_file: { args: { workspaceRoot: string; relativePath: string }; result: string };
  delete_workspace_file: { args: { workspaceRoot: string; relativePath: string }; result: boolean };
  write_workspace_file: {
    args: { payload: { workspaceRoot: string; relativePath: string; content: string; mergeMode: string } };
    result: WriteWorkspaceFileResult;
  };
  run_workspace_stabilize_sandbox_cmd: { args: { rootPath: string }; result: SandboxCheckResult };
  package_start_command: { args: { rootPath: string }; result: Text };
  corventis_auth_status: { args: { verify: boolean }; result: CorventisAuthStatus };
  corventis_auth_token: { args: NoArgs; result: Text };
  corventis_http_proxy: { args: { method: string; url: string; token: Text; body: Text }; result: CorventisHttpResponse };
  get_byok_status: { args: NoArgs; result: ByokStatus };
  set_byok_config: {
    args: { apiKey: Text; baseUrl: string; model: string; clearApiKey: boolean };
    result: ByokStatus;
  };
}

export type CommandName = keyof Commands;

function call<C extends CommandName>(command: C, args: Commands[C]["args"]): Promise<Commands[C]["result"]> {
  return invoke<Commands[C]["result"]>(command, args);
}

const none: NoArgs = {};

/** An absent or empty text goes out as null. */
const textOrNull = (value: string | null | undefined): Text => (value ? value : null);

export const ptySpawn = (options: PtySpawnOptions) => call("pty_spawn", { options });
export const ptyWrite = (id: string, data: string) => call("pty_write", { payload: { id, data } });
export const ptyResize = (id: string, cols: number, rows: number) => call("pty_resize", { id, cols, rows });
export const ptyKill = (id: string) => call("pty_kill", { id });

export const workspaceList = () => call("workspace_list", none);
export const workspaceSave = (workspace: WorkspaceDefinition) => call("workspace_save", { workspace });
export const workspaceDelete = (id: string) => call("workspace_delete", { id });
export const settingsGet = () => call("settings_get", none);
export const settingsSave = (settings: AppSettings) => call("settings_save", { settings });

export const detectCorventisCli = () => call("detect_corventis_cli", none);
export const getBundledCliStatus = () => call("get_bundled_cli_status", none);
export const installBundledCli = () => call("install_bundled_cli", none);
export const runCorventisUpdate = (cliPath?: string | null) =>
  call("run_corventis_update", { cliPath: textOrNull(cliPath) });

export interface OstrelRepoRequest {
  action: string;
  rootPath: string;
  repositoryName?: string | null;
  visibility?: string | null;
  cliPath?: string | null;
}

export const runOstrelRepoCommand = (request: OstrelRepoRequest) =>
  call("run_ostrel_repo_command", {
    action: request.action,
    rootPath: request.rootPath,
    repositoryName: textOrNull(request.repositoryName),
    visibility: textOrNull(request.visibility),
    cliPath: textOrNull(request.cliPath),
  });

export const launchCorventisLogin = (cliPath?: string | null) =>
  call("launch_corventis_login", { cliPath: textOrNull(cliPath) });
export const corventisLogin = (cliPath: string | null | undefined, email: string, password: string) =>
  call("corventis_login", { cliPath: textOrNull(cliPath), email, password });
export const corventisLogout = (cliPath?: string | null) =>
  call("corventis_logout", { cliPath: textOrNull(cliPath) });

export const defaultShell = () => call("default_shell", none);
export const platform = () => call("platform", none);
export const appVersion = () => call("app_version", none);

export const checkTrevaluneUpdate = () => call("check_trevalune_update", none);
export const downloadTrevaluneUpdate = (url: string, sha256: string, signatureUrl: string) =>
  call("download_trevalune_update", { url, sha256, signatureUrl });
export const installTrevaluneUpdate = (path: string) => call("install_trevalune_update", { path });
export const exportDiagnostics = () => call("export_diagnostics", none);

export const listDirectory = (path: string, limit?: number | null) =>
  call("list_directory", { path, limit: limit ?? null });
export const pathExists = (path: string) => call("path_exists", { path });
export const isValidProjectRoot = (path: string) => call("is_valid_project_root", { path });
export const readWorkspaceFile = (workspaceRoot: string, relativePath: string) =>
  call("read_workspace_file", { workspaceRoot, relativePath });
export const deleteWorkspaceFile = (workspaceRoot: string, relativePath: string) =>
  call("delete_workspace_file", { workspaceRoot, relativePath });
export const writeWorkspaceFile = (payload: WriteWorkspaceFilePayload) =>
  call("write_workspace_file", {
    payload: {
      workspaceRoot: payload.workspaceRoot,
      relativePath: payload.relativePath,
      content: payload.content,
      mergeMode: payload.mergeMode ?? "overwrite",
    },
  });
export const runWorkspaceStabilizeSandboxCmd = (rootPath: string) =>
  call("run_workspace_stabilize_sandbox_cmd", { rootPath });
export const packageStartCommand = (rootPath: string) => call("package_start_command", { rootPath });

export const corventisAuthStatus = (verify?: boolean) => call("corventis_auth_status", { verify: verify ?? true });
export const corventisAuthToken = () => call("corventis_auth_token", none);

/** `token` and `body` go out as null when absent; an empty text is sent as it is. */
export const corventisHttpProxy = (method: string, url: string, token?: string | null, body?: string | null) =>
  call("corventis_http_proxy", { method, url, token: token ?? null, body: body ?? null });

export const getByokStatus = () => call("get_byok_status", none);

export interface ByokConfigRequest {
  apiKey?: string | null;
  baseUrl: string;
  model: string;
  clearApiKey?: boolean;
}

export const setByokConfig = (request: ByokConfigRequest) =>
  call("set_byok_config", {
    apiKey: textOrNull(trimWhiteSpace(request.apiKey ?? "")),
    baseUrl: request.baseUrl,
    model: request.model,
    clearApiKey: request.clearApiKey ?? false,
  });

/** The native folder picker; the chosen folder, or null on cancel. */
export async function pickFolder(defaultPath?: string | null): Promise<string | null> {
  const choice = await open(defaultPath ? { directory: true, multiple: false, defaultPath } : { directory: true, multiple: false });
  return typeof choice === "string" ? choice : null;
}

/** The window's modal yes/no question; true only when the user says yes. */
export const askYesNo = (question: string): Promise<boolean> => ask(question);

/** The page's alert: a native message box that nobody waits for. */
export function showAlert(text: string): void {
  message(text).catch(() => undefined);
}

/** Hands a web or mail link to the system's opener; a refusal changes nothing and shows nothing. */
export function openExternal(target: string): void {
  openWithSystem(target).catch(() => undefined);
}

/** Every session's output; filtering by session id is the caller's business. A handler that
 * finishes with the text later (a widget parsing it) takes a hold and releases it when done. */
export const onPtyOutput = (handler: (event: PtyOutputEvent, hold: () => () => void) => void): Promise<UnlistenFn> =>
  listen<PtyOutputEvent>("pty-output", (event) => handler(event.payload, event.hold));

// The back end stops reading a session's terminal while too much of its output is still in the
// page; every output event that reached the page is given back once every handler is done with
// it. Given back together, per session, a few milliseconds after the first: a burst of deliveries
// costs one call, and the widget's parsing, not the acknowledgement, sets the pace.
const ACKNOWLEDGE_AFTER_MS = 4;
const unacknowledged = new Map<string, number>();
let acknowledgeTimer: ReturnType<typeof setTimeout> | undefined;

function acknowledgeOutput(event: PtyOutputEvent): void {
  unacknowledged.set(event.id, (unacknowledged.get(event.id) ?? 0) + event.data.length);
  acknowledgeTimer ??= setTimeout(() => {
    acknowledgeTimer = undefined;
    for (const [id, length] of unacknowledged) call("pty_ack", { id, length }).catch(() => undefined);
    unacknowledged.clear();
  }, ACKNOWLEDGE_AFTER_MS);
}

onEventDone("pty-output", (payload) => acknowledgeOutput(payload as PtyOutputEvent));

export const onPtyExit = (handler: (event: PtyExitEvent) => void): Promise<UnlistenFn> =>
  listen<PtyExitEvent>("pty-exit", (event) => handler(event.payload));
