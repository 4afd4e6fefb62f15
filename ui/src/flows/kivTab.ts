// The KIV tab's two steps: planning a request ("architect") and applying an approved plan as one
// transaction, with one repair request after a failed check.

import { architectLogLine, formatKivRunLog } from "../kiv/runLog";
import { formatPayloadJson, parseKivPayload } from "../kiv/planRules";
import { compilerErrorReflex, runKivTransaction } from "./kivTransaction";
import { planKivPayload } from "./kivPlanner";
import { kivContextNow } from "./session";

export const KIV_NOT_APPROVED = "Review the JSON plan and explicitly approve it before applying workspace changes.";
export const KIV_INVALID_PLAN = "The execution plan is not a valid KIV payload.";

/** The plan for a request, as the tab's JSON text, and the architect's log line. */
export async function architectKivPlan(userPrompt: string, workspaceRoot: string): Promise<{ planText: string; log: string }> {
  const { payload } = await planKivPayload(await kivContextNow(userPrompt, workspaceRoot));
  return { planText: formatPayloadJson(payload), log: architectLogLine(payload) };
}

/**
 * Applies the plan text as it was approved; the run log, and the repaired plan's text when a
 * failed check got one. Fails with `KIV_INVALID_PLAN` for a text that is no plan.
 */
export async function applyKivPlan(
  planText: string,
  userPrompt: string,
  workspaceRoot: string,
): Promise<{ log: string; repairedPlanText?: string }> {
  const context = await kivContextNow(userPrompt, workspaceRoot);
  const plan = parseKivPayload(planText);
  if (!plan) throw new Error(KIV_INVALID_PLAN);
  const results = await runKivTransaction(plan, context);
  const failedCheck = results.find((result) => result.layer === "stabilization" && !result.success);
  const repaired = failedCheck?.error && context.token ? await compilerErrorReflex(plan, failedCheck.error, context) : undefined;
  return { log: formatKivRunLog(results), ...(repaired && { repairedPlanText: formatPayloadJson(repaired) }) };
}
