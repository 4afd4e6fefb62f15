import { describe, expect, it } from "vitest";
import { stripAnsi } from "./ansi";

describe("stripAnsi", () => {
  it.each([
    ["colours and resets", "\u001b[1;32mok\u001b[0m done", "ok done"],
    ["a bare reset", "\u001b[mplain", "plain"],
    ["only colour codes and blanks", " \u001b[31m\u001b[0m \n", ""],
    ["other escape sequences stay", "\u001b[2Kline\u001b[1A", "\u001b[2Kline\u001b[1A"],
    ["blanks around the text", "\n  repo list  \n", "repo list"],
  ])("%s", (_, text, stripped) => {
    expect(stripAnsi(text)).toBe(stripped);
  });
});
