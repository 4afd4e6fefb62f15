// What the page types into the main agent's terminal: one framed input, and the comfort prompt,
// with a KIV plan's marker line for a build or repair prompt.

import { ptyWrite } from "../bridge";
import { kivMarkerLine, shouldAutoRoute } from "../kiv/planRules";
import { frameMainAgentInput } from "../logic/mainAgentInput";
import { errorText, trimWhiteSpace } from "../logic/text";
import { useAppStore } from "../store";
import { planOnly } from "./kivPlanner";
import { kivContextNow } from "./session";

/** Types `text` as one input and, once it is written, keeps `historyEntry` among the recent prompts. */
export async function sendToMainAgent(ptyId: string, text: string, historyEntry: string): Promise<void> {
  await ptyWrite(ptyId, frameMainAgentInput(text));
  useAppStore.getState().pushPromptHistory(historyEntry);
}

export interface ComfortPrompt {
  /** Trimmed and not empty. */
  prompt: string;
  ptyId: string;
  rootPath: string;
  autoRoute: boolean;
}

/**
 * Sends the comfort prompt; null once it is written, else the failure text. A build or repair
 * prompt first gets a plan-only KIV run, shown in the KIV tab, whose marker travels with it.
 */
export async function sendComfortPrompt(
  { prompt, ptyId, rootPath, autoRoute }: ComfortPrompt,
  show: (status: string) => void,
): Promise<string | null> {
  try {
    let marker: string | null = null;
    if (autoRoute && trimWhiteSpace(rootPath) !== "" && shouldAutoRoute(prompt)) {
      show("KIV pipeline running…");
      void useAppStore.getState().setToolsTab("kiv");
      const result = await planOnly(await kivContextNow(prompt, rootPath));
      marker = kivMarkerLine(result);
      show(`KIV ${result.payload.workspace_type} — safe plan attached; no files changed`);
    }
    await sendToMainAgent(ptyId, marker === null ? prompt : `${marker}\n${prompt}`, prompt);
    return null;
  } catch (reason) {
    // The prompt still goes out, alone and unframed, as the agent has always taken it.
    show(`KIV pipeline failed (${errorText(reason)}) — sending prompt as-is`);
    try {
      await ptyWrite(ptyId, `${prompt}\r\n`);
      useAppStore.getState().pushPromptHistory(prompt);
      return null;
    } catch (again) {
      return `Failed to send prompt to terminal: ${errorText(again)}`;
    }
  }
}
