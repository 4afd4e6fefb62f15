import { useId, useState } from "react";
import { askYesNo, runOstrelRepoCommand } from "../../bridge";
import { stripAnsi } from "../../logic/ansi";
import { errorText, trimWhiteSpace } from "../../logic/text";
import { useActiveWorkspace, useAppStore } from "../../store";

type OstrelAction = "list" | "status" | "pull" | "push";
const actions: [action: OstrelAction, label: string][] = [
  ["list", "List repositories"],
  ["status", "Workspace status"],
  ["pull", "Pull"],
  ["push", "Push to Ostrel"],
];

const INITIAL_OUTPUT = "Choose an operation to inspect or synchronize this workspace with Corventis Ostrel.";

/** The active workspace and the repository service, through the CLI. */
export function OstrelPanel() {
  const workspace = useActiveWorkspace();
  const authenticated = useAppStore((state) => state.auth.authenticated);
  const cliPath = useAppStore((state) => state.settings.corventisCliPath || null);
  const ids = { name: useId(), visibility: useId() };
  const [repositoryName, setRepositoryName] = useState("");
  const [visibility, setVisibility] = useState("private");
  const [running, setRunning] = useState<OstrelAction | null>(null);
  const [output, setOutput] = useState(INITIAL_OUTPUT);

  if (workspace === null) return <div className="services-panel__error">Select a workspace first.</div>;

  const run = async (action: OstrelAction) => {
    if (!authenticated) {
      setOutput("A valid Corventis login is required for Ostrel repository operations.");
      return;
    }
    const name = trimWhiteSpace(repositoryName);
    if (action === "pull" && name === "") {
      setOutput("Enter a Ostrel repository name before pulling.");
      return;
    }
    if (action === "push") {
      const question = `Push “${workspace.name}” to Corventis Ostrel as ${visibility}?\n\nThis uploads readable project files from ${workspace.rootPath}.`;
      if (!(await askYesNo(question).catch(() => false))) return;
    }
    setRunning(action);
    setOutput(`${action === "push" ? "Uploading" : "Running"} Ostrel repository ${action}…`);
    try {
      const text = await runOstrelRepoCommand({
        action,
        rootPath: workspace.rootPath,
        repositoryName: name || null,
        visibility: action === "push" ? visibility : null,
        cliPath,
      });
      setOutput(stripAnsi(text) || `${action} completed.`);
    } catch (reason) {
      setOutput(stripAnsi(errorText(reason)));
    } finally {
      setRunning(null);
    }
  };

  return (
    <div className="services-panel__body">
      <p className="services-panel__intro">Native controls for user repositories stored in Corventis Ostrel.</p>
      <div className="services-panel__field">
        <label htmlFor={ids.name}>Repository name (optional for push; required for pull)</label>
        <input
          id={ids.name}
          type="text"
          value={repositoryName}
          placeholder={workspace.name}
          spellCheck={false}
          onChange={(event) => setRepositoryName(event.target.value)}
        />
      </div>
      <div className="services-panel__field">
        <label htmlFor={ids.visibility}>Push visibility</label>
        <select id={ids.visibility} value={visibility} onChange={(event) => setVisibility(event.target.value)}>
          <option value="private">Private</option>
          <option value="restricted">Restricted</option>
          <option value="public">Public</option>
        </select>
      </div>
      <div className="services-panel__actions services-panel__actions--wrap">
        {actions.map(([action, label]) => (
          <button
            key={action}
            type="button"
            className={action === "push" ? "is-primary" : undefined}
            disabled={running !== null}
            onClick={() => void run(action)}
          >
            {action === "push" && running === "push" ? "Pushing…" : label}
          </button>
        ))}
      </div>
      <pre className="services-panel__terminal">{output}</pre>
    </div>
  );
}
