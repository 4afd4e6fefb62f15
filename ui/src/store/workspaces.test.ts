import { afterEach, describe, expect, it, vi } from "vitest";
import { renderHook } from "@testing-library/react";
import { createAppStore, initialAgentRun, useActiveWorkspace, useAppStore, type AppStore } from ".";
import { answerLiveCommands, storedSettings, workspaceRecord } from "./testing/fixtures";
import { deferred, fakeShell } from "./testing/fakeShell";
import type { ActiveSession } from "../types/agent";
import type { WorkspaceDefinition } from "../types/records";

vi.mock("../shell-api", async () => (await import("./testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

const session: ActiveSession = { paneId: "a-main", ptyId: "p1", role: "mainAgent", title: "V3 Main Agent", isMain: true, active: false };

/** A store in the middle of work: workspaces a and b, a active with a live main agent. */
function busyStore(ids = ["a", "b"]) {
  const workspaces = ids.map((id) => workspaceRecord(id));
  const backend = answerLiveCommands(fakeShell, { workspaces, settings: storedSettings({ lastWorkspaceId: "a" }) });
  const store = createAppStore();
  store.setState({
    workspaces,
    activeWorkspaceId: ids[0] ?? null,
    settings: storedSettings({ lastWorkspaceId: ids[0] ?? null }),
    activeSessions: [session],
    mainAgentPtyId: "p1",
    agentRun: { ...initialAgentRun, status: "running", toolCount: 3 },
    v4SubAgents: [{ agentId: "x", task: "t", status: "running", outputLog: [], updatedAt: 1 }],
    terminalEpoch: 4,
  });
  return { store, backend };
}

const terminalsReset = {
  activeSessions: [],
  mainAgentPtyId: null,
  v4SubAgents: [],
  agentRun: initialAgentRun,
};

const savedSettings = () => fakeShell.callsOf("settings_save").map((args) => args.settings as Record<string, unknown>);

describe("selectWorkspace", () => {
  it.each(["b", "a"])("selecting %s restarts its terminals and stores it as the last workspace", async (id) => {
    const { store } = busyStore();
    await store.getState().selectWorkspace(id);
    expect(store.getState()).toMatchObject({ activeWorkspaceId: id, terminalEpoch: 5, ...terminalsReset });
    expect(store.getState().settings.lastWorkspaceId).toBe(id);
    expect(fakeShell.commands()).toEqual(["settings_save"]);
    expect(savedSettings()[0]).toMatchObject({ lastWorkspaceId: id, theme: "corventis-dark" });
  });

  it("keeps the change when the settings cannot be stored", async () => {
    const { store } = busyStore();
    fakeShell.reject("settings_save", "Failed to commit settings: No space left on device (os error 28)");
    await expect(store.getState().selectWorkspace("b")).resolves.toBeUndefined();
    expect(store.getState().activeWorkspaceId).toBe("b");
    expect(store.getState().settings.lastWorkspaceId).toBe("b");
  });
});

describe("deleteWorkspace", () => {
  it("deletes the active workspace, activates the first remaining one and restarts the terminals", async () => {
    const { store } = busyStore(["a", "b", "c"]);
    await store.getState().deleteWorkspace("a");
    expect(fakeShell.calls.map((call) => [call.command, call.args])).toEqual([
      ["workspace_delete", { id: "a" }],
      ["settings_save", { settings: expect.objectContaining({ lastWorkspaceId: "b" }) }],
    ]);
    expect(store.getState()).toMatchObject({ activeWorkspaceId: "b", terminalEpoch: 5, ...terminalsReset });
    expect(store.getState().workspaces.map((workspace) => workspace.id)).toEqual(["b", "c"]);
  });

  it("leaves the active workspace and its terminals alone when deleting another one", async () => {
    const { store } = busyStore(["a", "b"]);
    const before = store.getState();
    await store.getState().deleteWorkspace("b");
    const after = store.getState();
    expect(after).toMatchObject({ activeWorkspaceId: "a", terminalEpoch: 4, mainAgentPtyId: "p1" });
    expect(after.activeSessions).toBe(before.activeSessions);
    expect(after.agentRun).toBe(before.agentRun);
    expect(savedSettings()).toEqual([expect.objectContaining({ lastWorkspaceId: "a" })]);
  });

  it("clears the last workspace when the only one goes", async () => {
    const { store } = busyStore(["a"]);
    await store.getState().deleteWorkspace("a");
    expect(store.getState()).toMatchObject({ workspaces: [], activeWorkspaceId: null });
    expect(store.getState().settings).not.toHaveProperty("lastWorkspaceId");
    expect(savedSettings()[0]).not.toHaveProperty("lastWorkspaceId");
  });

  it("passes a failed delete to the caller and changes nothing", async () => {
    const { store } = busyStore();
    const before = store.getState();
    await expect(store.getState().deleteWorkspace("zzz")).rejects.toBe("Workspace not found: zzz");
    expect(store.getState()).toBe(before);
    expect(fakeShell.commands()).toEqual(["workspace_delete"]);
  });

  it("works from the store as it stands once the back end has answered", async () => {
    const { store } = busyStore(["a", "b"]);
    const answer = deferred<null>();
    fakeShell.answer("workspace_delete", () => answer.promise);
    const deleting = store.getState().deleteWorkspace("a");
    store.setState((state) => ({ workspaces: [...state.workspaces, workspaceRecord("late")], settings: { ...state.settings, theme: "late-theme" } }));
    answer.resolve(null);
    await deleting;
    expect(store.getState().workspaces.map((workspace) => workspace.id)).toEqual(["b", "late"]);
    expect(savedSettings()[0]).toMatchObject({ theme: "late-theme", lastWorkspaceId: "b" });
  });
});

describe("addWorkspace", () => {
  it("saves the preset's record, appends it, selects it and stores it as the last workspace", async () => {
    const { store, backend } = busyStore(["a"]);
    await store.getState().addWorkspace("Game", "/projects/game", "fullStack");
    expect(fakeShell.commands()).toEqual(["workspace_save", "settings_save"]);
    const sent = fakeShell.callsOf("workspace_save")[0].workspace as WorkspaceDefinition;
    expect(sent).toMatchObject({ name: "Game", rootPath: "/projects/game", preset: "fullStack" });
    expect(sent.layout.panes.map((pane) => pane.role)).toEqual(["mainAgent", "dev", "git"]);

    const { workspaces, activeWorkspaceId, terminalEpoch } = store.getState();
    expect(workspaces.map((workspace) => workspace.id)).toEqual(["a", sent.id]);
    expect(workspaces[1]).toEqual(backend.workspaces[1]);
    expect(activeWorkspaceId).toBe(sent.id);
    expect(terminalEpoch).toBe(5);
    expect(store.getState()).toMatchObject(terminalsReset);
    expect(savedSettings()[0]).toMatchObject({ lastWorkspaceId: sent.id });
  });

  it("passes the V4 provider on to the preset", async () => {
    const { store } = busyStore(["a"]);
    await store.getState().addWorkspace("V4", "/v4", "v4Operating", { v4Provider: "byok" });
    const sent = fakeShell.callsOf("workspace_save")[0].workspace as WorkspaceDefinition;
    expect(sent.layout.panes[0].startupCommand).toBe("corventis v4 --non-interactive --provider byok");
  });

  it("passes a failed save to the caller and changes nothing", async () => {
    const { store } = busyStore(["a"]);
    fakeShell.reject("workspace_save", "Permission denied (os error 13)");
    const before = store.getState();
    await expect(store.getState().addWorkspace("Game", "/g", "agentSolo")).rejects.toBe("Permission denied (os error 13)");
    expect(store.getState()).toBe(before);
  });
});

describe("setWorkspaceRootPath", () => {
  it("stores the trimmed root as the root and every pane's directory, and restarts the terminals", async () => {
    const { store } = busyStore();
    const before = store.getState();
    await expect(store.getState().setWorkspaceRootPath("  /projects/moved \n")).resolves.toBe(true);
    const sent = fakeShell.callsOf("workspace_save")[0].workspace as WorkspaceDefinition;
    expect(sent.rootPath).toBe("/projects/moved");
    expect(sent.layout.panes.map((pane) => pane.cwd)).toEqual(["/projects/moved", "/projects/moved"]);
    expect(Number(sent.updatedAt)).toBeGreaterThan(0);

    const after = store.getState();
    expect(after.workspaces[0].rootPath).toBe("/projects/moved");
    expect(after.workspaces[1]).toBe(before.workspaces[1]);
    expect(before.workspaces[0].rootPath).toBe("/projects/a");
    expect(after).toMatchObject({ terminalEpoch: 5, activeSessions: [], mainAgentPtyId: null, v4SubAgents: [] });
    expect(after.agentRun).toBe(before.agentRun);
  });

  it("answers false and calls nothing without an active workspace", async () => {
    const { store } = busyStore();
    store.setState({ activeWorkspaceId: "missing" });
    await expect(store.getState().setWorkspaceRootPath("/x")).resolves.toBe(false);
    store.setState({ activeWorkspaceId: null });
    await expect(store.getState().setWorkspaceRootPath("/x")).resolves.toBe(false);
    expect(fakeShell.calls).toEqual([]);
  });

  it("passes a failed save to the caller and changes nothing", async () => {
    const { store } = busyStore();
    fakeShell.reject("workspace_save", "Read-only file system (os error 30)");
    const before = store.getState();
    await expect(store.getState().setWorkspaceRootPath("/x")).rejects.toBe("Read-only file system (os error 30)");
    expect(store.getState()).toBe(before);
  });
});

describe("saveActiveWorkspaceSettings", () => {
  it("overlays the flags and stores the record without raising the epoch", async () => {
    const { store } = busyStore();
    await store.getState().saveActiveWorkspaceSettings({ debugMode: true });
    const sent = fakeShell.callsOf("workspace_save")[0].workspace as WorkspaceDefinition;
    expect(sent.corventis).toEqual({ debugMode: true, autoApprove: false, autoSave: true, cliPath: null });
    const state = store.getState();
    expect(state.workspaces[0].corventis.debugMode).toBe(true);
    expect(state.workspaces[0].updatedAt).not.toBe("1700000000000");
    expect(state.terminalEpoch).toBe(4);
    expect(state.mainAgentPtyId).toBe("p1");
  });

  it("does nothing without an active workspace", async () => {
    const { store } = busyStore();
    store.setState({ activeWorkspaceId: null });
    await store.getState().saveActiveWorkspaceSettings({ debugMode: true });
    expect(fakeShell.calls).toEqual([]);
  });
});

describe("useActiveWorkspace", () => {
  it("selects the active record, or null, without a fresh value on each read", () => {
    const [a, b] = [workspaceRecord("a"), workspaceRecord("b")];
    useAppStore.setState({ workspaces: [a, b], activeWorkspaceId: "b" });
    const { result, rerender } = renderHook(() => useActiveWorkspace());
    expect(result.current).toBe(b);
    rerender();
    expect(result.current).toBe(b);
    useAppStore.setState({ activeWorkspaceId: "gone" } satisfies Partial<AppStore>);
    rerender();
    expect(result.current).toBeNull();
  });
});
