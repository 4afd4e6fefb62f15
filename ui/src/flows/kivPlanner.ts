// The planning pipeline: project-root test, template-service match, scan, architect request. The
// architect refines the local plan when it answers with a usable payload; any failure of it
// silently leaves the local plan.

import { isValidProjectRoot } from "../bridge";
import {
  architectRequestText,
  buildLocalPlan,
  formatPayloadJson,
  parseKivPayload,
  payloadStretch,
  planSummary,
  replyText,
} from "../kiv/planRules";
import { isJsonObject, type KivExecutionPayload, type KivPlanRequest, type KivPlanResult, type KivRunContext, type KivRunResult, type TemplateMatch } from "../kiv/types";
import { tryScanProject } from "./projectScan";
import { matchTemplate, veltraneProcess } from "./serviceClients";

const hasToken = (token: string | null | undefined): token is string => typeof token === "string" && token !== "";

export async function architectPlan(
  request: KivPlanRequest,
  veltraneUrl: string,
  token: string | null | undefined,
): Promise<KivExecutionPayload> {
  const localPlan = buildLocalPlan(request);
  if (!hasToken(token)) return localPlan;
  try {
    const reply = await veltraneProcess(veltraneUrl, token, architectRequestText(request, localPlan), request.workspaceRoot);
    const stretch = payloadStretch(replyText(reply), ["workspace_type", "instructions"]);
    return (stretch !== undefined ? parseKivPayload(stretch) : undefined) ?? localPlan;
  } catch {
    return localPlan;
  }
}

const TEMPLATE_WORDS = /\b(template|landing|new|create)\b/i;

function templateMatchOf(reply: unknown): TemplateMatch | undefined {
  if (!isJsonObject(reply) || !isJsonObject(reply.template)) return undefined;
  const { id, category } = reply.template;
  if (typeof id !== "string" || id === "") return undefined;
  return {
    id,
    category: typeof category === "string" ? category : "",
    confidence: typeof reply.confidence === "number" ? reply.confidence : 0,
  };
}

/** Fails when the project-root test or the template-service match fails, with that text. */
export async function planKivPayload(context: KivRunContext): Promise<KivPlanResult> {
  const { workspaceRoot, userPrompt, token } = context;
  const isExistingProject = await isValidProjectRoot(workspaceRoot);
  let templateMatch: TemplateMatch | undefined;
  if (!isExistingProject || TEMPLATE_WORDS.test(userPrompt)) {
    templateMatch = templateMatchOf(await matchTemplate(context.templateUrl, token, userPrompt));
  }
  const astMetadata = isExistingProject && hasToken(token) ? await tryScanProject(context) : undefined;
  const payload = await architectPlan({ userPrompt, workspaceRoot, isExistingProject, astMetadata, templateMatch }, context.veltraneUrl, token);
  return { payload, payloadJson: formatPayloadJson(payload) };
}

/** Plans without executing anything. */
export async function planOnly(context: KivRunContext): Promise<KivRunResult> {
  const { payload, payloadJson } = await planKivPayload(context);
  return { payload, payloadJson, results: [], summary: planSummary(payload), executed: false };
}
