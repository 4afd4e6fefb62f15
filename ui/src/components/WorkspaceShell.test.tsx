import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store";
import { fakeShell } from "../store/testing/fakeShell";
import { answerLiveCommands, storedSettings, workspaceRecord } from "../store/testing/fixtures";
import { resetAfterEachTest } from "../store/testing/resetAfterEach";
import type { WorkspaceDefinition } from "../types/records";
import { WorkspaceShell } from "./WorkspaceShell";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

// The grid's terminals are covered on their own; here only its mounts matter (a redraw with new
// props records nothing).
const gridMounts: string[] = [];
vi.mock("./PaneGrid", () => ({
  PaneGrid: ({ workspace }: { workspace: WorkspaceDefinition }) => {
    useEffect(() => {
      gridMounts.push(`${workspace.id}@${workspace.rootPath}`);
    }, []);
    return <div data-testid="pane-grid">{workspace.id}</div>;
  },
}));

resetAfterEachTest();

beforeEach(() => {
  gridMounts.length = 0;
  answerLiveCommands(fakeShell);
  fakeShell.answer("list_directory", []);
});

function showShell(state: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  useAppStore.setState({ loading: false, bootstrapped: true, appVersion: "1.3.28", ...state });
  return render(<WorkspaceShell />);
}

const text = () => document.body.textContent ?? "";

function withPanes(workspace: WorkspaceDefinition): WorkspaceDefinition {
  const panes = workspace.layout.panes;
  return {
    ...workspace,
    layout: {
      ...workspace.layout,
      panes: [...panes, { ...panes[1], id: `${workspace.id}-custom`, role: "custom", title: "Tools", startupCommand: null }],
    },
  };
}

describe("workspace window", () => {
  it("shows only the loading line until the store has started", () => {
    render(<WorkspaceShell />);
    expect(text()).toBe("Loading Corventis Trevalune…");
    expect(document.querySelector(".app-loading")).not.toBeNull();
  });

  it("welcomes a fresh profile", () => {
    showShell();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Corventis Trevalune");
    expect(text()).toContain("Create a workspace to launch your agent terminals.");
    expect(screen.getByRole("heading", { name: "Welcome to Corventis Trevalune" })).toBeTruthy();
    expect(text()).toContain(
      "Pick a preset, choose your project folder, and launch multiple terminals with a starred Main Agent pane.",
    );
    expect([...document.querySelectorAll(".workspace-empty__list li")].map((item) => item.textContent)).toEqual([
      "Agent + Dev — analysis + live preview",
      "Deep Analysis — agent + highlighted report panel",
      "Full Stack — agent, dev server, git shell",
    ]);
    expect(text()).toContain("No workspaces yet. Create one below.");
    for (const absent of ["Project folder", "Project files", "Main"]) expect(screen.queryByText(absent)).toBeNull();
    expect(document.querySelector(".chip")).toBeNull();
    expect(document.querySelector(".workspace-footer__right")?.textContent).toBe("Ready");
    expect(document.querySelector(".workspace-footer__left")?.textContent).toBe("Corventis Trevalune v1.3.28");
    expect(document.querySelector(".workspace-empty__logo")?.getAttribute("width")).toBe("72");
  });

  it.each(["", " . ", "   "])("blocks a workspace whose root is %j and starts no terminal", (rootPath) => {
    const workspace = workspaceRecord("a", rootPath);
    showShell({ workspaces: [workspace], activeWorkspaceId: "a" });
    expect(screen.getByRole("heading", { name: "Project folder required" })).toBeTruthy();
    expect(document.querySelector(".workspace-empty--blocked p")?.textContent).toBe(
      "Terminals were not started because this workspace has no valid project path yet. In the sidebar, use Project folder → Browse → pick the folder that contains your package.json, then click Apply & restart terminals.",
    );
    expect(document.querySelector(".workspace-header__warn")?.textContent).toBe(
      " — set your project folder below (Browse), then Apply",
    );
    expect(screen.queryByTestId("pane-grid")).toBeNull();
    expect(screen.queryByText("Project files")).toBeNull();
    expect(gridMounts).toEqual([]);
  });

  it("shows the panes, a chip per pane and sub-agent, and the pane summary", async () => {
    const workspace = withPanes(workspaceRecord("a"));
    showShell({
      workspaces: [workspace],
      activeWorkspaceId: "a",
      activeSessions: [
        { paneId: "a-main", ptyId: "p1", role: "mainAgent", title: "V3 Main Agent", isMain: true, active: false },
        { paneId: "a-dev", ptyId: "p2", role: "dev", title: "Dev Server", isMain: false, active: true },
      ],
      v4SubAgents: [{ agentId: "scout", task: "t", status: "running", outputLog: [], updatedAt: 1 }],
    });
    // The grid loads when the workspace opens.
    expect((await screen.findByTestId("pane-grid")).textContent).toBe("a");
    expect([...document.querySelectorAll(".chip")].map((chip) => [chip.textContent, chip.className])).toEqual([
      ["★ Main Agent", "chip chip--main"],
      ["Dev", "chip chip--live"],
      ["custom", "chip"],
      ["V4:scout", "chip chip--v4 chip--running"],
    ]);
    expect(document.querySelector(".workspace-footer__right")?.textContent).toBe("3 panes · agentDev");
    expect(document.querySelector(".workspace-header__path")?.textContent).toBe("/projects/a");
  });

  it("starts a new grid when the workspace, its root or the restart counter changes", async () => {
    const a = workspaceRecord("a");
    const b = workspaceRecord("b");
    showShell({ workspaces: [a, b], activeWorkspaceId: "a" });
    await screen.findByTestId("pane-grid");
    act(() => useAppStore.setState({ terminalEpoch: 1 }));
    act(() => useAppStore.setState({ workspaces: [{ ...a, rootPath: "/elsewhere" }, b] }));
    await act(async () => fireEvent.click(screen.getByText("Workspace b")));
    expect(gridMounts).toEqual(["a@/projects/a", "a@/projects/a", "a@/elsewhere", "b@/projects/b"]);
  });

  it("leaves the version out when it is unknown, and offers a known update", () => {
    showShell({
      appVersion: null,
      updateInfo: {
        currentVersion: "1.3.28",
        latestVersion: "1.4.0",
        updateAvailable: true,
        notes: "",
        artifactKind: null,
        downloadUrl: null,
        sha256: null,
        signatureUrl: null,
      },
    });
    expect(document.querySelector(".workspace-footer__left > span")?.textContent).toBe("Corventis Trevalune");
    fireEvent.click(screen.getByText("Update available"));
    expect(useAppStore.getState().settingsOpen).toBe(true);
  });

  it.each([
    ["a project folder and the tools switched on", "/projects/a", true, [true, true, true]],
    ["the tools switched off", "/projects/a", false, [false, false, true]],
    ["no project folder", " ", true, [false, false, false]],
  ])("places the tools panel and the comfort row with %s", async (_, rootPath, showReportPanel, [withTools, panel, comfort]) => {
    showShell({ workspaces: [workspaceRecord("a", rootPath)], activeWorkspaceId: "a", settings: storedSettings({ showReportPanel }) });
    // What loads with the workspace is there before the layout is read.
    if (comfort) await screen.findByTestId("pane-grid");
    if (panel) await waitFor(() => expect(document.querySelector(".services-panel")).not.toBeNull());
    expect([
      document.querySelector(".workspace-content--with-tools") !== null,
      document.querySelector(".workspace-panes > .services-panel") !== null,
      document.querySelector(".workspace-comfort-row > .agent-prompt") !== null,
    ]).toEqual([withTools, panel, comfort]);
  });

  it("keeps the panels beside and below the grid through a terminal restart", async () => {
    const agent = { agentId: "alpha", task: "scan", status: "running" as const, outputLog: [], updatedAt: 1 };
    showShell({ workspaces: [workspaceRecord("a")], activeWorkspaceId: "a", settings: storedSettings(), toolsTab: "veltrane", v4SubAgents: [agent] });
    await screen.findByTestId("pane-grid");
    fireEvent.change(await screen.findByLabelText("Request"), { target: { value: "kept" } });
    fireEvent.click(screen.getByRole("button", { name: "Collapse" }));
    act(() => useAppStore.setState((state) => ({ terminalEpoch: state.terminalEpoch + 1 })));
    expect(gridMounts).toEqual(["a@/projects/a", "a@/projects/a"]);
    expect((screen.getByLabelText("Request") as HTMLTextAreaElement).value).toBe("kept");
    expect(document.querySelector(".v4-subagents-panel")?.className).toBe("v4-subagents-panel is-collapsed");
  });
});
