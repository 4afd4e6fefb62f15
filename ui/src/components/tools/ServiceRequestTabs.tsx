import { useMemo, useState } from "react";
import { matchTemplate, veltranePreflight, veltraneProcess } from "../../flows/serviceClients";
import { serviceAddresses, signedInToken } from "../../flows/session";
import { checkBrowserCompatibility, veltraneAccess } from "../../flows/veltrane";
import { trimWhiteSpace } from "../../logic/text";
import { renderMarkdown } from "../../markdown";
import { formatServiceResult } from "../../services/formatServiceResult";
import { useActiveWorkspace, useAppStore } from "../../store";
import { MarkdownBody } from "../MarkdownBody";
import { useAction } from "../useAction";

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
  // Its output is the error line.
  const action = useAction();
  const setServiceResult = useAppStore((state) => state.setServiceResult);

  const run = (work: () => Promise<unknown>) =>
    action.run(async () => {
      // A late answer is still stored: it shows in whichever of the two tabs is open.
      setServiceResult(formatServiceResult(await work()));
      return null;
    });
  return { text, setText, busy: action.running, error: action.output, run, refuse: action.say };
}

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
  const workspace = useActiveWorkspace();
  const blank = trimWhiteSpace(request.text) === "";

  /** Runs `ask` with the session token, or says why there is none. */
  const withToken = async (ask: (veltraneUrl: string, token: string) => Promise<unknown>) => {
    const access = await veltraneAccess();
    if ("refusal" in access) return request.refuse(access.refusal);
    await request.run(() => ask(serviceAddresses().veltraneUrl, access.token));
  };

  const ask = (kind: "preflight" | "process") => {
    const client = kind === "preflight" ? veltranePreflight : veltraneProcess;
    return withToken((veltraneUrl, token) => client(veltraneUrl, token, request.text, workspace?.rootPath ?? null));
  };

  const checkBrowsers = () => {
    if (workspace === null) return request.refuse("Open a workspace before running browser compatibility.");
    return withToken((veltraneUrl, token) => checkBrowserCompatibility(veltraneUrl, token, workspace.rootPath));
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
  const match = async () => {
    const token = await signedInToken();
    await request.run(() => matchTemplate(serviceAddresses().templateUrl, token, request.text));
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
