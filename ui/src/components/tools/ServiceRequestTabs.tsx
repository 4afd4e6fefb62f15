import { useMemo, useState } from "react";
import { errorText, trimWhiteSpace } from "../../logic/text";
import { renderMarkdown } from "../../markdown";
import { collectWebSources } from "../../services/webSources";
import { formatServiceResult } from "../../services/formatServiceResult";
import { matchTemplate, veltraneExecute, veltranePreflight, veltraneProcess } from "../../services/serviceClients";
import { useActiveWorkspace, useAppStore } from "../../store";
import { MarkdownBody } from "../MarkdownBody";

export interface ServiceRequest {
  text: string;
  setText(text: string): void;
  busy: boolean;
  error: string | null;
  /** Runs one request: busy while it is out, the reply stored as the shown result, a failure in the error line. */
  run(work: () => Promise<unknown>): Promise<void>;
  /** Shows why a request did not start. */
  refuse(text: string): void;
}

/** What the Veltrane and Templates tabs share while the panel is shown. */
export function useServiceRequest(): ServiceRequest {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const setServiceResult = useAppStore((state) => state.setServiceResult);

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      // A late answer is still stored: it shows in whichever of the two tabs is open.
      setServiceResult(formatServiceResult(await work()));
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };
  return { text, setText, busy, error, run, refuse: setError };
}

const LOGIN_REQUIRED = "Login required. Run corventis login in the Main Agent terminal.";
const NO_TOKEN = "No auth token in CLI config.";

function RequestBox({ request, rows, placeholder }: { request: ServiceRequest; rows: number; placeholder: string }) {
  return (
    <textarea
      className="services-panel__input"
      rows={rows}
      aria-label="Request"
      value={request.text}
      placeholder={placeholder}
      onChange={(event) => request.setText(event.target.value)}
    />
  );
}

function ResultBlock({ request }: { request: ServiceRequest }) {
  const result = useAppStore((state) => state.serviceResult);
  const html = useMemo(() => (result === null ? "" : renderMarkdown(result)), [result]);
  return (
    <>
      {request.error !== null && <div className="services-panel__error">{request.error}</div>}
      {result !== null && <MarkdownBody className="services-panel__result" html={html} />}
    </>
  );
}

/** Routed code analysis: preflight, a full run, and the browser-compatibility check. */
export function VeltraneTab({ request }: { request: ServiceRequest }) {
  const authenticated = useAppStore((state) => state.auth.authenticated);
  const hasToken = useAppStore((state) => state.auth.hasToken);
  const veltraneUrl = useAppStore((state) => state.settings.veltraneUrl);
  const getAuthToken = useAppStore((state) => state.getAuthToken);
  const workspace = useActiveWorkspace();
  const blank = trimWhiteSpace(request.text) === "";

  /** The session token, or null after saying why there is none. */
  const tokenOrRefusal = async (): Promise<string | null> => {
    if (!authenticated || !hasToken) {
      request.refuse(LOGIN_REQUIRED);
      return null;
    }
    const token = await getAuthToken();
    if (!token) request.refuse(NO_TOKEN);
    return token || null;
  };

  const ask = async (kind: "preflight" | "process") => {
    const token = await tokenOrRefusal();
    if (token === null) return;
    const client = kind === "preflight" ? veltranePreflight : veltraneProcess;
    await request.run(() => client(veltraneUrl, token, request.text, workspace?.rootPath ?? null));
  };

  const checkBrowsers = async () => {
    if (workspace === null) {
      request.refuse("Open a workspace before running browser compatibility.");
      return;
    }
    const token = await tokenOrRefusal();
    if (token === null) return;
    await request.run(async () => {
      const files = await collectWebSources(workspace.rootPath);
      if (files.length === 0) throw new Error("No supported web source files found in the workspace.");
      return veltraneExecute(
        veltraneUrl,
        token,
        "browser_compatibility_checker",
        { files, targets: ["chromium", "firefox", "webkit"] },
        { source: "corventis-trevalune" },
      );
    });
  };

  return (
    <div className="services-panel__body">
      <p className="services-panel__intro">
        Routed code analysis via Veltrane (authenticated API). Use for architecture reviews, refactors, module routing, and
        cross-browser checks.
      </p>
      <RequestBox request={request} rows={4} placeholder="e.g. Analyze src/ for dependency issues and suggest refactor plan" />
      <div className="services-panel__actions">
        <button type="button" disabled={request.busy || blank} onClick={() => void ask("preflight")}>
          Preflight
        </button>
        <button type="button" className="is-primary" disabled={request.busy || blank} onClick={() => void ask("process")}>
          {request.busy ? "Running…" : "Run Veltrane"}
        </button>
        <button type="button" disabled={request.busy || workspace === null} onClick={() => void checkBrowsers()}>
          Check Chromium / Firefox / WebKit
        </button>
      </div>
      <ResultBlock request={request} />
    </div>
  );
}

/** A vision matched to the template service's HTML templates; works without a sign-in. */
export function TemplatesTab({ request }: { request: ServiceRequest }) {
  const hasToken = useAppStore((state) => state.auth.hasToken);
  const templateUrl = useAppStore((state) => state.settings.templateUrl);
  const getAuthToken = useAppStore((state) => state.getAuthToken);

  const match = async () => {
    const token = hasToken ? await getAuthToken() : null;
    await request.run(() => matchTemplate(templateUrl, token ?? "", request.text));
  };

  return (
    <div className="services-panel__body">
      <p className="services-panel__intro">
        Match a vision to HTML templates (Template Service). Best for landing pages, dashboards, and marketing sites.
      </p>
      <RequestBox request={request} rows={4} placeholder="e.g. Modern gaming studio landing page with dark theme and hero video" />
      <div className="services-panel__actions">
        <button
          type="button"
          className="is-primary"
          disabled={request.busy || trimWhiteSpace(request.text) === ""}
          onClick={() => void match()}
        >
          {request.busy ? "Matching…" : "Match template"}
        </button>
      </div>
      <ResultBlock request={request} />
    </div>
  );
}
