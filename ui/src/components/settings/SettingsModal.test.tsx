import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store";
import { deferred, fakeShell, type Args } from "../../store/testing/fakeShell";
import { answerLiveCommands, authStatus, storedSettings, workspaceRecord, type LiveBackend } from "../../store/testing/fixtures";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import type { BundledCliStatus, ByokStatus, TrevaluneUpdateInfo, WorkspaceDefinition } from "../../types/records";
import { SettingsModal } from "./SettingsModal";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();
let backend: LiveBackend;

const shipped = (overrides: Partial<BundledCliStatus> = {}): BundledCliStatus => ({
  version: "1.13.39",
  available: true,
  installed: false,
  installedVersion: null,
  installedPath: null,
  current: false,
  packagePath: "/opt/trevalune/corventis-cli-1.13.39.tgz",
  ...overrides,
});
const byok = (overrides: Partial<ByokStatus> = {}): ByokStatus => ({
  hasApiKey: false,
  baseUrl: "https://llm.example/v1",
  model: "m-small",
  configPath: "/home/ada/.config/corventis/config.yaml",
  ...overrides,
});

beforeEach(() => {
  backend = answerLiveCommands(fakeShell);
  fakeShell
    .answer("get_bundled_cli_status", shipped())
    .answer("get_byok_status", byok())
    .answer("corventis_auth_status", authStatus({ authenticated: false, hasToken: false, message: "Not logged in. Run corventis login in the Main Agent terminal." }));
});

function showDialog(state: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  useAppStore.setState({ loading: false, bootstrapped: true, settings: storedSettings(), ...state });
  return render(<SettingsModal />);
}

/** Opens the dialog and waits for both opening loads to be answered. */
async function openAndLoad(open: () => void = () => useAppStore.getState().setSettingsOpen(true)) {
  const before = fakeShell.callsOf("get_byok_status").length;
  act(open);
  await vi.waitFor(() => expect(fakeShell.callsOf("get_byok_status")).toHaveLength(before + 1));
  await act(async () => undefined);
}

const field = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string | RegExp, value: string) => fireEvent.change(field(label), { target: { value } });
const press = (name: string | RegExp) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
const logs = () => [...document.querySelectorAll(".settings-log")].map((log) => log.textContent);
const loads = () => fakeShell.commands().filter((command) => command === "get_byok_status" || command === "get_bundled_cli_status");

describe("opening and closing", () => {
  it("draws nothing while closed and loads once per opening, also when the store opens it directly", async () => {
    showDialog();
    expect(document.body.textContent).toBe("");
    await openAndLoad();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Settings");
    expect(loads().sort()).toEqual(["get_bundled_cli_status", "get_byok_status"]);
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: true }]);

    await press("Close settings");
    expect(document.querySelector(".modal")).toBeNull();
    // An expired session opens the dialog from the store, without the setter.
    await openAndLoad(() => useAppStore.setState({ settingsOpen: true }));
    expect(loads()).toHaveLength(4);
    expect(fakeShell.callsOf("corventis_auth_status")).toHaveLength(1);
  });

  it("closes on a backdrop click only", async () => {
    showDialog();
    await openAndLoad();
    fireEvent.click(screen.getByText("Account & updates"));
    fireEvent.click(document.querySelector(".modal")!);
    expect(useAppStore.getState().settingsOpen).toBe(true);
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(useAppStore.getState().settingsOpen).toBe(false);
  });

  it("refills address and model at each opening, keeps a typed key, and keeps old values when a load fails", async () => {
    showDialog();
    await openAndLoad();
    expect([field(/^API Key/).value, field("Base URL").value, field("Model").value]).toEqual(["", "https://llm.example/v1", "m-small"]);
    type(/^API Key/, "sk-typed");
    type("Base URL", "https://edited.example");
    act(() => useAppStore.getState().setSettingsOpen(false));
    fakeShell.answer("get_byok_status", byok({ model: "m-large" }));
    await openAndLoad();
    expect([field(/^API Key/).value, field("Base URL").value, field("Model").value]).toEqual(["sk-typed", "https://llm.example/v1", "m-large"]);

    act(() => useAppStore.getState().setSettingsOpen(false));
    fakeShell.reject("get_byok_status", "Could not resolve home directory").reject("get_bundled_cli_status", "boom");
    await openAndLoad();
    expect(field("Model").value).toBe("m-large");
    expect(screen.getByRole("button", { name: "Install verified CLI 1.13.39" })).toBeTruthy();
    expect(document.body.textContent).not.toContain("Could not resolve home directory");
  });

  it("lets a call that outlives the dialog land in its values", async () => {
    showDialog();
    await openAndLoad();
    const exported = deferred<string>();
    fakeShell.answer("export_diagnostics", () => exported.promise);
    await press("Export support file");
    expect(screen.getByRole("button", { name: "Exporting…" })).toHaveProperty("disabled", true);
    act(() => useAppStore.getState().setSettingsOpen(false));
    await act(async () => exported.resolve("/home/ada/Downloads/corventis-trevalune-support-1.json"));
    await openAndLoad();
    expect(logs()).toContain("Support file created: /home/ada/Downloads/corventis-trevalune-support-1.json");
  });
});

describe("application section", () => {
  it("lists the tab choices in their own order and stores a choice", async () => {
    showDialog();
    await openAndLoad();
    const choice = screen.getByLabelText("Default tools tab") as HTMLSelectElement;
    expect([...choice.options].map((option) => [option.value, option.text])).toEqual([
      ["report", "Report"],
      ["ostrel", "Ostrel"],
      ["health", "Health"],
      ["creative", "Creative V2"],
      ["veltrane", "Veltrane"],
      ["templates", "Templates"],
      ["kiv", "KIV"],
    ]);
    fireEvent.change(choice, { target: { value: "health" } });
    expect(useAppStore.getState()).toMatchObject({ toolsTab: "health", settings: { toolsTab: "health" } });
    await vi.waitFor(() => expect(backend.settings.toolsTab).toBe("health"));
  });

  it.each([
    ["a custom path", "/opt/corventis", "/usr/bin/corventis", "Using custom CLI path.", "settings-status ok"],
    ["a detected CLI", null, "/usr/bin/corventis", "CLI detected automatically.", "settings-status ok"],
    ["no CLI", null, null, "CLI not found on PATH.", "settings-status warn"],
  ])("names the CLI source with %s", async (_, custom, detected, line, className) => {
    showDialog({ settings: storedSettings({ corventisCliPath: custom }), corventisCliPath: detected });
    await openAndLoad();
    expect(field("Corventis CLI path (optional)").placeholder).toBe(detected ? `Auto-detected: ${detected}` : "Auto-detect from PATH");
    expect(screen.getByText(line).className).toBe(className);
  });

  it("saves the CLI path and restarts the terminals at each keystroke, clearing it when emptied", async () => {
    showDialog();
    await openAndLoad();
    for (const text of ["/o", "/op", ""]) type("Corventis CLI path (optional)", text);
    expect(useAppStore.getState().terminalEpoch).toBe(3);
    const saved = fakeShell.callsOf("settings_save").map((args) => (args.settings as { corventisCliPath?: string }).corventisCliPath);
    expect(saved).toEqual(["/o", "/op", undefined]);
    expect(useAppStore.getState().settings).not.toHaveProperty("corventisCliPath");
  });

  it("installs the shipped CLI, then clears the custom path, re-detects, re-checks and logs, then asks again", async () => {
    fakeShell
      .answer("install_bundled_cli", "Installed and verified Corventis CLI 1.13.39 at /home/ada/.local/bin/corventis.\nadded 1 package\n")
      .answer("detect_corventis_cli", "/home/ada/.local/bin/corventis");
    showDialog({ settings: storedSettings({ corventisCliPath: "/old/corventis" }) });
    await openAndLoad();
    fakeShell.calls = [];
    fakeShell.answer("get_bundled_cli_status", shipped({ installed: true, current: true, installedVersion: "1.13.39", installedPath: "/home/ada/.local/bin/corventis" }));
    await press("Install verified CLI 1.13.39");
    expect(fakeShell.commands()).toEqual(["install_bundled_cli", "settings_save", "detect_corventis_cli", "corventis_auth_status", "get_bundled_cli_status"]);
    expect(fakeShell.callsOf("settings_save")[0].settings).not.toHaveProperty("corventisCliPath");
    expect(logs()).toEqual([
      "Installed and verified Corventis CLI 1.13.39 at /home/ada/.local/bin/corventis.\nadded 1 package\nActive CLI: /home/ada/.local/bin/corventis. Terminal panes were restarted.",
    ]);
    expect(screen.getByText("Active CLI v1.13.39 — /home/ada/.local/bin/corventis (verified current)").className).toBe("settings-status ok");
    expect(screen.getByRole("button", { name: "Repair verified CLI 1.13.39" })).toBeTruthy();
  });

  it("shows a failed install in its log and stays usable", async () => {
    fakeShell.reject("install_bundled_cli", "Node.js/npm is required to install the bundled CLI.");
    showDialog();
    await openAndLoad();
    await press("Install verified CLI 1.13.39");
    expect(logs()).toEqual(["Node.js/npm is required to install the bundled CLI."]);
    expect(fakeShell.commands()).not.toContain("settings_save");
    expect(screen.getByRole("button", { name: "Install verified CLI 1.13.39" })).toHaveProperty("disabled", false);
  });
});

describe("account section", () => {
  it("updates the CLI with the path in use, then clears it, re-detects, asks for the shipped status, re-checks and logs", async () => {
    fakeShell.answer("run_corventis_update", "Already up to date.\nActive CLI verified: 1.13.39 at /usr/bin/corventis\n").answer("detect_corventis_cli", null);
    showDialog({ settings: storedSettings({ corventisCliPath: "/custom/corventis" }), corventisCliPath: "/usr/bin/corventis" });
    await openAndLoad();
    fakeShell.calls = [];
    await press("Run corventis update");
    expect(fakeShell.commands()).toEqual(["run_corventis_update", "settings_save", "detect_corventis_cli", "get_bundled_cli_status", "corventis_auth_status"]);
    expect(fakeShell.callsOf("run_corventis_update")).toEqual([{ cliPath: "/custom/corventis" }]);
    expect(logs()).toEqual(["Already up to date.\nActive CLI verified: 1.13.39 at /usr/bin/corventis\nTrevalune active CLI: not detected."]);
  });

  it("empties only the password after a sign-in, keeps both after a failure, and keeps the password out of the store", async () => {
    showDialog();
    await openAndLoad();
    fakeShell.reject("corventis_login", "Login failed. Check your email and password and try again.");
    type("Email", "ada@example.com");
    type("Password", "hunter2");
    await act(async () => fireEvent.submit(document.querySelector(".settings-login-form")!));
    expect(fakeShell.callsOf("corventis_login")).toEqual([{ cliPath: null, email: "ada@example.com", password: "hunter2" }]);
    expect(screen.getByText("Login failed. Check your email and password and try again.").className).toBe("settings-status warn");
    expect([field("Email").value, field("Password").value]).toEqual(["ada@example.com", "hunter2"]);

    fakeShell.answer("corventis_login", "Logged in successfully as ada@example.com");
    await act(async () => fireEvent.submit(document.querySelector(".settings-login-form")!));
    expect([field("Email").value, field("Password").value]).toEqual(["ada@example.com", ""]);
    expect(JSON.stringify(useAppStore.getState())).not.toContain("hunter2");
    expect(fakeShell.commands().at(-1)).toBe("corventis_auth_status");
  });

  it("shows the signed-in account, and the sign-out message still after signing out", async () => {
    showDialog({ auth: authStatus({ plan: "pro" }) });
    fakeShell.answer("corventis_auth_status", authStatus({ plan: "pro" }));
    await openAndLoad();
    const box = () => document.querySelector(".settings-account")!;
    expect([box().className, box().textContent]).toEqual([
      "settings-account is-ok",
      "Logged in as ada@example.comPlan: pro. Trevalune can use Veltrane and account services.",
    ]);
    expect(document.querySelector(".settings-login-form")).toBeNull();

    fakeShell.answer("corventis_logout", "  \n").answer("corventis_auth_status", authStatus({ authenticated: false, hasToken: false, message: "Not logged in." }));
    await press("Log out");
    await vi.waitFor(() => expect(box().textContent).toBe("Not logged inNot logged in."));
    expect(screen.getByText("Logged out.").className).toBe("settings-status");
    expect(document.querySelector(".settings-login-form")).not.toBeNull();
  });

  it("reads “Checking session…” during a check while the form follows the last status", async () => {
    showDialog();
    await openAndLoad();
    act(() => useAppStore.setState({ authChecking: true }));
    expect(document.querySelector(".settings-account")?.textContent).toBe("Checking session…Verifying your session with the Corventis server…");
    expect(document.querySelector(".settings-login-form")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Checking…" })).toHaveProperty("disabled", true);
  });

  it("opens a terminal sign-in from the advanced options and shows its answer or error", async () => {
    showDialog();
    await openAndLoad();
    await press("Trouble signing in? Advanced options");
    fakeShell.reject("launch_corventis_login", "Corventis CLI not found. Install it first with: npm install -g corventis-cli");
    await press("Open terminal to sign in");
    expect(logs()).toEqual(["Corventis CLI not found. Install it first with: npm install -g corventis-cli"]);
    await press("Hide advanced sign-in options");
    expect(screen.queryByRole("button", { name: "Open terminal to sign in" })).toBeNull();
  });
});

describe("self-update section", () => {
  const info = (overrides: Partial<TrevaluneUpdateInfo>): TrevaluneUpdateInfo => ({
    currentVersion: "1.3.28",
    latestVersion: "1.4.0",
    updateAvailable: true,
    notes: "Faster <b>terminals</b>.",
    artifactKind: "linux-setup",
    downloadUrl: "https://releases.example/t.bin",
    sha256: "ab".repeat(32),
    signatureUrl: "https://releases.example/t.bin.sig",
    ...overrides,
  });
  const section = () => within(screen.getByText("Corventis Trevalune app").closest("section")!);

  it.each([
    ["checking", { updateChecking: true, updateInfo: null }, "Checking for updates…", ["Checking…"], false],
    ["available", { updateInfo: info({}) }, "Update available: v1.4.0", ["Check for updates", "Download & install v1.4.0"], false],
    ["available without a signature", { updateInfo: info({ signatureUrl: null }) }, "Update available: v1.4.0", ["Check for updates"], true],
    ["up to date", { updateInfo: info({ updateAvailable: false }) }, "Trevalune is up to date.", ["Check for updates"], false],
    ["never checked", { updateInfo: null }, "Not checked yet.", ["Check for updates"], false],
  ])("%s", async (_, state, line, buttons, unpublished) => {
    showDialog({ appVersion: "1.3.28", ...state });
    await openAndLoad();
    expect(document.querySelectorAll(".settings-account")[1].textContent).toBe(`Trevalune v1.3.28${line}`);
    expect(section().getAllByRole("button").map((button) => button.textContent)).toEqual(buttons);
    expect(section().queryByText("No installer published for this platform yet.") !== null).toBe(unpublished);
  });

  it("shows the notes as text and holds both buttons while an install runs", async () => {
    showDialog({ updateInfo: info({}), updateBusy: true, updateMessage: "Downloading update…" });
    await openAndLoad();
    expect(section().getByText("Faster <b>terminals</b>.")).toBeTruthy();
    expect(section().getByRole("button", { name: "Check for updates" })).toHaveProperty("disabled", true);
    expect(section().getByRole("button", { name: "Installing…" })).toHaveProperty("disabled", true);
    expect(logs()).toEqual(["Downloading update…"]);
  });
});

describe("provider key", () => {
  it("saves the trimmed key, drops it from the field, and removes a stored key", async () => {
    fakeShell.answer("set_byok_config", ({ clearApiKey }: Args) => byok({ hasApiKey: !clearApiKey, baseUrl: "https://edited.example/v1" }));
    showDialog();
    await openAndLoad();
    expect(screen.getByLabelText("API Key (not set)")).toHaveProperty("type", "password");
    expect(field(/^API Key/).autocomplete).toBe("off");
    type(/^API Key/, "  sk-secret-1  ");
    type("Base URL", " https://edited.example/v1 ");
    await press("Save BYOK settings");
    expect(fakeShell.callsOf("set_byok_config")).toEqual([
      { apiKey: "sk-secret-1", baseUrl: " https://edited.example/v1 ", model: "m-small", clearApiKey: false },
    ]);
    expect(field(/^API Key/).value).toBe("");
    expect(screen.getByText("BYOK settings saved.")).toBeTruthy();
    expect(field("API Key (currently set — leave blank to keep it)").placeholder).toBe("Leave blank to keep the stored key");
    expect(screen.getByText("Config file: /home/ada/.config/corventis/config.yaml")).toBeTruthy();

    await press("Remove stored key");
    expect(fakeShell.callsOf("set_byok_config")[1]).toMatchObject({ apiKey: null, clearApiKey: true });
    expect(screen.getByText("API key removed.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Remove stored key" })).toBeNull();
    expect(document.body.innerHTML).not.toContain("sk-secret-1");
  });

  it("keeps every field after a failed save and names the failure without the key", async () => {
    fakeShell.reject("set_byok_config", "Is a directory (os error 21)");
    showDialog();
    await openAndLoad();
    type(/^API Key/, "sk-secret-2");
    await press("Save BYOK settings");
    expect(screen.getByText("Failed to save: Is a directory (os error 21)")).toBeTruthy();
    expect([field(/^API Key/).value, field("Base URL").value, field("Model").value]).toEqual(["sk-secret-2", "https://llm.example/v1", "m-small"]);
  });
});

describe("active workspace section", () => {
  it("stores one flipped flag with the workspace, and shows the stored value after a failed save", async () => {
    showDialog({ workspaces: [workspaceRecord("a")], activeWorkspaceId: "a" });
    backend.workspaces = [workspaceRecord("a")];
    await openAndLoad();
    expect(screen.getByText("Active workspace — Workspace a")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByLabelText("Debug mode")));
    const [saved] = fakeShell.callsOf("workspace_save").map((args) => args.workspace as WorkspaceDefinition);
    expect(saved.corventis).toEqual({ debugMode: true, autoApprove: false, autoSave: true, cliPath: null });
    expect(field("Debug mode").checked).toBe(true);

    fakeShell.reject("workspace_save", "Read-only file system (os error 30)");
    await act(async () => fireEvent.click(screen.getByLabelText("Auto-approve tools")));
    expect(field("Auto-approve tools").checked).toBe(false);
  });

  it("is absent without an active workspace", async () => {
    showDialog();
    await openAndLoad();
    expect(screen.queryByText(/^Active workspace/)).toBeNull();
  });
});
