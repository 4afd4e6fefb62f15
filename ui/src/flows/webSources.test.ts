import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeProject } from "../store/testing/fakeProject";
import { fakeShell } from "../store/testing/fakeShell";
import { collectWebSources } from "./webSources";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

const collected = async (project: FakeProject) => {
  project.serve(fakeShell);
  return (await collectWebSources(project.root)).map((file) => file.path);
};

describe("collectWebSources", () => {
  it("takes web sources breadth first in collation order, skipping tool folders and other files", async () => {
    const project = new FakeProject().with({
      "b.ts": "b",
      "A.CSS": "a",
      "readme.md": "no",
      "Makefile": "no",
      "src/app.vue": "v",
      "node_modules/x/index.js": "no",
      "dist/bundle.js": "no",
      "vendor/lib.js": "no",
      "src/deep/page.html": "h",
    });
    expect(await collected(project)).toEqual(["A.CSS", "b.ts", "src/app.vue", "src/deep/page.html"]);
    expect(fakeShell.callsOf("list_directory")[0]).toEqual({ path: project.root, limit: 500 });
    expect(fakeShell.callsOf("read_workspace_file")[0]).toEqual({ workspaceRoot: project.root, relativePath: "A.CSS" });
  });

  it("stops at 120 files", async () => {
    const files = Object.fromEntries(Array.from({ length: 200 }, (_, index) => [`s${String(index).padStart(3, "0")}.js`, "x"]));
    expect(await collected(new FakeProject().with(files))).toHaveLength(120);
  });

  it("enters folders down to depth 8 only", async () => {
    const eight = Array.from({ length: 8 }, (_, index) => `d${index + 1}`).join("/");
    const project = new FakeProject().with({ [`${eight}/in.js`]: "x", [`${eight}/d9/out.js`]: "x" });
    expect(await collected(project)).toEqual([`${eight}/in.js`]);
  });

  it("lets a file too large for the budget end only its own folder", async () => {
    expect(await collected(new FakeProject().with({ "big.js": "x".repeat(800_000) }))).toEqual([]);
    fakeShell.reset();
    const project = new FakeProject().with({ "a/inner.js": "i", "big.js": "x".repeat(800_000), "c.js": "c", "z/later.js": "l" });
    expect(await collected(project)).toEqual(["a/inner.js"]);
  });

  it.each([
    ["exactly the budget in bytes", "€".repeat(250_000), ["m.js"]],
    ["one three-byte character over it, though far shorter", "€".repeat(250_001), []],
  ])("counts UTF-8 bytes: %s", async (_, content, expected) => {
    expect(await collected(new FakeProject().with({ "m.js": content }))).toEqual(expected);
  });

  it("skips an unreadable file and fails with a failed listing", async () => {
    const project = new FakeProject().with({ "a.js": "a", "b.js": "b" }).fail("read", "a.js", "stream did not contain valid UTF-8");
    expect(await collected(project)).toEqual(["b.js"]);
    fakeShell.answer("list_directory", () => {
      throw "Path does not exist: /gone";
    });
    await expect(collectWebSources("/gone")).rejects.toBe("Path does not exist: /gone");
  });
});
