// The Creative V2 plan request, typed into the main agent's terminal. A file of its own: the
// workflow texts load with the tools panel, not with the page.

import { buildCreativeV2Request, type CreativeRequestInput } from "../logic/creative";
import { trimWhiteSpace } from "../logic/text";
import { sendToMainAgent } from "./mainAgent";

export const CREATIVE_SENT = "Plan request sent to the Main Agent with the native Creative V2 route and approval gates.";

export async function sendCreativeRequest(ptyId: string, input: CreativeRequestInput): Promise<string> {
  await sendToMainAgent(ptyId, buildCreativeV2Request(input), `[Creative V2/${input.workflowId}] ${trimWhiteSpace(input.brief)}`);
  return CREATIVE_SENT;
}
