import { describe, expect, it } from "vitest";
import { buildMainAgentEnv } from "./mainAgentEnv";

const flags = { debugMode: false, autoApprove: true, autoSave: true };

describe("buildMainAgentEnv", () => {
  it("sets the fixed keys and the workspace's flags", () => {
    expect(buildMainAgentEnv(" /srv/game ", flags, {})).toEqual({
      CORVENTIS_NO_SESSION_MENU: "1",
      CORVENTIS_WORKSPACE: " /srv/game ",
      CORVENTIS_DEBUG: "0",
      CORVENTIS_AUTO_APPROVE: "1",
      CORVENTIS_AUTO_SAVE: "1",
      CORVENTIS_DECK_MODE: "1",
      CORVENTIS_SOURCE_PRODUCT_ID: "corventis-trevalune",
      CORVENTIS_ACTIVE_APPLICATION_ID: "trevalune-agent-chat",
      CORVENTIS_ACTIVE_SURFACE_ID: "agent-chat",
      CORVENTIS_WORKSPACE_KIND: "desktop-development-workspace",
      CORVENTIS_CAPABILITY_CATALOG_VERSION: "2026.08.03.1",
      CORVENTIS_CAPABILITY_SCOPE_ID: "trevalune.developer",
    });
  });

  it.each([
    [{ cliPath: "/opt/ws/corventis" }, { corventisCliPath: "/custom/corventis" }, "/opt/ws/corventis"],
    [{ cliPath: "" }, { corventisCliPath: " /custom/corventis" }, " /custom/corventis"],
    [{ cliPath: null }, { corventisCliPath: "/custom/corventis" }, "/custom/corventis"],
    [{}, { corventisCliPath: null }, undefined],
    [{ cliPath: "" }, { corventisCliPath: "" }, undefined],
  ])("workspace %j with settings %j gives CORVENTIS_CLI_PATH %j", (workspace, settings, expected) => {
    const env = buildMainAgentEnv("/w", { ...flags, ...workspace }, settings);
    expect(env.CORVENTIS_CLI_PATH).toBe(expected);
    expect("CORVENTIS_CLI_PATH" in env).toBe(expected !== undefined);
  });
});
