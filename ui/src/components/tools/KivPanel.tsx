// The KIV tab: a plan written for a request ("architect"), read and edited as JSON, explicitly
// approved, and applied to the project as one transaction. Its state lasts while the tab is shown.

import { useEffect, useRef, useState } from "react";
import { loadLiveCatalogue } from "../../catalog/loadLiveCatalogue";
import { staticCatalogue, type LiveCatalogue } from "../../catalog/liveCatalogue";
import { planKivPayload } from "../../kiv/planner";
import { formatPayloadJson, parseKivPayload } from "../../kiv/planRules";
import { compilerErrorReflex, formatKivRunLog, runKivTransaction } from "../../kiv/transaction";
import { isJsonObject, type KivExecutionPayload, type KivRunContext } from "../../kiv/types";
import { isBlankRoot } from "../../logic/roots";
import { errorText, trimWhiteSpace } from "../../logic/text";
import { useActiveWorkspace, useAppStore } from "../../store";
import { defaultSettings } from "../../types/defaults";

export type KivTabPhase = "idle" | "architect" | "execute";

export const KIV_NOT_APPROVED = "Review the JSON plan and explicitly approve it before applying workspace changes.";
export const KIV_INVALID_PLAN = "The execution plan is not a valid KIV payload.";
const PLAN_PLACEHOLDER = '{"workspace_type":"GREENFIELD","analysis":{...},"instructions":[...]}';

function architectLogLine(plan: KivExecutionPayload): string {
  const framework = isJsonObject(plan.analysis) ? plan.analysis.detected_framework : undefined;
  return `Architect: ${String(plan.workspace_type)} · ${typeof framework === "string" ? framework : "Unknown"} · ${plan.instructions.length} instruction(s)`;
}

const isBlank = (text: string) => trimWhiteSpace(text) === "";

export function KivPanel() {
  const veltraneSetting = useAppStore((state) => state.settings.veltraneUrl);
  const templateSetting = useAppStore((state) => state.settings.templateUrl);
  const hasToken = useAppStore((state) => state.auth.hasToken);
  const getAuthToken = useAppStore((state) => state.getAuthToken);
  const rootPath = useActiveWorkspace()?.rootPath ?? "";

  const [prompt, setPrompt] = useState("");
  const [planText, setPlanText] = useState("");
  const [phase, setPhase] = useState<KivTabPhase>("idle");
  const [error, setError] = useState<string | null>(null);
  const [log, setLog] = useState<string | null>(null);
  const [approved, setApproved] = useState(false);
  const [catalogue, setCatalogue] = useState<LiveCatalogue>(staticCatalogue);

  // A flow that outlives the tab still runs to its end (rollback included); it just shows nothing.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const whileShown =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      if (mounted.current) set(value);
    };

  const veltraneUrl = veltraneSetting || defaultSettings.veltraneUrl;
  const templateUrl = templateSetting || defaultSettings.templateUrl;

  /** Fetched afresh at each use; none when signed out or when the fetch fails. */
  const tokenNow = async (): Promise<string | null> => {
    if (!useAppStore.getState().auth.hasToken) return null;
    try {
      return await getAuthToken();
    } catch {
      return null;
    }
  };

  const latestLoad = useRef(0);
  useEffect(() => {
    const load = ++latestLoad.current;
    void (async () => {
      const result = await loadLiveCatalogue(templateUrl, await tokenNow());
      if (mounted.current && load === latestLoad.current) setCatalogue(result);
    })();
    // The catalogue follows the sign-in and the template address only.
  }, [hasToken, templateUrl]);

  const busy = phase !== "idle";
  const context = (token: string | null, userPrompt: string, workspaceRoot: string): KivRunContext => ({
    veltraneUrl,
    templateUrl,
    token,
    workspaceRoot,
    userPrompt,
  });

  const architect = async () => {
    const userPrompt = prompt;
    if (isBlankRoot(rootPath) || isBlank(userPrompt)) return;
    setPhase("architect");
    setError(null);
    setLog(null);
    setApproved(false);
    try {
      const { payload } = await planKivPayload(context(await tokenNow(), userPrompt, rootPath));
      whileShown(setPlanText)(formatPayloadJson(payload));
      whileShown(setLog)(architectLogLine(payload));
    } catch (reason) {
      whileShown(setError)(errorText(reason));
    } finally {
      whileShown(setPhase)("idle");
    }
  };

  const apply = async () => {
    // The plan that runs is the one approved: taken now, before any wait.
    const text = planText;
    const userPrompt = prompt;
    const workspaceRoot = rootPath;
    if (isBlankRoot(workspaceRoot) || isBlank(text)) return;
    if (!approved) {
      setError(KIV_NOT_APPROVED);
      return;
    }
    setPhase("execute");
    setError(null);
    try {
      const token = await tokenNow();
      const plan = parseKivPayload(text);
      if (!plan) {
        whileShown(setError)(KIV_INVALID_PLAN);
        return;
      }
      const runContext = context(token, userPrompt, workspaceRoot);
      const results = await runKivTransaction(plan, runContext);
      const failedCheck = results.find((result) => result.layer === "stabilization" && !result.success);
      if (failedCheck?.error && token) {
        const repaired = await compilerErrorReflex(plan, failedCheck.error, runContext);
        if (repaired) whileShown(setPlanText)(formatPayloadJson(repaired));
      }
      whileShown(setLog)(formatKivRunLog(results));
      whileShown(setApproved)(false);
    } catch (reason) {
      whileShown(setError)(errorText(reason));
    } finally {
      whileShown(setPhase)("idle");
    }
  };

  const { catalog, totalTemplates, source } = catalogue;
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
        <button type="button" disabled={busy || isBlank(prompt)} onClick={() => void architect()}>
          {phase === "architect" ? "Architect…" : "1. Architect JSON"}
        </button>
        <button type="button" className="is-primary" disabled={busy || isBlank(planText) || !approved} onClick={() => void apply()}>
          {phase === "execute" ? "Applying…" : "2. Apply approved plan"}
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
        <input type="checkbox" checked={approved} disabled={busy || isBlank(planText)} onChange={() => setApproved(!approved)} />
        <span>I reviewed this plan and approve its workspace file changes.</span>
      </label>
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
      {error !== null && <p className="services-panel__error">{error}</p>}
      {log !== null && <pre className="kiv-panel__log">{log}</pre>}
    </div>
  );
}
