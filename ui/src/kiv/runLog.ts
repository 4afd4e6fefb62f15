// The lines the KIV tab shows after planning and after a run.

import { trimWhiteSpace } from "../logic/text";
import { isJsonObject, type KivExecutionPayload, type KivStepResult } from "./types";

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/** What the architect made: the plan's kind, the framework it found and the size of the plan. */
export function architectLogLine(plan: KivExecutionPayload): string {
  const framework = isJsonObject(plan.analysis) ? plan.analysis.detected_framework : undefined;
  return `Architect: ${String(plan.workspace_type)} · ${typeof framework === "string" ? framework : "Unknown"} · ${plan.instructions.length} instruction(s)`;
}

/** The run log: one numbered entry per result. */
export function formatKivRunLog(results: KivStepResult[]): string {
  return results
    .map((result, index) => {
      const header = `[${index + 1}] ${result.layer.toUpperCase()} — ${result.success ? "OK" : "FAIL"}`;
      const body = text(result.output) ?? text(result.error) ?? "";
      return trimWhiteSpace(`${header}\n${body}`);
    })
    .join("\n\n");
}
