import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store";
import { deferred, fakeShell, type Args } from "../../store/testing/fakeShell";
import { answerLiveCommands, authStatus, storedSettings, workspaceRecord, type LiveBackend } from "../../store/testing/fixtures";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import type { WorkspaceDefinition } from "../../types/records";
import { Sidebar } from "./Sidebar";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();
const PROJECT = "/home/ada/games/space-race";
let backend: LiveBackend;

beforeEach(() => {
  backend = answerLiveCommands(fakeShell);
  fakeShell
    .answer("is_valid_project_root", ({ path }: Args) => path === PROJECT || path === "/home/ada/other")
    .answer("list_directory", [])
    .answer("plugin:dialog|open", null)
    .answer("plugin:dialog|message", false);
});

function showSidebar(workspaces: WorkspaceDefinition[] = [], activeWorkspaceId: string | null = workspaces[0]?.id ?? null) {
  backend.workspaces = structuredClone(workspaces);
  useAppStore.setState({ loading: false, bootstrapped: true, workspaces, activeWorkspaceId, settings: storedSettings() });
  return render(<Sidebar />);
}

const field = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string | RegExp, value: string) => fireEvent.change(field(label), { target: { value } });
const press = (name: string) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
const errorLine = () => document.querySelector(".sidebar__error")?.textContent ?? null;
const savedWorkspaces = () => fakeShell.callsOf("workspace_save").map((args) => args.workspace as WorkspaceDefinition);

describe("new-workspace form", () => {
  it("creates the chosen preset on a usable folder and empties only the root field", async () => {
    showSidebar();
    fireEvent.change(screen.getByLabelText("Preset"), { target: { value: "fullStack" } });
    expect(screen.getByText("V3 agent, dev server, and git shell in one layout.")).toBeTruthy();
    type("Name", "  Space Race ");
    type("Root path", ` ${PROJECT} `);
    await press("Create workspace");
    expect(fakeShell.callsOf("is_valid_project_root")).toEqual([{ path: PROJECT }]);
    const [saved] = savedWorkspaces();
    expect(saved).toMatchObject({ name: "Space Race", rootPath: PROJECT, preset: "fullStack" });
    expect(saved.layout.panes.map((pane) => pane.role)).toEqual(["mainAgent", "dev", "git"]);
    expect(useAppStore.getState().activeWorkspaceId).toBe(saved.id);
    expect(field("Root path").value).toBe("");
    expect(field("Name").value).toBe("  Space Race ");
    expect(errorLine()).toBeNull();
  });

  it("passes the chosen provider for the V4 preset only, with its hint", async () => {
    showSidebar();
    fireEvent.change(screen.getByLabelText("Preset"), { target: { value: "v4Operating" } });
    fireEvent.change(screen.getByLabelText("V4 Provider"), { target: { value: "byok" } });
    expect(screen.getByText("Uses the API key configured in Settings → API Management. Configure it there before launching.")).toBeTruthy();
    type("Name", " ");
    type("Root path", PROJECT);
    await press("Create workspace");
    expect(savedWorkspaces()[0]).toMatchObject({ name: "Workspace", preset: "v4Operating" });
    expect(savedWorkspaces()[0].layout.panes[0].startupCommand).toBe("corventis v4 --non-interactive --provider byok");
  });

  it.each([
    ["an empty root, without asking", "", 0],
    ["a folder the back end refuses", "/opt/corventis-trevalune", 1],
  ])("refuses %s", async (_name, root, asked) => {
    showSidebar();
    type("Root path", root);
    await press("Create workspace");
    expect(errorLine()).toBe(
      "Browse to your game/project folder (must exist and contain your code — not the Trevalune install folder).",
    );
    expect(fakeShell.callsOf("is_valid_project_root")).toHaveLength(asked);
    expect(fakeShell.commands()).not.toContain("workspace_save");
  });

  it("shows a failed save in the error line and keeps the form", async () => {
    showSidebar();
    fakeShell.reject("workspace_save", "Permission denied (os error 13)");
    type("Root path", PROJECT);
    await press("Create workspace");
    expect(errorLine()).toBe("Permission denied (os error 13)");
    expect(field("Root path").value).toBe(PROJECT);
    expect(useAppStore.getState().workspaces).toEqual([]);
  });

  it("takes a picked folder as the root and, while the name is untouched, as the name", async () => {
    showSidebar();
    fakeShell.answer("plugin:dialog|open", PROJECT);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Browse" }).at(-1)!));
    expect(fakeShell.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: false } }]);
    expect(field("Root path").value).toBe(PROJECT);
    expect(field("Name").value).toBe("space-race");

    type("Name", "Racer");
    fakeShell.answer("plugin:dialog|open", "/home/ada/other");
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Browse" }).at(-1)!));
    expect(fakeShell.callsOf("plugin:dialog|open")[1]).toEqual({ options: { directory: true, multiple: false, defaultPath: PROJECT } });
    expect(field("Name").value).toBe("Racer");

    fakeShell.answer("plugin:dialog|open", null);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Browse" }).at(-1)!));
    expect(field("Root path").value).toBe("/home/ada/other");
  });
});

describe("project folder", () => {
  it("follows the active workspace, keeping the last path for one without a root", () => {
    const a = workspaceRecord("a", PROJECT);
    const blank = workspaceRecord("blank", "");
    showSidebar([a, blank]);
    expect(field("Path for “Workspace a”").value).toBe(PROJECT);
    act(() => useAppStore.setState({ activeWorkspaceId: "blank" }));
    expect(field("Path for “Workspace blank”").value).toBe(PROJECT);
  });

  it("refuses an empty path without asking and names it", async () => {
    showSidebar([workspaceRecord("a", "")]);
    await press("Apply & restart terminals");
    expect(errorLine()).toBe("Choose an existing project folder (not the Trevalune install folder): (empty)");
    expect(fakeShell.commands()).toEqual([]);
  });

  it("stores an accepted folder as the root of the workspace and every pane, and clears the error line", async () => {
    showSidebar([workspaceRecord("a", "")]);
    await press("Apply & restart terminals");
    type("Path for “Workspace a”", "/nowhere");
    await press("Apply & restart terminals");
    expect(errorLine()).toBe("Choose an existing project folder (not the Trevalune install folder): /nowhere");
    type("Path for “Workspace a”", `  ${PROJECT}  `);
    await press("Apply & restart terminals");
    expect(errorLine()).toBeNull();
    const [saved] = savedWorkspaces();
    expect(saved.rootPath).toBe(PROJECT);
    expect(saved.layout.panes.map((pane) => pane.cwd)).toEqual([PROJECT, PROJECT]);
    expect(useAppStore.getState().terminalEpoch).toBe(1);
  });

  it("starts the picker at the folder text, else at the new root", async () => {
    showSidebar([workspaceRecord("a", "")]);
    type("Root path", "/home/ada/other");
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Browse" })[0]));
    expect(fakeShell.callsOf("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: false, defaultPath: "/home/ada/other" } }]);
  });
});

describe("workspace list", () => {
  const question = "Delete workspace “Workspace a” from Trevalune?\n\nProject files will not be deleted.";

  it("asks before deleting and changes nothing on Cancel", async () => {
    showSidebar([workspaceRecord("a"), workspaceRecord("b")]);
    const remove = screen.getByRole("button", { name: "Delete workspace Workspace a" });
    expect(remove.getAttribute("title")).toBe("Delete workspace “Workspace a”");
    await act(async () => fireEvent.click(remove));
    expect(fakeShell.callsOf("plugin:dialog|message")).toEqual([{ message: question, buttons: "OkCancel" }]);
    expect(fakeShell.commands()).not.toContain("workspace_delete");
    expect(useAppStore.getState().workspaces.map((workspace) => workspace.id)).toEqual(["a", "b"]);
  });

  it("deletes on yes, and reports a failed delete in a message box", async () => {
    showSidebar([workspaceRecord("a"), workspaceRecord("b")]);
    fakeShell.answer("plugin:dialog|message", true);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete workspace Workspace a" })));
    expect(fakeShell.callsOf("workspace_delete")).toEqual([{ id: "a" }]);
    expect(useAppStore.getState()).toMatchObject({ activeWorkspaceId: "b" });

    fakeShell.reject("workspace_delete", "Workspace not found: b");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete workspace Workspace b" })));
    expect(fakeShell.callsOf("plugin:dialog|message").at(-1)).toEqual({ message: "Workspace not found: b", buttons: "Ok" });
    expect(useAppStore.getState().workspaces.map((workspace) => workspace.id)).toEqual(["b"]);
  });

  it("marks the active workspace and selects another on a press", async () => {
    showSidebar([workspaceRecord("a"), workspaceRecord("b")]);
    const items = () => [...document.querySelectorAll(".sidebar__item")].map((item) => item.className);
    expect(items()).toEqual(["sidebar__item is-active", "sidebar__item"]);
    await act(async () => fireEvent.click(screen.getByText("Workspace b")));
    expect(items()).toEqual(["sidebar__item", "sidebar__item is-active"]);
    expect(useAppStore.getState().terminalEpoch).toBe(1);
  });
});

describe("account and CLI rows", () => {
  const accountButton = () => document.querySelector(".sidebar__auth") as HTMLButtonElement;

  it("opens the login without a session and checks the status even when that fails", async () => {
    showSidebar();
    fakeShell.reject("launch_corventis_login", "Command launch_corventis_login not found");
    fakeShell.answer("corventis_auth_status", authStatus({ authenticated: false, hasToken: false }));
    expect([accountButton().textContent, accountButton().className]).toEqual(["login", "sidebar__auth warn"]);
    await act(async () => fireEvent.click(accountButton()));
    expect(fakeShell.commands()).toEqual(["launch_corventis_login", "corventis_auth_status"]);
    expect(screen.getByText("not found").className).toContain("warn");
  });

  it("only checks the status of a signed-in user, and names the user", async () => {
    showSidebar([workspaceRecord("a")]);
    act(() => useAppStore.setState({ auth: authStatus(), corventisCliPath: "/usr/bin/corventis" }));
    fakeShell.answer("corventis_auth_status", authStatus());
    await act(async () => fireEvent.click(accountButton()));
    expect(fakeShell.commands().filter((command) => command !== "list_directory")).toEqual(["corventis_auth_status"]);
    expect([accountButton().textContent, accountButton().title]).toEqual(["ada@example.com", "Logged in as ada@example.com"]);
    expect(screen.getByText("detected").className).toContain("ok");
    expect(document.querySelector(".sidebar__meta-path")?.textContent).toBe("/projects/a");
  });
});

describe("deferred answers", () => {
  it("keeps the form usable while a create is still being saved", async () => {
    showSidebar();
    const save = deferred<WorkspaceDefinition>();
    fakeShell.answer("workspace_save", () => save.promise);
    type("Root path", PROJECT);
    await press("Create workspace");
    expect(field("Root path").value).toBe(PROJECT);
    await act(async () => save.resolve({ ...workspaceRecord("new", PROJECT) }));
    expect(field("Root path").value).toBe("");
  });
});
