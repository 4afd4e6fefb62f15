// The KIV tab: a plan written for a request ("architect"), read and edited as JSON, explicitly
// approved, and applied to the project as one transaction. Its state lasts while the tab is shown;
// a run that outlives the tab still goes to its end (rollback included) and shows nothing.

import { useEffect, useState } from "react";
import { staticCatalogue, type LiveCatalogue } from "../../catalog/liveCatalogue";
import { applyKivPlan, architectKivPlan, KIV_NOT_APPROVED } from "../../flows/kivTab";
import { loadLiveCatalogue } from "../../flows/loadLiveCatalogue";
import { signedInToken } from "../../flows/session";
import { isBlankRoot } from "../../logic/roots";
import { trimWhiteSpace } from "../../logic/text";
import { useActiveWorkspace, useAppStore } from "../../store";
import { defaultSettings } from "../../types/defaults";
import { useAction } from "../useAction";

const PLAN_PLACEHOLDER = '{"workspace_type":"GREENFIELD","analysis":{...},"instructions":[...]}';

const isBlank = (text: string) => trimWhiteSpace(text) === "";

/** The template service's catalogue, loaded again when the sign-in or the template address changes. */
function useTemplateCatalogue(): LiveCatalogue {
  const templateUrl = useAppStore((state) => state.settings.templateUrl || defaultSettings.templateUrl);
  const hasToken = useAppStore((state) => state.auth.hasToken);
  const [catalogue, setCatalogue] = useState<LiveCatalogue>(staticCatalogue);
  useEffect(() => {
    // Only the latest load is shown.
    let latest = true;
    void (async () => {
      const result = await loadLiveCatalogue(templateUrl, await signedInToken());
      if (latest) setCatalogue(result);
    })();
    return () => {
      latest = false;
    };
  }, [hasToken, templateUrl]);
  return catalogue;
}

function TemplateCatalogue({ catalogue }: { catalogue: LiveCatalogue }) {
  const { catalog, totalTemplates, source } = catalogue;
  return (
    <details className="kiv-panel__catalog">
      <summary>
        Template catalog ({source}, {totalTemplates} total · {catalog.length} KIV categories)
      </summary>
      <ul>
        {catalog.map((group, groupIndex) => (
          <li key={`${groupIndex}:${group.category}`}>
            <strong>{group.label}</strong> ({group.count})
            <ul>
              {group.templates.map((template, index) => (
                <li key={`${index}:${template.id}`}>
                  <code>{template.id}</code> — vars: {template.variables.join(", ")}
                </li>
              ))}
            </ul>
          </li>
        ))}
      </ul>
    </details>
  );
}

export function KivPanel() {
  const rootPath = useActiveWorkspace()?.rootPath ?? "";
  const catalogue = useTemplateCatalogue();
  const [prompt, setPrompt] = useState("");
  const [planText, setPlanText] = useState("");
  const [log, setLog] = useState<string | null>(null);
  const [approved, setApproved] = useState(false);
  // Its output is the error line.
  const kiv = useAction<"architect" | "execute">();

  const architect = () => {
    const userPrompt = prompt;
    if (isBlankRoot(rootPath) || isBlank(userPrompt)) return;
    return kiv.run(
      async () => {
        setLog(null);
        setApproved(false);
        const planned = await architectKivPlan(userPrompt, rootPath);
        setPlanText(planned.planText);
        setLog(planned.log);
        return null;
      },
      { task: "architect" },
    );
  };

  const apply = () => {
    // The plan that runs is the one approved: taken now, before any wait.
    const text = planText;
    const userPrompt = prompt;
    const workspaceRoot = rootPath;
    if (isBlankRoot(workspaceRoot) || isBlank(text)) return;
    if (!approved) return kiv.say(KIV_NOT_APPROVED);
    return kiv.run(
      async () => {
        const applied = await applyKivPlan(text, userPrompt, workspaceRoot);
        if (applied.repairedPlanText !== undefined) setPlanText(applied.repairedPlanText);
        setLog(applied.log);
        setApproved(false);
        return null;
      },
      { task: "execute" },
    );
  };

  return (
    <div className="services-panel__body kiv-panel">
      <p className="services-panel__intro">
        KIV V1.1 — Architect creates a read-only Greenfield/Brownfield plan. Review the exact JSON and explicitly approve it before any transactional workspace changes.
      </p>
      <textarea
        className="services-panel__input"
        rows={4}
        aria-label="KIV request"
        placeholder="e.g. Add Stripe billing to my Express app / Build a SaaS landing with auth"
        value={prompt}
        onChange={(event) => setPrompt(event.target.value)}
      />
      <div className="services-panel__actions">
        <button type="button" disabled={kiv.running || isBlank(prompt)} onClick={() => void architect()}>
          {kiv.task === "architect" ? "Architect…" : "1. Architect JSON"}
        </button>
        <button type="button" className="is-primary" disabled={kiv.running || isBlank(planText) || !approved} onClick={() => void apply()}>
          {kiv.task === "execute" ? "Applying…" : "2. Apply approved plan"}
        </button>
      </div>
      <label className="kiv-panel__label" htmlFor="kiv-panel-plan">
        Execution payload (JSON)
      </label>
      <textarea
        id="kiv-panel-plan"
        className="services-panel__input kiv-panel__json"
        rows={12}
        spellCheck={false}
        placeholder={PLAN_PLACEHOLDER}
        value={planText}
        onChange={(event) => {
          setPlanText(event.target.value);
          setApproved(false);
        }}
      />
      <label className="settings-row">
        <input type="checkbox" checked={approved} disabled={kiv.running || isBlank(planText)} onChange={() => setApproved(!approved)} />
        <span>I reviewed this plan and approve its workspace file changes.</span>
      </label>
      <TemplateCatalogue catalogue={catalogue} />
      {kiv.output !== null && <p className="services-panel__error">{kiv.output}</p>}
      {log !== null && <pre className="kiv-panel__log">{log}</pre>}
    </div>
  );
}
