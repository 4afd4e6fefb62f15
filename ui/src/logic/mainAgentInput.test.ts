import { describe, expect, it } from "vitest";
import { frameMainAgentInput } from "./mainAgentInput";

describe("frameMainAgentInput", () => {
  it.each([
    ["a", "a\r\n"],
    ["", "\r\n"],
    ["a\nb", "{{{\r\na\r\nb\r\n}}}\r\n"],
    ["a\n", "{{{\r\na\r\n\r\n}}}\r\n"],
    // Every LF becomes CR LF, whatever precedes it.
    ["a\r\nb", "{{{\r\na\r\r\nb\r\n}}}\r\n"],
    ["a\rb", "a\rb\r\n"],
  ])("frames %j as %j", (text, framed) => {
    expect(frameMainAgentInput(text)).toBe(framed);
  });
});
