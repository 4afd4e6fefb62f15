import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store";
import { deferred, fakeShell, type Args } from "../../store/testing/fakeShell";
import { workspaceRecord } from "../../store/testing/fixtures";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import type { DirEntry } from "../../types/records";
import { FileTree } from "./FileTree";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();

const entry = (name: string, isDir: boolean): DirEntry => ({ name, path: `/projects/a/${name}`, isDir });
const items = () => [...document.querySelectorAll(".file-tree__item")].map((item) => [item.textContent, item.className]);

function showTree(rootPath = "/projects/a") {
  useAppStore.setState({ workspaces: [workspaceRecord("a", rootPath)], activeWorkspaceId: "a" });
  return render(<FileTree />);
}

describe("project file tree", () => {
  beforeEach(() => {
    fakeShell.answer("list_directory", [entry("src", true), entry("assets", true), entry("README.md", false)]);
  });

  it("lists the root's top level in the back end's order, folders marked", async () => {
    await act(async () => void showTree());
    expect(fakeShell.callsOf("list_directory")).toEqual([{ path: "/projects/a", limit: 120 }]);
    expect(screen.getByText("Project files")).toBeTruthy();
    expect(document.querySelector(".file-tree__path")?.textContent).toBe("/projects/a");
    expect(items()).toEqual([
      ["📁src", "file-tree__item is-dir"],
      ["📁assets", "file-tree__item is-dir"],
      ["📄README.md", "file-tree__item is-file"],
    ]);
  });

  it.each(["", ".", "  "])("renders nothing and lists nothing for the root %j", (root) => {
    showTree(root);
    expect(document.body.textContent).toBe("");
    expect(fakeShell.commands()).toEqual([]);
  });

  it("shows a failed listing's text and no entries", async () => {
    fakeShell.reject("list_directory", "Path does not exist: /projects/a");
    await act(async () => void showTree());
    expect(document.querySelector(".file-tree__error")?.textContent).toBe("Path does not exist: /projects/a");
    expect(items()).toEqual([]);
  });

  it("lists again when the saved record changes, and lets only the latest listing land", async () => {
    const slow = deferred<DirEntry[]>();
    fakeShell.answer("list_directory", ({ path }: Args) => (path === "/projects/a" ? slow.promise : [entry("new", false)]));
    showTree();
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(async () => useAppStore.setState({ workspaces: [{ ...workspaceRecord("a", "/projects/b"), updatedAt: "2" }] }));
    await act(async () => slow.resolve([entry("stale", true)]));
    expect(items()).toEqual([["📄new", "file-tree__item is-file"]]);
    expect(screen.queryByText("Loading…")).toBeNull();
    await act(async () => useAppStore.setState({ workspaces: [{ ...workspaceRecord("a", "/projects/b"), updatedAt: "3" }] }));
    expect(fakeShell.callsOf("list_directory").map((args) => args.path)).toEqual(["/projects/a", "/projects/b", "/projects/b"]);
  });
});
