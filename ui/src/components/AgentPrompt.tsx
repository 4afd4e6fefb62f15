import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { sendComfortPrompt } from "../flows/mainAgent";
import { trimWhiteSpace } from "../logic/text";
import { useActiveWorkspace, useAppStore } from "../store";
import { useAction } from "./useAction";

const HISTORY_LABEL_LENGTH = 60;
const historyLabel = (prompt: string) =>
  prompt.length > HISTORY_LABEL_LENGTH ? `${prompt.slice(0, HISTORY_LABEL_LENGTH)}…` : prompt;

function promptHint(authenticated: boolean, autoRoute: boolean): string {
  if (!authenticated) return "Login first — prompts are disabled until authenticated.";
  return autoRoute
    ? "KIV auto-route ON — build/repair prompts run pipeline first, then Main Agent."
    : "Sends to Main Agent terminal (Enter). Shift+Enter = new line.";
}

/** The recent prompts, newest first; picking one puts it in the box. Nothing while there are none. */
function RecentPrompts({ onPick }: { onPick(prompt: string): void }) {
  const history = useAppStore((state) => state.promptHistory);
  if (history.length === 0) return null;
  return (
    <select
      className="agent-prompt__history"
      aria-label="Recent prompts"
      value=""
      onChange={(event) => {
        if (event.target.value !== "") onPick(event.target.value);
      }}
    >
      <option value="">Recent prompts…</option>
      {history.map((prompt) => (
        <option key={prompt} value={prompt}>
          {historyLabel(prompt)}
        </option>
      ))}
    </select>
  );
}

/**
 * The comfort prompt: its text goes to the main agent's terminal as one prompt. A build or repair
 * prompt first gets a plan-only run of the KIV planner, whose one-line summary travels with it.
 */
export function AgentPrompt() {
  const enabled = useAppStore((state) => state.settings.comfortPromptEnabled ?? true);
  const autoRoute = useAppStore((state) => state.settings.kivAutoRoute ?? true);
  const authenticated = useAppStore((state) => state.auth.authenticated);
  const ptyId = useAppStore((state) => state.mainAgentPtyId);
  const rootPath = useActiveWorkspace()?.rootPath ?? "";
  const [text, setText] = useState("");
  // Its output is the status on the way and the failure at the end.
  const sending = useAction();
  const input = useRef<HTMLTextAreaElement>(null);

  // The box is disabled while a send runs; once it is usable again the typing goes on there.
  const wasSending = useRef(false);
  useEffect(() => {
    if (wasSending.current && !sending.running) input.current?.focus();
    wasSending.current = sending.running;
  }, [sending.running]);

  if (!enabled) {
    return (
      <div className="agent-prompt agent-prompt--disabled">
        <div className="agent-prompt__title">Comfort prompt</div>
        <p className="agent-prompt__hint">Disabled in Settings → enable “Comfort prompt”.</p>
      </div>
    );
  }

  const send = () => {
    const prompt = trimWhiteSpace(text);
    if (prompt === "" || ptyId === null) return;
    return sending.run(async (show) => {
      const failure = await sendComfortPrompt({ prompt, ptyId, rootPath, autoRoute }, show);
      if (failure === null) setText("");
      return failure;
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter that confirms an input method's composition belongs to the composition.
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void send();
  };

  const usable = ptyId !== null && authenticated && !sending.running;
  const hint = promptHint(authenticated, autoRoute);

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
          {sending.running ? (sending.output ?? "Sending…") : "Send to agent"}
        </button>
        <RecentPrompts onPick={setText} />
        {!sending.running && sending.output !== null && (
          <span className="agent-prompt__failure" role="alert">
            {sending.output}
          </span>
        )}
      </div>
    </div>
  );
}
