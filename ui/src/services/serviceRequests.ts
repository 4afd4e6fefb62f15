// What the remote-service clients send and how they read a refusal: the base address rule, the
// request bodies (compact JSON, keys in the services' order, texts as given) and the error text
// carried by a failed reply.

import { trimWhiteSpace } from "../logic/text";

/** Trimmed, every trailing "/" dropped; the fallback when nothing is left. */
export function normalizeBaseUrl(value: string | null | undefined, fallback: string): string {
  const base = trimWhiteSpace(value ?? "").replace(/\/+$/, "");
  return base === "" ? fallback : base;
}

export type JsonObject = Record<string, unknown>;

/** The template service is reached without a sign-in too: an empty token is none. */
export const templateToken = (token: string | null | undefined): string | null =>
  typeof token === "string" && token !== "" ? token : null;

const projectContext = (projectPath: string | null | undefined): JsonObject =>
  projectPath ? { project_path: projectPath } : {};

export const preflightBody = (request: string, projectPath?: string | null) =>
  JSON.stringify({ request, context: projectContext(projectPath) });

export const processBody = (request: string, projectPath?: string | null) =>
  JSON.stringify({ request, context: projectContext(projectPath), execution_mode: "classic" });

export const executeBody = (module: string, payload: JsonObject, context?: JsonObject | null) =>
  JSON.stringify({ module, payload, context: context ?? {} });

export const visionBody = (vision: string) => JSON.stringify({ vision });

const ERROR_TEXT_LIMIT = 240;

function asErrorText(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "object" ? JSON.stringify(value) : String(value);
}

/**
 * The service's own words in a failed reply: the first of `error`, `message`, `detail` that holds
 * something, or the start of a body that is not JSON (an HTML error page, a proxy's text).
 */
export function extractErrorText(body: string): string | undefined {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    value = null;
  }
  if (value === null) {
    const text = trimWhiteSpace(body).slice(0, ERROR_TEXT_LIMIT);
    return text === "" ? undefined : text;
  }
  if (typeof value !== "object" || Array.isArray(value)) return undefined;
  for (const key of ["error", "message", "detail"]) {
    const field = (value as JsonObject)[key];
    if (field !== undefined && field !== null && field !== "" && field !== false && field !== 0) return asErrorText(field);
  }
  return undefined;
}
