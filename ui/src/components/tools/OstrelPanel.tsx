import { useId, useState } from "react";
import { askYesNo } from "../../bridge";
import { pushQuestion, repositoryRefusal, runRepositoryAction, type RepositoryAction } from "../../flows/repository";
import { stripAnsi } from "../../logic/ansi";
import { useActiveWorkspace } from "../../store";
import { useAction } from "../useAction";

const actions: [action: RepositoryAction, label: string][] = [
  ["list", "List repositories"],
  ["status", "Workspace status"],
  ["pull", "Pull"],
  ["push", "Push to Ostrel"],
];

const INITIAL_OUTPUT = "Choose an operation to inspect or synchronize this workspace with Corventis Ostrel.";

/** The active workspace and the repository service, through the CLI. */
export function OstrelPanel() {
  const workspace = useActiveWorkspace();
  const ids = { name: useId(), visibility: useId() };
  const [repositoryName, setRepositoryName] = useState("");
  const [visibility, setVisibility] = useState("private");
  const repository = useAction<RepositoryAction>(INITIAL_OUTPUT);

  if (workspace === null) return <div className="services-panel__error">Select a workspace first.</div>;

  const run = async (action: RepositoryAction) => {
    const request = { action, workspace, repositoryName, visibility };
    const refusal = repositoryRefusal(request);
    if (refusal !== null) return repository.say(refusal);
    if (action === "push" && !(await askYesNo(pushQuestion(request)).catch(() => false))) return;
    await repository.run((show) => runRepositoryAction(request, show), { task: action, describeError: stripAnsi });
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
            disabled={repository.running}
            onClick={() => void run(action)}
          >
            {action === "push" && repository.task === "push" ? "Pushing…" : label}
          </button>
        ))}
      </div>
      <pre className="services-panel__terminal">{repository.output}</pre>
    </div>
  );
}
