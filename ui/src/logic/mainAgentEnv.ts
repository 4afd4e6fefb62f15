// The environment the main agent's session starts with: where and for which workspace
// the CLI runs, and the request to print machine-readable lines.

import type { AppSettings, CorventisSettings } from "../types/records";

export type MainAgentEnv = Record<string, string>;

const flag = (on: boolean) => (on ? "1" : "0");

/** The first path that is not empty, used as stored (not trimmed). */
function firstPath(...candidates: Array<string | null | undefined>): string | undefined {
  return candidates.find((candidate): candidate is string => typeof candidate === "string" && candidate !== "");
}

/**
 * The pane adds the detected CLI path as `CORVENTIS_CLI_PATH` when this map has none.
 */
export function buildMainAgentEnv(
  rootPath: string,
  corventis: CorventisSettings,
  settings: Pick<AppSettings, "corventisCliPath">,
): MainAgentEnv {
  const env: MainAgentEnv = {
    CORVENTIS_NO_SESSION_MENU: "1",
    CORVENTIS_WORKSPACE: rootPath,
    CORVENTIS_DEBUG: flag(corventis.debugMode),
    CORVENTIS_AUTO_APPROVE: flag(corventis.autoApprove),
    CORVENTIS_AUTO_SAVE: flag(corventis.autoSave),
    CORVENTIS_DECK_MODE: "1",
    CORVENTIS_SOURCE_PRODUCT_ID: "corventis-trevalune",
    CORVENTIS_ACTIVE_APPLICATION_ID: "trevalune-agent-chat",
    CORVENTIS_ACTIVE_SURFACE_ID: "agent-chat",
    CORVENTIS_WORKSPACE_KIND: "desktop-development-workspace",
    CORVENTIS_CAPABILITY_CATALOG_VERSION: "2026.08.03.1",
    CORVENTIS_CAPABILITY_SCOPE_ID: "trevalune.developer",
  };
  const cliPath = firstPath(corventis.cliPath, settings.corventisCliPath);
  if (cliPath !== undefined) env.CORVENTIS_CLI_PATH = cliPath;
  return env;
}
