import { describe, expect, it } from "vitest";
import type { AgentRunState, DeckEvent } from "../types/agent";
import { initialAgentRun, reduceAgentRun, summarizeReport } from "./agentRun";

const fold = (events: DeckEvent[], start: AgentRunState = initialAgentRun) => events.reduce(reduceAgentRun, start);

describe("reduceAgentRun", () => {
  it("follows a whole run", () => {
    const run = fold([
      { type: "agent_start" },
      { type: "tool_start", tool: "read_file" },
      { type: "tool_end", success: false },
      { type: "tool_start", index: 5, tool: "write_file" },
      { type: "report_ready", markdown: "# Report" },
      { type: "run_complete", success: true, tools: 7, iterations: 3, elapsed: "12.5s" },
    ]);
    expect(run).toEqual({
      status: "complete",
      toolCount: 7,
      iterationCount: 3,
      currentTool: "write_file",
      lastToolSuccess: false,
      elapsed: "12.5s",
      reportMarkdown: "# Report",
      summaryTitle: "",
      summarySections: [],
    });
  });

  it("counts tool starts on from the current count unless an index is given", () => {
    expect(fold([{ type: "tool_start" }, { type: "tool_start" }]).toolCount).toBe(2);
    expect(fold([{ type: "tool_start" }, { type: "tool_start", index: 5 }]).toolCount).toBe(5);
  });

  it("clears the current tool at its end and the success flag when the end carries none", () => {
    const run = fold([{ type: "tool_start", tool: "t" }, { type: "tool_end", success: true }, { type: "tool_end" }]);
    expect(run).not.toHaveProperty("currentTool");
    expect(run).not.toHaveProperty("lastToolSuccess");
  });

  it("starts a run afresh but keeps the previous tool result and elapsed time", () => {
    const run = fold([
      { type: "tool_start", tool: "t" },
      { type: "tool_end", success: true },
      { type: "report_ready", markdown: "old" },
      { type: "run_summary", title: "Old", sections: ["A"] },
      { type: "run_complete", elapsed: 9 },
      { type: "agent_start" },
    ]);
    expect(run).toEqual({
      ...initialAgentRun,
      status: "running",
      lastToolSuccess: true,
      elapsed: 9,
    });
  });

  it.each([
    [{ type: "run_complete" }, "complete"],
    [{ type: "run_complete", success: true }, "complete"],
    [{ type: "run_complete", success: false }, "failed"],
    [{ type: "run_summary", title: "T" }, "complete"],
    [{ type: "run_summary", title: "T", success: false }, "failed"],
  ] as Array<[DeckEvent, string]>)("%j ends the run as %s", (event, status) => {
    expect(reduceAgentRun(initialAgentRun, event).status).toBe(status);
  });

  it("clears elapsed on a run-complete event without one and keeps counts it does not carry", () => {
    const run = fold([{ type: "tool_start" }, { type: "run_complete", elapsed: "1s" }, { type: "run_complete" }]);
    expect(run).not.toHaveProperty("elapsed");
    expect(run.toolCount).toBe(1);
  });

  it("keeps the report when a report event carries no text, and takes the given summary", () => {
    const run = fold([
      { type: "report_ready", markdown: "# Kept" },
      { type: "report_ready", markdown: "" },
      { type: "run_summary", title: "Given", sections: ["One"] },
    ]);
    expect(run.reportMarkdown).toBe("# Kept");
    expect([run.summaryTitle, run.summarySections]).toEqual(["Given", ["One"]]);
    expect(reduceAgentRun(run, { type: "run_summary", title: "Bare" }).summarySections).toEqual([]);
  });

  it("summarises the report when the summary event has no title", () => {
    const run = fold([
      { type: "report_ready", markdown: "# **Audit** of `core`_x_\n## Findings\n" },
      { type: "run_summary" },
    ]);
    expect([run.summaryTitle, run.summarySections]).toEqual(["Audit of corex", ["Findings"]]);
  });

  it("returns the same record for events that change nothing", () => {
    for (const event of [{ type: "mystery" }, {}, { type: "report_ready" }] as DeckEvent[]) {
      expect(reduceAgentRun(initialAgentRun, event)).toBe(initialAgentRun);
    }
  });
});

describe("summarizeReport", () => {
  it("takes the first top-level heading as title and up to eight second-level headings", () => {
    const markdown = [
      "intro",
      "## Before the title",
      "# First *title*",
      "# Second title",
      "### Deeper",
      ...Array.from({ length: 9 }, (_, index) => `## Section ${index + 1}`),
    ].join("\n");
    const { title, sections } = summarizeReport(markdown);
    expect(title).toBe("First title");
    expect(sections).toEqual(["Before the title", ...Array.from({ length: 7 }, (_, index) => `Section ${index + 1}`)]);
  });

  it.each([
    ["no heading at all", "just text\n", "Analysis report", []],
    ["a heading without a blank", "#Title\n##Sub\n", "Analysis report", []],
    ["lines still ending in CR", "# Title\r\n## Sub\r\n", "Analysis report", []],
    ["an empty report", "", "Analysis report", []],
  ])("%s gives the default title", (_, markdown, title, sections) => {
    expect(summarizeReport(markdown)).toEqual({ title, sections });
  });
});
