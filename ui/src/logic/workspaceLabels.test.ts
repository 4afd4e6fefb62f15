import { describe, expect, it } from "vitest";
import { nameForPickedFolder, paneChipText, panePreferredSize, paneTitleText, smallestSplitPanePx, workspaceSummary } from "./workspaceLabels";

describe("workspace labels", () => {
  it.each([
    ["mainAgent", true, "★ Main Agent"],
    ["dev", false, "Dev"],
    ["shell", false, "Shell"],
    ["git", false, "Git"],
    ["logs", false, "Logs"],
    ["bridge", false, "Bridge"],
    ["custom", false, "custom"],
  ])("a %s pane (main: %s) has the chip %j", (role, isMain, text) => {
    expect(paneChipText({ role: role as never, isMain })).toBe(text);
  });

  it("stars the main pane's title", () => {
    expect(paneTitleText({ title: "V3 Main Agent", isMain: true })).toBe("★ V3 Main Agent");
    expect(paneTitleText({ title: "Dev Server", isMain: false })).toBe("Dev Server");
  });

  it.each([
    [0.62, "62%"],
    [0.385, "39%"],
    [1, "100%"],
  ])("gives the weight %s the preferred size %s", (sizeWeight, expected) => {
    expect(panePreferredSize({ sizeWeight })).toBe(expected);
  });

  it("sums a workspace up by pane count and preset", () => {
    const panes = [{}, {}] as never[];
    expect(workspaceSummary({ layout: { direction: "horizontal", panes }, preset: "fullStack" })).toBe("2 panes · fullStack");
    expect(workspaceSummary({ layout: { direction: "horizontal", panes } })).toBe("2 panes · agentDev");
  });

  it.each([
    ["My Project", "/home/ada/games/space-race/", "space-race"],
    ["My Project", "C:\\Projects\\my-game", "my-game"],
    ["My Project", "C:\\", "C:"],
    ["My Project", "/", "My Project"],
    ["Racer", "/home/ada/games/space-race", "Racer"],
    ["My Project ", "/home/ada/x", "My Project "],
  ])("name %j with the folder %j becomes %j", (name, picked, expected) => {
    expect(nameForPickedFolder(name, picked)).toBe(expected);
  });

  it.each([
    ["an unmeasured grid", null, 3, 180],
    ["a grid with room for every pane", 1200, 3, 180],
    ["a grid just wide enough", 540, 3, 180],
    ["a narrow grid, shared equally", 304, 3, 101],
    ["a narrow grid of two", 300, 2, 150],
  ])("gives %s a smallest split pane of the right size", (_name, length, count, expected) => {
    expect(smallestSplitPanePx(length, count)).toBe(expected);
  });
});
