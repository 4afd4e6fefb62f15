import { afterEach, describe, expect, it, vi } from "vitest";
import { createAppStore, normalizeToolsTab } from ".";
import { authStatus, storedSettings } from "./testing/fixtures";
import { fakeShell, type Args } from "./testing/fakeShell";

vi.mock("../shell-api", async () => (await import("./testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

const savedSettings = () => fakeShell.callsOf("settings_save").map((args) => args.settings as Record<string, unknown>);

function loadedStore() {
  fakeShell.answer("settings_save", (args: Args) => args.settings);
  const store = createAppStore();
  store.setState({ settings: storedSettings() });
  return store;
}

describe("updateSettings", () => {
  it("merges the keys given, stores the whole record and keeps it when the save fails", async () => {
    const store = loadedStore();
    fakeShell.reject("settings_save", "Failed to stage existing settings: Is a directory (os error 21)");
    await store.getState().updateSettings({ showReportPanel: false, veltraneUrl: "https://v.example" });
    expect(store.getState().settings).toEqual(storedSettings({ showReportPanel: false, veltraneUrl: "https://v.example" }));
    expect(savedSettings()).toEqual([storedSettings({ showReportPanel: false, veltraneUrl: "https://v.example" })]);
  });

  it("restarts the terminals on every change of the custom CLI path, also the first clearing of a loaded null", async () => {
    const store = loadedStore();
    const epochs: number[] = [];
    const step = async (partial: Parameters<ReturnType<typeof store.getState>["updateSettings"]>[0]) => {
      await store.getState().updateSettings(partial);
      epochs.push(store.getState().terminalEpoch);
    };
    await step({ corventisCliPath: undefined });
    await step({ corventisCliPath: undefined });
    await step({ corventisCliPath: "/opt/corventis" });
    await step({ corventisCliPath: "/opt/corventis" });
    await step({ theme: "light" });
    await step({ corventisCliPath: null });
    expect(epochs).toEqual([1, 1, 2, 2, 2, 3]);
    expect(store.getState().settings).toHaveProperty("corventisCliPath", null);
    // A cleared key goes out absent.
    expect(savedSettings()[0]).not.toHaveProperty("corventisCliPath");
  });

  it("shows a valid tab given with the settings", async () => {
    const store = loadedStore();
    await store.getState().updateSettings({ toolsTab: "kiv" });
    expect(store.getState().toolsTab).toBe("kiv");
    await store.getState().updateSettings({ toolsTab: "" });
    expect(store.getState().toolsTab).toBe("kiv");
  });
});

describe("setToolsTab", () => {
  it.each([
    ["health", "health"],
    ["no-such-tab", "report"],
  ])("%s shows %s, clears the result and stores the tab as given", async (tab, shown) => {
    const store = loadedStore();
    store.setState({ serviceResult: "# old" });
    await store.getState().setToolsTab(tab);
    expect(store.getState()).toMatchObject({ toolsTab: shown, serviceResult: null });
    expect(store.getState().settings.toolsTab).toBe(tab);
    expect(savedSettings()[0]).toMatchObject({ toolsTab: tab });
  });

  it("knows the seven tab ids", () => {
    expect(["veltrane", "templates", "report", "kiv", "ostrel", "health", "creative", "Report", ""].map(normalizeToolsTab)).toEqual(
      ["veltrane", "templates", "report", "kiv", "ostrel", "health", "creative", "report", "report"],
    );
  });
});

describe("setSettingsOpen", () => {
  it("re-checks the sign-in when opening, not when closing", async () => {
    fakeShell.answer("corventis_auth_status", authStatus());
    const store = createAppStore();
    store.getState().setSettingsOpen(true);
    expect(store.getState().settingsOpen).toBe(true);
    await vi.waitFor(() => expect(store.getState().auth).toEqual(authStatus()));
    store.getState().setSettingsOpen(false);
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: true }]);
  });
});

describe("pushPromptHistory", () => {
  it("keeps the last twelve distinct prompts, newest first, trimmed", () => {
    const store = createAppStore();
    const push = (text: string) => store.getState().pushPromptHistory(text);
    ["one", "two", "three"].forEach(push);
    push("  two \n");
    expect(store.getState().promptHistory).toEqual(["two", "three", "one"]);
    const before = store.getState().promptHistory;
    push("   ");
    expect(store.getState().promptHistory).toBe(before);
    for (let index = 1; index <= 12; index++) push(`p${index}`);
    expect(store.getState().promptHistory).toHaveLength(12);
    expect(store.getState().promptHistory[0]).toBe("p12");
    expect(store.getState().promptHistory).not.toContain("two");
    expect(fakeShell.calls).toEqual([]);
  });
});

describe("session records", () => {
  const sessions = [
    { paneId: "m", ptyId: "p1", role: "mainAgent" as const, title: "Main", isMain: true, active: false },
    { paneId: "d", ptyId: "p2", role: "dev" as const, title: "Dev", isMain: false, active: false },
  ];

  it("marks activity on the matching session only and touches nothing when nothing changes", () => {
    const store = createAppStore();
    store.getState().setActiveSessions(sessions);
    const notified = vi.fn();
    store.subscribe(notified);
    store.getState().updateSessionActivity("p1", true);
    const [main, dev] = store.getState().activeSessions;
    expect(main.active).toBe(true);
    expect(dev).toBe(sessions[1]);
    expect(sessions[0].active).toBe(false);
    store.getState().updateSessionActivity("p1", true);
    store.getState().updateSessionActivity("unknown", true);
    expect(notified).toHaveBeenCalledTimes(1);
  });

  it("folds deck and V4 events into new records and leaves others alone", () => {
    const store = createAppStore();
    const { agentRun, v4SubAgents, activeSessions } = store.getState();
    store.getState().handleDeckEvent({ type: "agent_start" });
    store.getState().handleV4RuntimeEvent({ event: "sub_agent_spawn", agent_id: "s1", task: "Scan", payload: {} });
    const state = store.getState();
    expect(state.agentRun.status).toBe("running");
    expect(agentRun.status).toBe("idle");
    expect(state.v4SubAgents.map((agent) => agent.agentId)).toEqual(["s1"]);
    expect(v4SubAgents).toEqual([]);
    expect(state.activeSessions).toBe(activeSessions);

    const unchanged = store.getState();
    store.getState().handleDeckEvent({ type: "mystery" });
    store.getState().handleV4RuntimeEvent({ event: "provider_switched", payload: {} });
    expect(store.getState()).toBe(unchanged);

    store.getState().resetAgentRun();
    expect(store.getState().agentRun.status).toBe("idle");
  });
});
