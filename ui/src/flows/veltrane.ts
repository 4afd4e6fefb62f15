// What the Veltrane tab needs beyond one client call: the session's token or why there is none,
// and the browser-compatibility check, which sends the project's web sources to the checker module.

import { useAppStore } from "../store";
import { veltraneExecute } from "./serviceClients";
import { collectWebSources } from "./webSources";

export const LOGIN_REQUIRED = "Login required. Run corventis login in the Main Agent terminal.";
export const NO_TOKEN = "No auth token in CLI config.";

/** The token a Veltrane request needs, or why it cannot be sent. */
export async function veltraneAccess(): Promise<{ token: string } | { refusal: string }> {
  const { auth, getAuthToken } = useAppStore.getState();
  if (!auth.authenticated || !auth.hasToken) return { refusal: LOGIN_REQUIRED };
  const token = await getAuthToken();
  return token ? { token } : { refusal: NO_TOKEN };
}

export const NO_WEB_SOURCES = "No supported web source files found in the workspace.";

export async function checkBrowserCompatibility(veltraneUrl: string, token: string, rootPath: string): Promise<unknown> {
  const files = await collectWebSources(rootPath);
  if (files.length === 0) throw new Error(NO_WEB_SOURCES);
  return veltraneExecute(
    veltraneUrl,
    token,
    "browser_compatibility_checker",
    { files, targets: ["chromium", "firefox", "webkit"] },
    { source: "corventis-trevalune" },
  );
}
