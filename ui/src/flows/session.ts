// What a call to a remote service takes from the session at the moment it starts: the sign-in
// token and the service addresses in force.

import type { KivRunContext } from "../kiv/types";
import { useAppStore } from "../store";
import { defaultSettings } from "../types/defaults";

/** The session token, fetched afresh; none while signed out or when it cannot be read. */
export async function signedInToken(): Promise<string | null> {
  const { auth, getAuthToken } = useAppStore.getState();
  return auth.hasToken ? getAuthToken() : null;
}

/** The settings' service addresses, an empty one replaced by the built-in address. */
export function serviceAddresses(): { veltraneUrl: string; templateUrl: string } {
  const { settings } = useAppStore.getState();
  return {
    veltraneUrl: settings.veltraneUrl || defaultSettings.veltraneUrl,
    templateUrl: settings.templateUrl || defaultSettings.templateUrl,
  };
}

/** A KIV run's context: the token is fetched first. */
export async function kivContextNow(userPrompt: string, workspaceRoot: string): Promise<KivRunContext> {
  const token = await signedInToken();
  return { ...serviceAddresses(), token, workspaceRoot, userPrompt };
}
