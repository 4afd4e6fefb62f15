import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store";
import { workspaceRecord } from "../store/testing/fixtures";
import type { WorkspaceDefinition } from "../types/records";
import { XTermPane } from "./XTermPane";

const sessions: { paneTitle: string; updatedAt: string; torn: boolean }[] = [];
vi.mock("./terminal/paneSession", () => ({
  startPaneSession: ({ pane, workspace }: { pane: { title: string }; workspace: WorkspaceDefinition }) => {
    const session = { paneTitle: pane.title, updatedAt: workspace.updatedAt, torn: false };
    sessions.push(session);
    return () => (session.torn = true);
  },
}));

const pristine = useAppStore.getState();

afterEach(() => {
  cleanup();
  sessions.length = 0;
  useAppStore.setState(pristine, true);
});

describe("terminal pane", () => {
  const workspace = workspaceRecord("a");
  const [main, dev] = workspace.layout.panes;

  it("shows the pane's header with the starred main title and its role", () => {
    render(<XTermPane pane={main} workspace={workspace} />);
    expect(document.querySelector(".xterm-pane")?.className).toBe("xterm-pane xterm-pane--main");
    expect(document.querySelector(".xterm-pane__title")?.textContent).toBe("★ V3 Main Agent");
    expect(document.querySelector(".xterm-pane__badge")?.textContent).toBe("mainAgent");
    cleanup();
    render(<XTermPane pane={dev} workspace={workspace} />);
    expect(document.querySelector(".xterm-pane")?.className).toBe("xterm-pane");
    expect(document.querySelector(".xterm-pane__title")?.textContent).toBe("Dev Server");
  });

  it("keeps its session across redraws and restarts it for a saved record or a new detected CLI", () => {
    const view = render(<XTermPane pane={dev} workspace={workspace} />);
    view.rerender(<XTermPane pane={{ ...dev, title: "Renamed" }} workspace={{ ...workspace, name: "Other name" }} />);
    expect(sessions).toHaveLength(1);

    view.rerender(<XTermPane pane={dev} workspace={{ ...workspace, updatedAt: "2" }} />);
    expect(sessions.map((session) => [session.updatedAt, session.torn])).toEqual([
      ["1700000000000", true],
      ["2", false],
    ]);

    act(() => useAppStore.setState({ corventisCliPath: "/usr/bin/corventis" }));
    expect(sessions).toHaveLength(3);
    view.unmount();
    expect(sessions.every((session) => session.torn)).toBe(true);
  });
});
