import { afterEach, describe, expect, it, vi } from "vitest";
import * as bridge from "./bridge";
import { fakeShell } from "./store/testing/fakeShell";

vi.mock("./shell-api", async () => (await import("./store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

const workspace = {
  id: "w1",
  name: "W",
  rootPath: "/w",
  layout: { direction: "horizontal", panes: [] },
  corventis: { debugMode: false, autoApprove: false, autoSave: true },
  updatedAt: "1",
};

describe("command bridge", () => {
  // Keys in the order sent, as they cross the wire: an optional value is null, never missing.
  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    ["pty_spawn", () => bridge.ptySpawn({ cwd: "/w", shell: "/bin/bash", cols: 80, rows: 24, env: {} }), "pty_spawn", { options: { cwd: "/w", shell: "/bin/bash", cols: 80, rows: 24, env: {} } }],
    ["pty_write", () => bridge.ptyWrite("p1", "ls\r"), "pty_write", { payload: { id: "p1", data: "ls\r" } }],
    ["pty_resize", () => bridge.ptyResize("p1", 100, 30), "pty_resize", { id: "p1", cols: 100, rows: 30 }],
    ["pty_kill", () => bridge.ptyKill("p1"), "pty_kill", { id: "p1" }],
    ["workspace_list", () => bridge.workspaceList(), "workspace_list", {}],
    ["workspace_save", () => bridge.workspaceSave(workspace), "workspace_save", { workspace }],
    ["workspace_delete", () => bridge.workspaceDelete("w1"), "workspace_delete", { id: "w1" }],
    ["settings_get", () => bridge.settingsGet(), "settings_get", {}],
    ["run_corventis_update without a path", () => bridge.runCorventisUpdate(), "run_corventis_update", { cliPath: null }],
    ["run_corventis_update with an empty path", () => bridge.runCorventisUpdate(""), "run_corventis_update", { cliPath: null }],
    ["launch_corventis_login", () => bridge.launchCorventisLogin("/bin/corventis"), "launch_corventis_login", { cliPath: "/bin/corventis" }],
    ["corventis_login", () => bridge.corventisLogin(undefined, "a@b.c", "pw"), "corventis_login", { cliPath: null, email: "a@b.c", password: "pw" }],
    ["corventis_logout", () => bridge.corventisLogout(null), "corventis_logout", { cliPath: null }],
    ["run_ostrel_repo_command", () => bridge.runOstrelRepoCommand({ action: "push", rootPath: "/w", repositoryName: "", cliPath: "/c" }), "run_ostrel_repo_command", { action: "push", rootPath: "/w", repositoryName: null, visibility: null, cliPath: "/c" }],
    ["download_trevalune_update", () => bridge.downloadTrevaluneUpdate("https://r/x", "ab", "https://r/x.sig"), "download_trevalune_update", { url: "https://r/x", sha256: "ab", signatureUrl: "https://r/x.sig" }],
    ["install_trevalune_update", () => bridge.installTrevaluneUpdate("/u/x"), "install_trevalune_update", { path: "/u/x" }],
    ["list_directory without a limit", () => bridge.listDirectory("/w"), "list_directory", { path: "/w", limit: null }],
    ["list_directory with a limit", () => bridge.listDirectory("/w", 50), "list_directory", { path: "/w", limit: 50 }],
    ["write_workspace_file without a mode", () => bridge.writeWorkspaceFile({ workspaceRoot: "/w", relativePath: "a.txt", content: "x" }), "write_workspace_file", { payload: { workspaceRoot: "/w", relativePath: "a.txt", content: "x", mergeMode: "overwrite" } }],
    ["write_workspace_file with a mode", () => bridge.writeWorkspaceFile({ workspaceRoot: "/w", relativePath: "i.html", content: "x", mergeMode: "merge_html_body" }), "write_workspace_file", { payload: { workspaceRoot: "/w", relativePath: "i.html", content: "x", mergeMode: "merge_html_body" } }],
    ["corventis_auth_status by default", () => bridge.corventisAuthStatus(), "corventis_auth_status", { verify: true }],
    ["corventis_auth_status unverified", () => bridge.corventisAuthStatus(false), "corventis_auth_status", { verify: false }],
    ["corventis_http_proxy without token and body", () => bridge.corventisHttpProxy("GET", "https://x/y"), "corventis_http_proxy", { method: "GET", url: "https://x/y", token: null, body: null }],
    ["corventis_http_proxy with empty token and body", () => bridge.corventisHttpProxy("POST", "https://x/y", "", ""), "corventis_http_proxy", { method: "POST", url: "https://x/y", token: "", body: "" }],
    ["set_byok_config with a blank key", () => bridge.setByokConfig({ apiKey: "   ", baseUrl: "https://b", model: "m" }), "set_byok_config", { apiKey: null, baseUrl: "https://b", model: "m", clearApiKey: false }],
    ["set_byok_config with a key", () => bridge.setByokConfig({ apiKey: " sk-1 \n", baseUrl: "", model: "", clearApiKey: true }), "set_byok_config", { apiKey: "sk-1", baseUrl: "", model: "", clearApiKey: true }],
  ])("%s", async (_, send, command, args) => {
    fakeShell.answer(command, null);
    await send();
    expect(fakeShell.calls).toHaveLength(1);
    expect(fakeShell.calls[0].command).toBe(command);
    expect(fakeShell.calls[0].args).toEqual(args);
    expect(Object.keys(fakeShell.calls[0].args)).toEqual(Object.keys(args));
  });

  it("passes results and rejections through untouched", async () => {
    fakeShell.answer("app_version", "1.3.28");
    await expect(bridge.appVersion()).resolves.toBe("1.3.28");
    await expect(bridge.detectCorventisCli()).rejects.toBe("Command detect_corventis_cli not found");
  });

  it.each([
    [undefined, { directory: true, multiple: false }, "/picked", "/picked"],
    ["", { directory: true, multiple: false }, null, null],
    ["/home/ada", { directory: true, multiple: false, defaultPath: "/home/ada" }, ["/a", "/b"], null],
  ])("pickFolder(%j) opens the folder dialog with %j", async (start, options, answer, result) => {
    fakeShell.answer("plugin:dialog|open", answer);
    await expect(bridge.pickFolder(start)).resolves.toBe(result);
    expect(fakeShell.calls).toEqual([{ command: "plugin:dialog|open", args: { options } }]);
  });

  it("hands every session's terminal events to the subscribers until they unsubscribe", async () => {
    const outputs: unknown[] = [];
    const exits: unknown[] = [];
    const stopOutput = await bridge.onPtyOutput((event) => outputs.push(event));
    await bridge.onPtyExit((event) => exits.push(event));
    fakeShell.emit("pty-output", { id: "a", data: "hi" });
    fakeShell.emit("pty-output", { id: "b", data: "yo" });
    fakeShell.emit("pty-error", "PTY read error (a): boom");
    fakeShell.emit("pty-exit", { id: "a", code: null });
    stopOutput();
    fakeShell.emit("pty-output", { id: "a", data: "late" });
    expect(outputs).toEqual([
      { id: "a", data: "hi" },
      { id: "b", data: "yo" },
    ]);
    expect(exits).toEqual([{ id: "a", code: null }]);
  });
});
