import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { workspaceRecord } from "../store/testing/fixtures";
import type { PaneDefinition } from "../types/records";
import { MainAgentPane } from "./MainAgentPane";
import type { XTermPaneProps } from "./XTermPane";

const shown: XTermPaneProps[] = [];
vi.mock("./XTermPane", () => ({
  XTermPane: (props: XTermPaneProps) => {
    shown.push(props);
    return null;
  },
}));

afterEach(() => {
  cleanup();
  shown.length = 0;
});

const workspace = workspaceRecord("a");
const mainPane = (startupCommand: string | null | undefined): PaneDefinition => ({ ...workspace.layout.panes[0], startupCommand });

describe("main agent pane", () => {
  it.each<[string | null | undefined, string]>([
    [undefined, "corventis agent"],
    [null, "corventis agent"],
    ["", ""],
    ["corventis v4 --non-interactive --provider cloud", "corventis v4 --non-interactive --provider cloud"],
  ])("with the command %j types %j and registers as the main agent", (command, typed) => {
    render(<MainAgentPane pane={mainPane(command)} workspace={workspace} />);
    expect(document.querySelector(".main-agent-pane")).not.toBeNull();
    expect(shown.at(-1)).toMatchObject({ registerMainAgent: true, pane: { startupCommand: typed } });
  });
});
