import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ptyWrite } from "../bridge";
import { planOnly } from "../kiv/planner";
import { kivMarkerLine, shouldAutoRoute } from "../kiv/planRules";
import { frameMainAgentInput } from "../logic/mainAgentInput";
import { errorText, trimWhiteSpace } from "../logic/text";
import { useActiveWorkspace, useAppStore } from "../store";
import { defaultSettings } from "../types/defaults";

const HISTORY_LABEL_LENGTH = 60;
const historyLabel = (prompt: string) =>
  prompt.length > HISTORY_LABEL_LENGTH ? `${prompt.slice(0, HISTORY_LABEL_LENGTH)}…` : prompt;

/**
 * The comfort prompt: its text goes to the main agent's terminal as one prompt. A build or repair
 * prompt first gets a plan-only run of the KIV planner, whose one-line summary travels with it.
 */
export function AgentPrompt() {
  const enabled = useAppStore((state) => state.settings.comfortPromptEnabled ?? true);
  const autoRoute = useAppStore((state) => state.settings.kivAutoRoute ?? true);
  const veltraneUrl = useAppStore((state) => state.settings.veltraneUrl || defaultSettings.veltraneUrl);
  const templateUrl = useAppStore((state) => state.settings.templateUrl || defaultSettings.templateUrl);
  const authenticated = useAppStore((state) => state.auth.authenticated);
  const hasToken = useAppStore((state) => state.auth.hasToken);
  const ptyId = useAppStore((state) => state.mainAgentPtyId);
  const history = useAppStore((state) => state.promptHistory);
  const pushPromptHistory = useAppStore((state) => state.pushPromptHistory);
  const setToolsTab = useAppStore((state) => state.setToolsTab);
  const getAuthToken = useAppStore((state) => state.getAuthToken);
  const rootPath = useActiveWorkspace()?.rootPath ?? "";
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const input = useRef<HTMLTextAreaElement>(null);

  // The box is disabled while a send runs; once it is usable again the typing goes on there.
  const wasSending = useRef(false);
  useEffect(() => {
    if (wasSending.current && !sending) input.current?.focus();
    wasSending.current = sending;
  }, [sending]);

  if (!enabled) {
    return (
      <div className="agent-prompt agent-prompt--disabled">
        <div className="agent-prompt__title">Comfort prompt</div>
        <p className="agent-prompt__hint">Disabled in Settings → enable “Comfort prompt”.</p>
      </div>
    );
  }

  const send = async () => {
    const prompt = trimWhiteSpace(text);
    if (prompt === "" || ptyId === null) return;
    setSending(true);
    setStatus(null);
    setFailure(null);
    const sent = () => {
      pushPromptHistory(prompt);
      setText("");
    };
    try {
      let marker: string | null = null;
      if (autoRoute && trimWhiteSpace(rootPath) !== "" && shouldAutoRoute(prompt)) {
        setStatus("KIV pipeline running…");
        void setToolsTab("kiv");
        const token = hasToken ? await getAuthToken() : null;
        const result = await planOnly({ veltraneUrl, templateUrl, token, workspaceRoot: rootPath, userPrompt: prompt });
        marker = kivMarkerLine(result);
        setStatus(`KIV ${result.payload.workspace_type} — safe plan attached; no files changed`);
      }
      await ptyWrite(ptyId, frameMainAgentInput(marker === null ? prompt : `${marker}\n${prompt}`));
      sent();
    } catch (reason) {
      // The prompt still goes out, alone and unframed, as the agent has always taken it.
      setStatus(`KIV pipeline failed (${errorText(reason)}) — sending prompt as-is`);
      try {
        await ptyWrite(ptyId, `${prompt}\r\n`);
        sent();
      } catch (again) {
        setFailure(`Failed to send prompt to terminal: ${errorText(again)}`);
      }
    } finally {
      setSending(false);
      setStatus(null);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that confirms an input method's composition belongs to the composition.
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void send();
  };

  const usable = ptyId !== null && authenticated && !sending;
  let hint = "Login first — prompts are disabled until authenticated.";
  if (authenticated) {
    hint = autoRoute
      ? "KIV auto-route ON — build/repair prompts run pipeline first, then Main Agent."
      : "Sends to Main Agent terminal (Enter). Shift+Enter = new line.";
  }

  return (
    <div className="agent-prompt">
      <div className="agent-prompt__header">
        <div className="agent-prompt__title">Comfort prompt</div>
        <div className="agent-prompt__hint">{hint}</div>
      </div>
      <textarea
        ref={input}
        className="agent-prompt__input"
        rows={3}
        aria-label="Prompt for the main agent"
        placeholder="Describe what the agent should do…"
        value={text}
        disabled={!usable}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div className="agent-prompt__actions">
        <button
          type="button"
          className="agent-prompt__send"
          disabled={!usable || trimWhiteSpace(text) === ""}
          onClick={() => void send()}
        >
          {sending ? (status ?? "Sending…") : "Send to agent"}
        </button>
        {history.length > 0 && (
          <select
            className="agent-prompt__history"
            aria-label="Recent prompts"
            value=""
            onChange={(event) => {
              if (event.target.value !== "") setText(event.target.value);
            }}
          >
            <option value="">Recent prompts…</option>
            {history.map((prompt) => (
              <option key={prompt} value={prompt}>
                {historyLabel(prompt)}
              </option>
            ))}
          </select>
        )}
        {failure !== null && (
          <span className="agent-prompt__failure" role="alert">
            {failure}
          </span>
        )}
      </div>
    </div>
  );
}
