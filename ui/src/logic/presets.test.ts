import { describe, expect, it } from "vitest";
import { buildWorkspaceFromPreset, presetById, workspacePresets } from "./presets";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("workspace presets", () => {
  it("lists the five presets in the order the user sees them", () => {
    expect(workspacePresets.map(({ id, name, description }) => [id, name, description])).toEqual([
      ["agentSolo", "V3 Agent Solo", "Single V3 main agent terminal for focused analysis."],
      ["agentDev", "V3 Agent + Dev", "V3 main agent with a dev server pane (recommended for games)."],
      ["fullStack", "V3 Full Stack", "V3 agent, dev server, and git shell in one layout."],
      ["analysis", "V3 Deep Analysis", "V3 agent-focused layout with report panel for architecture reviews."],
      [
        "v4Operating",
        "V4 Operating Agent",
        "Single-pane layout that launches the V4 operating agent (separate DeerFlow-based runtime).",
      ],
    ]);
  });

  it.each([
    ["agentSolo", [["mainAgent", "V3 Main Agent", "corventis agent", 1]]],
    [
      "agentDev",
      [
        ["mainAgent", "V3 Main Agent", "corventis agent", 0.62],
        ["dev", "Dev Server", "npm run dev", 0.38],
      ],
    ],
    [
      "fullStack",
      [
        ["mainAgent", "V3 Main Agent", "corventis agent", 0.5],
        ["dev", "Dev Server", "npm run dev", 0.25],
        ["git", "Git / Shell", undefined, 0.25],
      ],
    ],
    [
      "analysis",
      [
        ["mainAgent", "V3 Main Agent", "corventis agent", 0.7],
        ["shell", "Support Shell", undefined, 0.3],
      ],
    ],
    ["v4Operating", [["mainAgent", "V4 Operating Agent", "corventis v4 --non-interactive --provider cloud", 1]]],
  ])("%s builds its panes in layout order", (presetId, panes) => {
    const workspace = buildWorkspaceFromPreset(presetId, "Game", "/home/ada/game");
    expect(workspace.layout.panes.map((pane) => [pane.role, pane.title, pane.startupCommand, pane.sizeWeight])).toEqual(
      panes,
    );
    expect(workspace.layout.panes.map((pane) => pane.isMain)).toEqual(panes.map((_, index) => index === 0));
    expect(workspace.layout.panes.every((pane) => pane.cwd === "/home/ada/game")).toBe(true);
    const total = workspace.layout.panes.reduce((sum, pane) => sum + pane.sizeWeight, 0);
    expect(total).toBeCloseTo(1, 10);
  });

  it("builds the whole record the back end stores", () => {
    const before = Date.now();
    const workspace = buildWorkspaceFromPreset("agentSolo", " My game ", " /srv/game ");
    expect(workspace).toEqual({
      id: expect.stringMatching(UUID),
      name: " My game ",
      rootPath: " /srv/game ",
      preset: "agentSolo",
      layout: { direction: "horizontal", panes: [expect.objectContaining({ cwd: " /srv/game " })] },
      corventis: { debugMode: false, autoApprove: false, autoSave: true },
      updatedAt: expect.stringMatching(/^\d+$/),
    });
    expect(Number(workspace.updatedAt)).toBeGreaterThanOrEqual(before);
    expect(workspace.layout.panes[0].id).toMatch(UUID);
    expect("cliPath" in workspace.corventis).toBe(false);
  });

  it("sends panes without a start-up command without the key", () => {
    const [, , git] = buildWorkspaceFromPreset("fullStack", "w", "/w").layout.panes;
    expect(Object.keys(git)).not.toContain("startupCommand");
    expect(JSON.parse(JSON.stringify(git))).not.toHaveProperty("startupCommand");
  });

  it("gives every workspace and pane a fresh id", () => {
    const first = buildWorkspaceFromPreset("fullStack", "a", "/a");
    const second = buildWorkspaceFromPreset("fullStack", "a", "/a");
    const ids = [first, second].flatMap((workspace) => [workspace.id, ...workspace.layout.panes.map((pane) => pane.id)]);
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("builds and records agentDev for an unknown preset id", () => {
    expect(presetById("nope").id).toBe("agentDev");
    const workspace = buildWorkspaceFromPreset("nope", "w", "/w");
    expect(workspace.preset).toBe("agentDev");
    expect(workspace.layout.panes.map((pane) => pane.role)).toEqual(["mainAgent", "dev"]);
  });

  it.each([
    [undefined, "cloud"],
    [{}, "cloud"],
    [{ v4Provider: "byok" }, "byok"],
    [{ v4Provider: "v3_local" }, "v3_local"],
    [{ v4Provider: "cloud" }, "cloud"],
    // Only a known provider reaches the command line the pane types.
    [{ v4Provider: "cloud; rm -rf ~" }, "cloud"],
    [{ v4Provider: "BYOK" }, "cloud"],
    [{ v4Provider: "" }, "cloud"],
  ])("v4Operating with %j launches the provider %s", (options, provider) => {
    const [pane] = buildWorkspaceFromPreset("v4Operating", "v4", "/v4", options).layout.panes;
    expect(pane.startupCommand).toBe(`corventis v4 --non-interactive --provider ${provider}`);
  });
});
