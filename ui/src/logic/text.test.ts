import { describe, expect, it } from "vitest";
import { shortenedForMessage } from "./text";

describe("shortenedForMessage", () => {
  const emoji = "\u{1F600}"; // two UTF-16 code units, one character
  it.each<[string, string, string]>([
    ["an empty value", "", ""],
    ["200 characters whole", "a".repeat(200), "a".repeat(200)],
    ["201 characters cut to 200 and an ellipsis", "a".repeat(201), `${"a".repeat(200)}…`],
    ["ten million characters", "a".repeat(10_000_000), `${"a".repeat(200)}…`],
    ["200 characters of two units each whole", emoji.repeat(200), emoji.repeat(200)],
    ["characters counted, not units, and none split", emoji.repeat(300), `${emoji.repeat(200)}…`],
  ])("%s", (_, value, shown) => {
    expect(shortenedForMessage(value)).toBe(shown);
  });
});
