import { describe, expect, it } from "vitest";
import { formatServiceResult } from "./formatServiceResult";

const fence = (json: string) => "```json\n" + json + "\n```";
const lines = (...text: string[]) => text.join("\n");

describe("formatServiceResult", () => {
  it.each<[string, unknown, string]>([
    ["an empty object", {}, fence("{}")],
    ["null", null, fence("null")],
    ["an object with only empty texts after the header lines", { summary: "", html: "" }, fence('{\n  "summary": "",\n  "html": ""\n}')],
    ["status and confidence", { status: "ok", confidence: 0.875 }, lines("Status: ok", "Confidence: 88%")],
    ["the inner result of a result", { result: { result: { a: 1 }, other: 2 } }, lines("", fence('{\n  "a": 1\n}'))],
    ["a result list", { result: [1] }, lines("", fence("[\n  1\n]"))],
    ["route and template as text", { route: "r", template: "t", time_ms: 2.5 }, lines("Route: r", "Template: t", "Time: 3ms")],
    ["a route object with an action only", { route: { module: 1, action: "a" }, template: null }, "Action: a"],
    [
      "every line in its order, empty header texts kept",
      {
        html: "<p>é</p>", markdown: "**m**", output: "out", result: "res", summary: "sum", processing_time: 12.5, time_ms: "no",
        confidence: 0.5, template: { name: "Shop", category: 7 }, route: ["x"], module: "", task_id: "t1", status: "done",
      },
      lines(
        "Status: done", "Task: t1", "Module: ", "Template: Shop", "Confidence: 50%", "Time: 13ms",
        "", "sum", "", "res", "", "out", "", "**m**", "", "[HTML output 8 chars — open in browser from project if saved]",
      ),
    ],
  ])("%s", (_, reply, expected) => {
    expect(formatServiceResult(reply)).toBe(expected);
  });

  it("cuts a JSON dump at 12,000 characters", () => {
    const text = formatServiceResult({ result: { big: "x".repeat(20_000) } });
    expect(text.length).toBe("\n```json\n".length + 12_000 + "\n```".length);
    expect(text.endsWith("x\n```")).toBe(true);
  });
});
