import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useAppStore } from "../../store";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import type { V4SubAgentEntry } from "../../types/agent";
import { useSubAgentPanelLayout, V4SubAgentsPanel, type SubAgentPanelLayout } from "./V4SubAgentsPanel";

resetAfterEachTest();

const agent = (agentId: string, overrides: Partial<V4SubAgentEntry> = {}): V4SubAgentEntry => ({
  agentId,
  task: `task of ${agentId}`,
  status: "running",
  outputLog: [],
  updatedAt: 1,
  ...overrides,
});

function showPanel(agents: V4SubAgentEntry[]) {
  useAppStore.setState({ v4SubAgents: agents });
  const layout = renderHook(() => useSubAgentPanelLayout());
  const view = render(<V4SubAgentsPanel layout={layout.result.current} />);
  const rerender = () => view.rerender(<V4SubAgentsPanel layout={layout.result.current as SubAgentPanelLayout} />);
  return { layout, rerender };
}

const title = () => document.querySelector(".v4-subagent-pane .xterm-pane__title")?.textContent;
const node = (id: string) => document.querySelector(`[data-agent-id="${id}"]`) as SVGGElement;

describe("sub-agent panel", () => {
  it("draws nothing without sub-agents", () => {
    showPanel([]);
    expect(document.body.textContent).toBe("");
  });

  it("draws the graph with the first agent shown, and selects by click, Enter and Space", () => {
    showPanel([agent("alpha", { outputLog: ["one", "two"] }), agent("beta-with-a-long-id", { status: "error" }), agent("gamma", { status: "finished" })]);
    expect(screen.getByText("3 active stream-backed panels")).toBeTruthy();
    expect(title()).toBe("V4 Sub-Agent · alpha");
    expect(document.querySelector(".v4-subagent-pane__terminal")?.textContent).toBe("one\ntwo");
    expect(node("alpha").getAttribute("class")).toBe("v4-canvas__node v4-canvas__node--pulse is-active");
    expect(node("beta-with-a-long-id").querySelector(".v4-canvas__label--id")?.textContent).toBe("beta-with-a-…");
    expect(node("alpha").querySelector("circle")?.getAttribute("cy")).toBe("42");
    expect(node("alpha").getAttribute("tabindex")).toBe("0");

    act(() => void fireEvent.click(node("gamma")));
    expect(title()).toBe("V4 Sub-Agent · gamma");
    act(() => void fireEvent.keyDown(node("beta-with-a-long-id"), { key: "Enter" }));
    expect(title()).toBe("V4 Sub-Agent · beta-with-a-long-id");
    expect(document.querySelector(".v4-subagent-pane__terminal")?.textContent).toBe("Waiting for streamed output…");
    act(() => void fireEvent.keyDown(node("alpha"), { key: " " }));
    expect(title()).toBe("V4 Sub-Agent · alpha");
    act(() => void fireEvent.keyDown(node("gamma"), { key: "a" }));
    expect(title()).toBe("V4 Sub-Agent · alpha");
  });

  it("shows the first entry when the shown one leaves the list", () => {
    showPanel([agent("a"), agent("b")]);
    act(() => void fireEvent.click(node("b")));
    act(() => useAppStore.setState({ v4SubAgents: [agent("c"), agent("a")] }));
    expect(title()).toBe("V4 Sub-Agent · c");
  });

  it("switches to tabs and collapses, keeping both when the panel is gone and back", () => {
    const { layout, rerender } = showPanel([agent("a"), agent("b", { status: "timeout" })]);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "List" })));
    rerender();
    expect([...document.querySelectorAll(".v4-subagents-panel__tab")].map((tab) => [tab.className, tab.textContent])).toEqual([
      ["v4-subagents-panel__tab is-active", "arunning"],
      ["v4-subagents-panel__tab", "btimeout"],
    ]);
    act(() => void fireEvent.click(screen.getByText("b")));
    expect(title()).toBe("V4 Sub-Agent · b");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Collapse" })));
    rerender();
    expect(document.querySelector(".v4-subagents-panel")?.className).toBe("v4-subagents-panel is-collapsed");
    expect(document.querySelector(".v4-subagent-pane")).toBeNull();

    act(() => useAppStore.setState({ v4SubAgents: [] }));
    expect(document.querySelector(".v4-subagents-panel")).toBeNull();
    act(() => useAppStore.setState({ v4SubAgents: [agent("z")] }));
    rerender();
    expect(layout.result.current).toMatchObject({ view: "list", collapsed: true });
    expect(screen.getByRole("button", { name: "Expand" })).toBeTruthy();
  });
});
