// Asks the template service for its listings; never fails.

import { corventisHttpProxy } from "../bridge";
import { defaultSettings } from "../types/defaults";
import { normalizeBaseUrl, templateToken } from "../services/serviceRequests";
import { buildLiveCatalogue, staticCatalogue, type LiveCatalogue } from "../catalog/liveCatalogue";

async function listing(url: string, token: string | null): Promise<unknown> {
  const response = await corventisHttpProxy("GET", url, token, null);
  if (!response.ok) throw new Error(`listing answered ${response.status}`);
  return JSON.parse(response.body);
}

export async function loadLiveCatalogue(baseUrl: string | null | undefined, token?: string | null): Promise<LiveCatalogue> {
  const base = normalizeBaseUrl(baseUrl, defaultSettings.templateUrl);
  const sent = templateToken(token);
  // Both go out before either answers, and both are awaited.
  const [stats, templates] = await Promise.allSettled([listing(`${base}/stats`, sent), listing(`${base}/templates`, sent)]);
  if (stats.status === "rejected" || templates.status === "rejected") return staticCatalogue();
  return buildLiveCatalogue(stats.value, templates.value) ?? staticCatalogue();
}
