import { useId, useState } from "react";
import { sendCreativeRequest } from "../../flows/creative";
import { creativeDuration, creativeWorkflows } from "../../logic/creative";
import { trimWhiteSpace } from "../../logic/text";
import { useActiveWorkspace, useAppStore } from "../../store";
import { ChoiceRow } from "../settings/rows";
import { useAction } from "../useAction";

const aspectRatios: [value: string, label: string][] = [
  ["16:9", "16:9 landscape"],
  ["9:16", "9:16 vertical"],
  ["1:1", "1:1 square"],
];
const workflowChoices = creativeWorkflows.map((workflow) => [workflow.id, workflow.label] as const);
const MIN_BRIEF_LENGTH = 12;

/** A Creative V2 plan request, typed into the main agent's terminal as one block. */
export function CreativePanel() {
  const authenticated = useAppStore((state) => state.auth.authenticated);
  const mainAgentPtyId = useAppStore((state) => state.mainAgentPtyId);
  const workspace = useActiveWorkspace();
  const ids = { title: useId(), duration: useId() };
  const [workflowId, setWorkflowId] = useState("storyboard");
  const [title, setTitle] = useState("");
  const [brief, setBrief] = useState("");
  const [duration, setDuration] = useState("30");
  const [aspectRatio, setAspectRatio] = useState("16:9");
  const sending = useAction();

  const ready = authenticated && mainAgentPtyId !== null && trimWhiteSpace(brief).length >= MIN_BRIEF_LENGTH && !sending.running;

  const send = () => {
    if (!ready || mainAgentPtyId === null) return;
    const request = {
      workflowId,
      title,
      brief,
      durationSeconds: creativeDuration(duration),
      aspectRatio,
      workspaceRoot: workspace?.rootPath || null,
    };
    return sending.run(() => sendCreativeRequest(mainAgentPtyId, request));
  };

  let blocker: string | null = null;
  if (!authenticated) blocker = "Log in to route Creative V2 workflows.";
  else if (mainAgentPtyId === null) blocker = "Start or restart the Main Agent terminal first.";

  return (
    <div className="services-panel__body">
      <p className="services-panel__intro">
        Plan video, storyboard, commercial, avatar, music-video, and audio workflows through the native V2 Creative Agent.
        Rendering, billing, publishing, and identity processing remain blocked until a later explicit approval.
      </p>
      <ChoiceRow label="Workflow" value={workflowId} choices={workflowChoices} onChange={setWorkflowId} />
      <div className="settings-row settings-row--stack">
        <label htmlFor={ids.title}>Title (optional)</label>
        <input
          id={ids.title}
          type="text"
          value={title}
          placeholder="Campaign or project title"
          onChange={(event) => setTitle(event.target.value)}
        />
      </div>
      <textarea
        className="services-panel__input"
        rows={6}
        aria-label="Creative brief"
        value={brief}
        placeholder="Creative brief, audience, style, must-have scenes, references, and delivery goal…"
        onChange={(event) => setBrief(event.target.value)}
      />
      <div className="settings-inline">
        <div className="settings-row settings-row--stack">
          <label htmlFor={ids.duration}>Duration (seconds)</label>
          <input
            id={ids.duration}
            type="number"
            min={5}
            max={600}
            value={duration}
            onChange={(event) => setDuration(event.target.value)}
          />
        </div>
        <ChoiceRow label="Aspect ratio" value={aspectRatio} choices={aspectRatios} onChange={setAspectRatio} />
      </div>
      {blocker !== null && <div className="services-panel__error">{blocker}</div>}
      <div className="services-panel__actions">
        <button type="button" className="is-primary" disabled={!ready} onClick={() => void send()}>
          {sending.running ? "Routing…" : "Plan with Creative V2"}
        </button>
      </div>
      {sending.output !== null && (
        <div className={sending.output.startsWith("Plan request") ? "settings-status ok" : "services-panel__error"}>{sending.output}</div>
      )}
    </div>
  );
}
