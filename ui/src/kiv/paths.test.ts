import { describe, expect, it } from "vitest";
import { namesNoFile, normalizeRelativePath } from "./paths";

describe("normalizeRelativePath", () => {
  it.each([
    ["a.ts", "a.ts"],
    ["./a.ts", "a.ts"],
    ["  src\\app//./a.ts  ", "src/app/a.ts"],
    ["/src/a.ts", "src/a.ts"],
    ["src/./a.ts/", "src/a.ts"],
    ["a b/c.ts", "a b/c.ts"],
  ])("sends %j as %j", (given, sent) => {
    expect(normalizeRelativePath(given)).toBe(sent);
  });

  it.each(["", "  ", "./", "/", "../a.ts", "src/../../a.ts", "src\\..\\a.ts"])("refuses %j before anything is sent", (given) => {
    expect(() => normalizeRelativePath(given)).toThrow("Invalid relative path");
  });
});

describe("namesNoFile", () => {
  it.each([
    ["", true],
    ["./", true],
    [".\\", true],
    [".", false],
    [" ", false],
    ["./a", false],
  ])("%j → %s", (given, expected) => {
    expect(namesNoFile(given)).toBe(expected);
  });
});
