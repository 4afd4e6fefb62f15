import { describe, expect, it } from "vitest";
import { posixDialect, shellDialectFor, substituteCliPath, windowsDialect } from "./shellDialect";

describe("shell dialect", () => {
  it("takes the POSIX branch for every platform but windows", () => {
    expect(shellDialectFor("windows")).toBe(windowsDialect);
    expect(shellDialectFor("linux")).toBe(posixDialect);
    expect(posixDialect).toMatchObject({ lineEnd: "\r", clearCommand: "clear" });
    expect(windowsDialect).toMatchObject({ lineEnd: "\r\n", clearCommand: "cls" });
  });

  it.each([
    ["/usr/local/bin/corventis", "'/usr/local/bin/corventis'"],
    ["/home/o'neil/bin/corventis", "'/home/o'\\''neil/bin/corventis'"],
    ["/a b/$(rm -rf ~)/`x`", "'/a b/$(rm -rf ~)/`x`'"],
  ])("quotes %j for a POSIX shell as %s", (path, quoted) => {
    expect(posixDialect.quotePath(path)).toBe(quoted);
  });

  it("doubles a double quote for cmd.exe", () => {
    expect(windowsDialect.quotePath('C:\\Tools\\a"b\\corventis.cmd')).toBe('"C:\\Tools\\a""b\\corventis.cmd"');
  });
});

describe("substituteCliPath", () => {
  it.each<[string, string | null | undefined, string]>([
    ["corventis agent", " /opt/cli/corventis ", "'/opt/cli/corventis' agent"],
    ["Corventis\tv4 --provider cloud", "/c", "'/c'\tv4 --provider cloud"],
    ["corventis", "/c", "'/c'"],
    ["corventis agent", "", "corventis agent"],
    ["corventis agent", "   ", "corventis agent"],
    ["corventis agent", null, "corventis agent"],
    ["corventisx agent", "/c", "corventisx agent"],
    [" corventis agent", "/c", " corventis agent"],
    ["npm run dev", "/c", "npm run dev"],
  ])("%j with CLI %j types %j", (command, cliPath, expected) => {
    expect(substituteCliPath(command, cliPath, posixDialect)).toBe(expected);
  });

  it("keeps a dollar sign of the path literal", () => {
    expect(substituteCliPath("corventis agent", "/p$&/c", posixDialect)).toBe("'/p$&/c' agent");
  });
});
