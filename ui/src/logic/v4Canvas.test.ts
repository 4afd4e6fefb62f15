import { describe, expect, it } from "vitest";
import { shownSubAgentId, subAgentLabel, subAgentPosition } from "./v4Canvas";

const rounded = ({ x, y }: { x: number; y: number }) => [Math.round(x * 100) / 100, Math.round(y * 100) / 100];

describe("sub-agent positions", () => {
  it.each([
    [1, [[320, 42]]],
    [2, [[320, 42], [320, 258]]],
    // Top, then 30° and 150° clockwise from the rightward horizontal.
    [3, [[320, 42], [413.53, 204], [226.47, 204]]],
  ])("%d agent(s)", (count, points) => {
    expect(Array.from({ length: count }, (_, index) => rounded(subAgentPosition(index, count)))).toEqual(points);
  });
});

describe("labels and selection", () => {
  it.each([
    ["agent-12chrs", "agent-12chrs"],
    ["agent-13chars", "agent-13char…"],
    ["", ""],
  ])("labels %j as %j", (id, label) => {
    expect(subAgentLabel(id)).toBe(label);
  });

  it.each([
    [["a", "b"], "b", "b"],
    [["a", "b"], "gone", "a"],
    [["a", "b"], "", "a"],
    [[], "a", ""],
  ])("among %j shows %j as %j", (ids, selected, shown) => {
    expect(shownSubAgentId(ids, selected)).toBe(shown);
  });
});
