// The browser-compatibility check: the project's web sources, sent to Veltrane's checker module.

import { veltraneExecute } from "./serviceClients";
import { collectWebSources } from "./webSources";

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
