// A project folder in memory behind the fake shell, answering the project-file commands the way
// the back end does: relative paths cleaned (blanks trimmed, leading "/" and "\" dropped, both
// separators split, "." skipped, ".." refused) for reads, writes and deletes, while `path_exists`
// looks the joined text up as the file system would (only "/" separates, "." and empty parts skip).

import type { DirEntry, WriteWorkspaceFileResult } from "../../types/records";
import type { Args, FakeShell } from "./fakeShell";

const MERGE_MARKER = "<!-- corventis-kiv-inject -->";

export class FakeProject {
  files = new Map<string, string>();
  folders = new Set<string>();
  private failures = new Map<string, string>();

  constructor(readonly root = "/projects/site") {}

  /** Adds files (and their folders) by clean relative path. */
  with(files: Record<string, string>): this {
    for (const [path, content] of Object.entries(files)) this.put(path, content);
    return this;
  }

  folder(path: string): this {
    const parts = path.split("/");
    for (let index = 1; index <= parts.length; index++) this.folders.add(parts.slice(0, index).join("/"));
    return this;
  }

  /** Makes one command fail for one clean path ("read", "write" or "delete"). */
  fail(command: "read" | "write" | "delete", path: string, text: string): this {
    this.failures.set(`${command}:${path}`, text);
    return this;
  }

  put(path: string, content: string): void {
    const slash = path.lastIndexOf("/");
    if (slash > 0) this.folder(path.slice(0, slash));
    this.files.set(path, content);
  }

  /** The back end's cleaning of a relative path. */
  static clean(relativePath: string): string {
    const text = relativePath.trim().replace(/^[\\/]+/, "");
    if (text === "" || /^[A-Za-z]:/.test(text)) throw "Invalid relative path";
    const parts: string[] = [];
    for (const part of text.split(/[\\/]/)) {
      if (part === "" || part === ".") continue;
      if (part === "..") throw "Invalid relative path";
      parts.push(part);
    }
    if (parts.length === 0) throw "Invalid relative path";
    return parts.join("/");
  }

  /** What the file system finds at an absolute path: only "/" separates. */
  private lookUp(absolute: string): "file" | "folder" | undefined {
    const text = absolute.trim();
    if (text === this.root) return "folder";
    if (!text.startsWith(`${this.root}/`)) return undefined;
    const parts: string[] = [];
    for (const part of text.slice(this.root.length + 1).split("/")) {
      if (part === "" || part === ".") continue;
      if (part === "..") parts.pop();
      else parts.push(part);
    }
    const path = parts.join("/");
    if (path === "") return "folder";
    return this.files.has(path) ? "file" : this.folders.has(path) ? "folder" : undefined;
  }

  private checkRoot(workspaceRoot: string): void {
    if (workspaceRoot.trim() !== this.root) throw `Invalid workspace root: No such file or directory (os error 2)`;
  }

  private failure(command: string, path: string): void {
    const text = this.failures.get(`${command}:${path}`);
    if (text !== undefined) throw text;
  }

  list(path: string, limit: number | null): DirEntry[] {
    const folder = path.trim().replace(/\/+$/, "");
    const kind = this.lookUp(folder);
    if (kind === undefined) throw `Path does not exist: ${folder}`;
    if (kind === "file") throw `Not a directory: ${folder}`;
    const prefix = folder === this.root ? "" : `${folder.slice(this.root.length + 1)}/`;
    const children = new Map<string, boolean>();
    for (const [set, isDir] of [[this.folders, true], [this.files.keys(), false]] as const) {
      for (const entry of set) {
        if (!entry.startsWith(prefix)) continue;
        const rest = entry.slice(prefix.length);
        if (rest === "" || rest.includes("/") || rest.startsWith(".")) continue;
        children.set(rest, isDir);
      }
    }
    const entries = [...children].map(([name, isDir]) => ({ name, path: `${folder}/${name}`, isDir }));
    entries.sort((a, b) => (a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1));
    return entries.slice(0, limit === null ? 200 : Math.min(limit, 500));
  }

  read(workspaceRoot: string, relativePath: string): string {
    this.checkRoot(workspaceRoot);
    const path = FakeProject.clean(relativePath);
    this.failure("read", path);
    const content = this.files.get(path);
    if (content === undefined) throw `File not found: ${this.root}/${path}`;
    return content;
  }

  write(workspaceRoot: string, relativePath: string, content: string, mergeMode: string | null): WriteWorkspaceFileResult {
    this.checkRoot(workspaceRoot);
    const path = FakeProject.clean(relativePath);
    this.failure("write", path);
    if (this.folders.has(path)) throw "Target path escapes workspace root";
    const joined = `${workspaceRoot.trim()}/${path}`;
    const existing = this.files.get(path);
    const mode = (mergeMode ?? "overwrite").toLowerCase();
    if (existing !== undefined && mode === "skip_if_exists") return { path: joined, written: false, merged: false, skipped: true };
    if (existing !== undefined && mode === "merge_html_body") {
      this.put(path, mergeHtmlBody(existing, content));
      return { path: joined, written: true, merged: true, skipped: false };
    }
    this.put(path, content);
    return { path: joined, written: true, merged: false, skipped: false };
  }

  remove(workspaceRoot: string, relativePath: string): boolean {
    this.checkRoot(workspaceRoot);
    const path = FakeProject.clean(relativePath);
    this.failure("delete", path);
    if (this.folders.has(path)) throw "Refusing to delete a non-file workspace path";
    return this.files.delete(path);
  }

  /** Answers the project-file commands on `shell`. */
  serve(shell: FakeShell): this {
    shell
      .answer("list_directory", ({ path, limit }: Args) => this.list(path as string, limit as number | null))
      .answer("path_exists", ({ path }: Args) => this.lookUp(path as string) !== undefined)
      .answer("is_valid_project_root", ({ path }: Args) => (path as string).trim() === this.root)
      .answer("read_workspace_file", ({ workspaceRoot, relativePath }: Args) => this.read(workspaceRoot as string, relativePath as string))
      .answer("write_workspace_file", ({ payload }: Args) => {
        const { workspaceRoot, relativePath, content, mergeMode } = payload as Record<string, string | null>;
        return this.write(workspaceRoot!, relativePath!, content!, mergeMode);
      })
      .answer("delete_workspace_file", ({ workspaceRoot, relativePath }: Args) => this.remove(workspaceRoot as string, relativePath as string));
    return this;
  }
}

/** The back end's HTML merge, enough for tests: the incoming body goes once before "</body>". */
function mergeHtmlBody(existing: string, incoming: string): string {
  if (existing.includes(MERGE_MARKER)) return existing;
  const body = /<body[^>]*>([\s\S]*)<\/body>/i.exec(incoming)?.[1]?.trim() || incoming;
  const block = `\n${MERGE_MARKER}\n<div data-corventis-kiv="injected">\n${body}\n</div>\n`;
  const at = existing.lastIndexOf("</body>");
  return at < 0 ? `${existing}\n${block}` : existing.slice(0, at) + block + existing.slice(at);
}
