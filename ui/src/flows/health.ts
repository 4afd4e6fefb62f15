// The Health tab's checks: one plain GET per built-in service address, never with a token, so a
// protected service answers with its authentication challenge.

import { corventisHttpProxy } from "../bridge";
import { errorText } from "../logic/text";
import { serviceUrls } from "../types/defaults";

export interface HealthCheckRow {
  id: string;
  name: string;
  url: string;
  authScope: string;
  apiVersion: string;
}

export interface HealthCheck extends HealthCheckRow {
  state?: "healthy" | "protected" | "unhealthy";
  /** Absent when no answer came. */
  status?: number;
  latencyMs?: number;
  detail?: string;
}

// The built-in hosts, not the settings' addresses: the same rows for every user.
export const healthChecks: HealthCheckRow[] = [
  { id: "dravo", name: "Dravo account", url: `${serviceUrls.account}/api/user/subscription`, authScope: "dravo:account", apiVersion: "v1" },
  { id: "models", name: "Model Router", url: `${serviceUrls.modelRouter}/health`, authScope: "public health", apiVersion: "v1" },
  { id: "veltrane", name: "Veltrane", url: `${serviceUrls.veltrane}/health`, authScope: "public health", apiVersion: "0.4" },
  { id: "templates", name: "Template Service", url: `${serviceUrls.account}/api/template-service/stats`, authScope: "dravo:templates", apiVersion: "v1" },
  { id: "ostrel", name: "Ostrel repositories", url: `${serviceUrls.ostrel}/api/repo/my-repos`, authScope: "ostrel:repo", apiVersion: "v1" },
  { id: "v4", name: "V4 Gateway", url: `${serviceUrls.gateway}/health`, authScope: "public health", apiVersion: "v4" },
  { id: "updates", name: "Trevalune updates", url: `${serviceUrls.releases}/downloads/trevalune-manifest.json`, authScope: "public release", apiVersion: "manifest-v1" },
];

/** One check with its result; a failed request is a result too, never a rejection. */
export async function probeService(check: HealthCheckRow, now: () => number = () => performance.now()): Promise<HealthCheck> {
  const started = now();
  const elapsed = () => Math.round(now() - started);
  try {
    const response = await corventisHttpProxy("GET", check.url, null, null);
    const latencyMs = elapsed();
    if (response.ok) return { ...check, state: "healthy", status: response.status, latencyMs, detail: "Reachable" };
    if (response.status === 401 || response.status === 403) {
      return { ...check, state: "protected", status: response.status, latencyMs, detail: "Reachable; authentication required" };
    }
    return { ...check, state: "unhealthy", status: response.status, latencyMs, detail: `Unexpected HTTP ${response.status}` };
  } catch (reason) {
    return { ...check, state: "unhealthy", latencyMs: elapsed(), detail: errorText(reason) };
  }
}

/** Every check at once; the results come together when the last has answered. */
export const runHealthChecks = (): Promise<HealthCheck[]> => Promise.all(healthChecks.map((check) => probeService(check)));
