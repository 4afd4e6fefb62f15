// The V4 operating agent's own provider key. The stored key never comes back to the page: the
// status says only whether one is stored.

import { getByokStatus, setByokConfig, type ByokConfigRequest } from "../bridge";
import type { ByokStatus } from "../types/records";

/** The stored configuration, or null when it cannot be read. */
export async function loadProviderKey(): Promise<ByokStatus | null> {
  try {
    return await getByokStatus();
  } catch {
    return null;
  }
}

/** Stores the configuration; a blank key keeps the stored one. The new status and the line to show. */
export async function saveProviderKey(request: ByokConfigRequest): Promise<{ status: ByokStatus; message: string }> {
  const status = await setByokConfig(request);
  return { status, message: request.clearApiKey ? "API key removed." : "BYOK settings saved." };
}

export const providerSaveFailed = (text: string) => `Failed to save: ${text}`;
