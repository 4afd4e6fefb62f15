import { describe, expect, it, vi } from "vitest";
import { isBlankRoot, isUsableProjectRoot, paneWorkingDirectory } from "./roots";

describe("project roots", () => {
  it.each<[string | null | undefined, boolean]>([
    [undefined, true],
    [null, true],
    ["", true],
    ["   \t", true],
    [".", true],
    [" . ", true],
    ["./", false],
    ["/home/ada/game", false],
    ["..", false],
  ])("isBlankRoot(%j) is %s", (path, blank) => {
    expect(isBlankRoot(path)).toBe(blank);
  });

  it.each([undefined, "", "  ", "."])("refuses the blank root %j without asking the back end", async (path) => {
    const ask = vi.fn(async () => true);
    await expect(isUsableProjectRoot(path, ask)).resolves.toBe(false);
    expect(ask).not.toHaveBeenCalled();
  });

  it("asks about the trimmed path and takes only a true answer", async () => {
    const ask = vi.fn(async (path: string) => path === "/home/ada/game");
    await expect(isUsableProjectRoot("  /home/ada/game\n", ask)).resolves.toBe(true);
    expect(ask).toHaveBeenCalledWith("/home/ada/game");
    await expect(isUsableProjectRoot("/opt/corventis-trevalune", ask)).resolves.toBe(false);
  });

  it("counts a failed test as a refusal", async () => {
    await expect(isUsableProjectRoot("/x", async () => Promise.reject("Command is_valid_project_root not found"))).resolves.toBe(false);
  });

  it.each([
    [" /w/sub ", "/w", "/w/sub"],
    ["", " /w ", "/w"],
    [".", "/w", "/w"],
    ["  ", "/w", "/w"],
  ])("a pane with cwd %j in root %j runs in %j", (cwd, rootPath, expected) => {
    expect(paneWorkingDirectory({ cwd }, { rootPath })).toBe(expected);
  });
});
