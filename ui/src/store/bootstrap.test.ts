import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultSettings, initialAuthStatus } from "../types/defaults";
import { createAppStore, startSessionCheck } from ".";
import { answerLiveCommands, authStatus, storedSettings, workspaceRecord } from "./testing/fixtures";
import { deferred, fakeShell } from "./testing/fakeShell";
import type { TrevaluneUpdateInfo } from "../types/records";

vi.mock("../shell-api", async () => (await import("./testing/fakeShell")).fakeShellApi);

afterEach(() => {
  fakeShell.reset();
  vi.useRealTimers();
});

const updateInfo: TrevaluneUpdateInfo = {
  currentVersion: "1.3.28",
  latestVersion: "1.4.0",
  updateAvailable: true,
  notes: "",
  artifactKind: "linux-setup",
  downloadUrl: "https://releases.example/t.run",
  sha256: "ab".repeat(32),
  signatureUrl: "https://releases.example/t.run.sig",
};

/** The whole back end live: the CLI, account and update commands answer too. */
function answerEverything(initial: Parameters<typeof answerLiveCommands>[1] = {}) {
  const backend = answerLiveCommands(fakeShell, initial);
  fakeShell
    .answer("detect_corventis_cli", "/home/ada/.local/bin/corventis")
    .answer("corventis_auth_status", authStatus())
    .answer("check_trevalune_update", updateInfo);
  return backend;
}

describe("bootstrap", () => {
  it("loads everything at once, then checks the sign-in and, once, the update", async () => {
    answerEverything({ workspaces: [workspaceRecord("a"), workspaceRecord("b")], settings: storedSettings({ lastWorkspaceId: "b" }) });
    const store = createAppStore();
    expect(store.getState()).toMatchObject({ loading: true, bootstrapped: false });

    await store.getState().bootstrap();
    await vi.waitFor(() => expect(store.getState().updateInfo).toEqual(updateInfo));

    expect(fakeShell.calls).toEqual([
      { command: "workspace_list", args: {} },
      { command: "detect_corventis_cli", args: {} },
      { command: "settings_get", args: {} },
      { command: "app_version", args: {} },
      { command: "corventis_auth_status", args: { verify: true } },
      { command: "check_trevalune_update", args: {} },
    ]);
    expect(store.getState()).toMatchObject({
      activeWorkspaceId: "b",
      corventisCliPath: "/home/ada/.local/bin/corventis",
      appVersion: "1.3.28",
      auth: authStatus(),
      loading: false,
      bootstrapped: true,
      terminalEpoch: 0,
    });
    expect(store.getState().workspaces.map((workspace) => workspace.id)).toEqual(["a", "b"]);

    await store.getState().bootstrap();
    expect(fakeShell.calls).toHaveLength(6);
  });

  it("starts once when called twice before it has finished", async () => {
    answerEverything();
    const store = createAppStore();
    await Promise.all([store.getState().bootstrap(), store.getState().bootstrap()]);
    await vi.waitFor(() => expect(fakeShell.commands()).toContain("check_trevalune_update"));
    expect(fakeShell.commands().filter((command) => command === "workspace_list")).toHaveLength(1);
    expect(fakeShell.commands().filter((command) => command === "check_trevalune_update")).toHaveLength(1);
  });

  it.each([
    ["no stored workspaces", [], "a", null],
    ["a last workspace that still exists", ["a", "b"], "b", "b"],
    ["a last workspace that was deleted", ["a", "b"], "gone", "a"],
    ["no last workspace", ["a", "b"], null, "a"],
    ["an empty last workspace id", ["a", "b"], "", "a"],
  ])("with %s activates the right one", async (_, ids, lastId, active) => {
    answerEverything({ workspaces: ids.map((id) => workspaceRecord(id)), settings: storedSettings({ lastWorkspaceId: lastId }) });
    const store = createAppStore();
    await store.getState().bootstrap();
    expect(store.getState().activeWorkspaceId).toBe(active);
    expect(store.getState().loading).toBe(false);
  });

  it("lays the loaded settings over the defaults", async () => {
    answerEverything({
      settings: { ...storedSettings({ toolsTab: "nonsense", showReportPanel: false }), comfortPromptEnabled: null as unknown as boolean },
    });
    const store = createAppStore();
    await store.getState().bootstrap();
    const { settings, toolsTab } = store.getState();
    expect(settings.comfortPromptEnabled).toBe(true);
    expect(settings.showReportPanel).toBe(false);
    expect(settings.toolsTab).toBe("nonsense");
    expect(settings.corventisCliPath).toBeNull();
    expect(toolsTab).toBe("report");
  });

  it("goes on with the defaults when the settings or the version cannot be read", async () => {
    answerEverything();
    fakeShell.reject("settings_get", "settings store poisoned").reject("app_version", "no version");
    const store = createAppStore();
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({ settings: defaultSettings, toolsTab: "report", appVersion: null, bootstrapped: true });
    expect(fakeShell.commands()).toContain("corventis_auth_status");
  });

  it("still loads workspaces and settings when CLI detection is not available", async () => {
    // This build: workspace and settings commands are live, the CLI commands are not.
    answerLiveCommands(fakeShell, { workspaces: [workspaceRecord("a")], settings: storedSettings({ lastWorkspaceId: "a" }) });
    const store = createAppStore();
    await store.getState().bootstrap();
    expect(store.getState()).toMatchObject({
      workspaces: [workspaceRecord("a")],
      activeWorkspaceId: "a",
      corventisCliPath: null,
      settings: { lastWorkspaceId: "a" },
      auth: { ...initialAuthStatus, message: "Could not read CLI auth status." },
      loading: false,
      bootstrapped: true,
    });
    expect(store.getState().settings).not.toEqual(defaultSettings);
  });

  it("shows an update check that is not available as its text", async () => {
    answerEverything();
    fakeShell.reject("check_trevalune_update", "Command check_trevalune_update not found");
    const store = createAppStore();
    await store.getState().bootstrap();
    await vi.waitFor(() => expect(store.getState().updateChecking).toBe(false));
    expect(store.getState().updateMessage).toBe("Command check_trevalune_update not found");
    expect(store.getState().updateInfo).toBeNull();
  });

  it("does not wait for the update check", async () => {
    answerEverything();
    const check = deferred<TrevaluneUpdateInfo>();
    fakeShell.answer("check_trevalune_update", () => check.promise);
    const store = createAppStore();
    await store.getState().bootstrap();
    expect(store.getState().updateChecking).toBe(true);
    check.resolve(updateInfo);
    await vi.waitFor(() => expect(store.getState().updateChecking).toBe(false));
  });
});

describe("session check", () => {
  beforeEach(() => vi.useFakeTimers());

  it("re-reads the sign-in every 45 seconds once bootstrapped, from one timer however often started", async () => {
    answerEverything();
    const store = createAppStore();
    startSessionCheck(store);
    startSessionCheck(store);
    await vi.advanceTimersByTimeAsync(45_000);
    expect(fakeShell.callsOf("corventis_auth_status")).toHaveLength(0);

    await store.getState().bootstrap();
    const afterBoot = fakeShell.callsOf("corventis_auth_status").length;
    await vi.advanceTimersByTimeAsync(44_999);
    expect(fakeShell.callsOf("corventis_auth_status")).toHaveLength(afterBoot);
    await vi.advanceTimersByTimeAsync(1);
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([...Array(afterBoot + 1)].map(() => ({ verify: true })));
    await vi.advanceTimersByTimeAsync(90_000);
    expect(fakeShell.callsOf("corventis_auth_status")).toHaveLength(afterBoot + 3);
  });
});

describe("self-update", () => {
  it.each([
    ["no update", { updateAvailable: false }],
    ["no signature URL", { signatureUrl: null }],
    ["an empty checksum", { sha256: "" }],
  ])("installs nothing when there is %s", async (_, change) => {
    const store = createAppStore();
    store.setState({ updateInfo: { ...updateInfo, ...change } });
    await store.getState().installAppUpdate();
    expect(fakeShell.calls).toEqual([]);
    expect(store.getState().updateBusy).toBe(false);
  });

  it("downloads, then launches the installer, and stays busy to the end", async () => {
    const launch = deferred<null>();
    fakeShell.answer("download_trevalune_update", "/runtime/updates/x.run").answer("install_trevalune_update", () => launch.promise);
    const store = createAppStore();
    store.setState({ updateInfo });
    const messages: Array<string | null> = [];
    store.subscribe((state) => messages.push(state.updateMessage));
    const installing = store.getState().installAppUpdate();
    await vi.waitFor(() => expect(fakeShell.commands()).toContain("install_trevalune_update"));
    expect(fakeShell.calls).toEqual([
      { command: "download_trevalune_update", args: { url: updateInfo.downloadUrl, sha256: updateInfo.sha256, signatureUrl: updateInfo.signatureUrl } },
      { command: "install_trevalune_update", args: { path: "/runtime/updates/x.run" } },
    ]);
    expect(messages).toEqual(["Downloading update…", "Launching installer…"]);
    expect(store.getState().updateBusy).toBe(true);
    launch.resolve(null);
    await installing;
    expect(store.getState().updateBusy).toBe(true);
  });

  it("shows a failed download as its text and is no longer busy", async () => {
    fakeShell.reject("download_trevalune_update", "Checksum mismatch for downloaded update (expected a, got b)");
    const store = createAppStore();
    store.setState({ updateInfo });
    await store.getState().installAppUpdate();
    expect(store.getState()).toMatchObject({ updateBusy: false, updateMessage: "Checksum mismatch for downloaded update (expected a, got b)" });
    expect(fakeShell.commands()).not.toContain("install_trevalune_update");
  });

  it("keeps the previous update result when a new check fails", async () => {
    fakeShell.reject("check_trevalune_update", "All Trevalune update manifests failed: https://r/m.json: timeout");
    const store = createAppStore();
    store.setState({ updateInfo, updateMessage: "old" });
    await store.getState().checkAppUpdate();
    expect(store.getState()).toMatchObject({ updateInfo, updateChecking: false, updateMessage: "All Trevalune update manifests failed: https://r/m.json: timeout" });
  });
});
