// Folding the main agent's deck events into the record of its current run.

import type { AgentRunState, DeckEvent } from "../types/agent";
import { trimWhiteSpace } from "./text";

export const initialAgentRun: AgentRunState = {
  status: "idle",
  toolCount: 0,
  iterationCount: 0,
  reportMarkdown: "",
  summaryTitle: "",
  summarySections: [],
};

const DEFAULT_REPORT_TITLE = "Analysis report";
const MAX_SUMMARY_SECTIONS = 8;

const isPresent = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

/** A record without the optional keys named; absent, not merely undefined. */
function without(run: AgentRunState, ...keys: Array<"currentTool" | "lastToolSuccess" | "elapsed">): AgentRunState {
  const next = { ...run };
  for (const key of keys) delete next[key];
  return next;
}

/** Only the value false is a failure; a missing `success` counts as success. */
const finishedStatus = (event: DeckEvent) => (event.success === false ? "failed" : "complete");

const cleanHeading = (text: string) => trimWhiteSpace(text.replace(/[*_`]/g, ""));

export function summarizeReport(markdown: string): { title: string; sections: string[] } {
  let title = DEFAULT_REPORT_TITLE;
  const sections: string[] = [];
  for (const line of markdown.split("\n")) {
    // "." stops at a CR, so a line still ending in one is no heading.
    const top = title === DEFAULT_REPORT_TITLE ? /^#\s+(.+)$/.exec(line) : null;
    if (top) {
      title = cleanHeading(top[1]);
      continue;
    }
    const second = /^##\s+(.+)$/.exec(line);
    if (second && sections.length < MAX_SUMMARY_SECTIONS) sections.push(cleanHeading(second[1]));
  }
  return { title, sections };
}

/** The run after one event; the same record when the event changes nothing. */
export function reduceAgentRun(run: AgentRunState, event: DeckEvent): AgentRunState {
  switch (event.type) {
    case "agent_start":
      return {
        ...without(run, "currentTool"),
        status: "running",
        toolCount: 0,
        iterationCount: 0,
        reportMarkdown: "",
        summaryTitle: "",
        summarySections: [],
      };
    case "tool_start": {
      const next: AgentRunState = {
        ...without(run, "currentTool"),
        status: "running",
        toolCount: isPresent(event.index) ? event.index : run.toolCount + 1,
      };
      if (isPresent(event.tool)) next.currentTool = event.tool;
      return next;
    }
    case "tool_end": {
      const next = without(run, "currentTool", "lastToolSuccess");
      if (isPresent(event.success)) next.lastToolSuccess = event.success;
      return next;
    }
    case "report_ready":
      return event.markdown ? { ...run, reportMarkdown: event.markdown } : run;
    case "run_complete": {
      const next: AgentRunState = { ...without(run, "elapsed"), status: finishedStatus(event) };
      if (isPresent(event.tools)) next.toolCount = event.tools;
      if (isPresent(event.iterations)) next.iterationCount = event.iterations;
      if (isPresent(event.elapsed)) next.elapsed = event.elapsed;
      return next;
    }
    case "run_summary": {
      const summary = event.title
        ? { title: event.title, sections: event.sections ?? [] }
        : summarizeReport(run.reportMarkdown);
      return { ...run, status: finishedStatus(event), summaryTitle: summary.title, summarySections: summary.sections };
    }
    default:
      return run;
  }
}
