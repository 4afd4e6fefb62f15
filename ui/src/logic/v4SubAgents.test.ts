import { describe, expect, it } from "vitest";
import type { V4RuntimeEvent, V4SubAgentEntry } from "../types/agent";
import { applyV4RuntimeEvent, clipV4Text, mapV4EventStatus } from "./v4SubAgents";

const NOW = 1_750_000_000_000;
const event = (name: string, fields: Partial<V4RuntimeEvent> = {}): V4RuntimeEvent => ({
  event: name,
  payload: {},
  ...fields,
});

describe("mapV4EventStatus", () => {
  it.each([
    ["sub_agent_spawn", "spawned"],
    ["sub_agent_output", "running"],
    ["sandbox_stdout", "running"],
    ["sandbox_stderr", "running"],
    ["sub_agent_finish", "finished"],
    ["sub_agent_error", "error"],
    ["sub_agent_cancelled", "cancelled"],
    ["sub_agent_timeout", "timeout"],
    ["v4_runtime_start", null],
    ["provider_switched", null],
    ["toString", null],
  ])("%s → %s", (name, status) => {
    expect(mapV4EventStatus(name)).toBe(status);
  });
});

describe("clipV4Text", () => {
  it.each([
    [undefined, ""],
    [null, ""],
    ["x".repeat(300), "x".repeat(260)],
    [42, "42"],
    [false, "false"],
    [{ a: 1 }, '{"a":1}'],
  ])("%j → %j", (value, text) => {
    expect(clipV4Text(value)).toBe(text);
  });
});

describe("applyV4RuntimeEvent", () => {
  it("creates an entry for an unnamed agent with the default task", () => {
    expect(applyV4RuntimeEvent([], event("sub_agent_output", { payload: { output: "y".repeat(300) } }), NOW)).toEqual([
      { agentId: "v4-1", task: "Sub-agent task", status: "running", lastOutput: "y".repeat(260), outputLog: ["y".repeat(260)], updatedAt: NOW },
    ]);
  });

  it("takes the output, else the content, else the task as the output text, and ts as the time", () => {
    const [fromContent] = applyV4RuntimeEvent([], event("sub_agent_spawn", { agent_id: " a ", task: " Build ", payload: { content: 7 }, ts: 1.5 }), NOW);
    expect(fromContent).toEqual({ agentId: "a", task: "Build", status: "spawned", lastOutput: "7", outputLog: ["7"], updatedAt: 1500 });
    const [fromTask] = applyV4RuntimeEvent([], event("sub_agent_spawn", { agent_id: "b", task: "Plan" }), NOW);
    expect(fromTask.lastOutput).toBe("Plan");
    const [silent] = applyV4RuntimeEvent([], event("sub_agent_finish", { agent_id: "c" }), NOW);
    expect(silent).toEqual({ agentId: "c", task: "Sub-agent task", status: "finished", outputLog: [], updatedAt: NOW });
  });

  it("updates an existing entry, moves it to the front and keeps its last 120 outputs", () => {
    let agents: V4SubAgentEntry[] = [];
    agents = applyV4RuntimeEvent(agents, event("sub_agent_spawn", { agent_id: "a", task: "A" }), NOW);
    agents = applyV4RuntimeEvent(agents, event("sub_agent_spawn", { agent_id: "b", task: "B" }), NOW);
    for (let line = 1; line <= 121; line++) {
      agents = applyV4RuntimeEvent(agents, event("sub_agent_output", { agent_id: "a", payload: { output: `line ${line}` } }), NOW + line);
    }
    const [first, second] = agents;
    expect(first.agentId).toBe("a");
    expect(first.task).toBe("A");
    expect(first.outputLog).toHaveLength(120);
    expect(first.outputLog[0]).toBe("line 2");
    expect(first.lastOutput).toBe("line 121");
    expect(first.updatedAt).toBe(NOW + 121);
    expect(second.agentId).toBe("b");

    const afterError = applyV4RuntimeEvent(agents, event("sub_agent_error", { agent_id: "a" }), NOW);
    expect(afterError[0]).toMatchObject({ status: "error", lastOutput: "line 121" });
    expect(afterError[0].outputLog).toBe(first.outputLog);
  });

  it("forgets the least recently updated of thirteen agents", () => {
    let agents: V4SubAgentEntry[] = [];
    for (let index = 1; index <= 13; index++) {
      agents = applyV4RuntimeEvent(agents, event("sub_agent_spawn", { agent_id: `agent-${index}` }), NOW + index);
    }
    expect(agents).toHaveLength(12);
    expect(agents[0].agentId).toBe("agent-13");
    expect(agents.map((agent) => agent.agentId)).not.toContain("agent-1");
  });

  it("returns the same list for events that concern no sub-agent", () => {
    const agents = applyV4RuntimeEvent([], event("sub_agent_spawn", { agent_id: "a" }), NOW);
    expect(applyV4RuntimeEvent(agents, event("provider_switched", { agent_id: "a" }), NOW)).toBe(agents);
    expect(applyV4RuntimeEvent(agents, event("v4_runtime_start"), NOW)).toBe(agents);
  });
});
