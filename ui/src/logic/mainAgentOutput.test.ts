import { describe, expect, it } from "vitest";
import type { DeckEvent, V4RuntimeEvent } from "../types/agent";
import {
  createMainAgentOutputChain,
  extractV4RuntimeEvents,
  filterDeckEvents,
  filterMainAgentOutput,
  parseDeckLine,
  parseV4RuntimeLine,
  stripKivMarkers,
  stripThinkBlocks,
  type ThinkState,
} from "./mainAgentOutput";

/** Feeds chunks through one session's chain; records what is shown and the events in arrival order. */
function session() {
  const chain = createMainAgentOutputChain();
  const log: Array<["deck", DeckEvent] | ["v4", V4RuntimeEvent] | ["text", string]> = [];
  const feed = (chunk: string) => {
    const visible = filterMainAgentOutput(
      chunk,
      chain,
      (event) => log.push(["deck", event]),
      (event) => log.push(["v4", event]),
    );
    log.push(["text", visible]);
    return visible;
  };
  const deckEvents = () => log.filter(([kind]) => kind === "deck").map(([, event]) => event);
  return { chain, feed, log, deckEvents };
}

describe("deck events", () => {
  it("holds a marker split across chunks, dispatches it once complete and never shows it", () => {
    const { feed, deckEvents } = session();
    expect(feed("before\n@corventis-de")).toBe("before\n");
    expect(deckEvents()).toEqual([]);
    expect(feed('ck:{"type":"tool_start","index":2,"tool":"read_file"}\nafter\n')).toBe("after\n");
    expect(deckEvents()).toEqual([{ type: "tool_start", index: 2, tool: "read_file" }]);
  });

  it.each([
    ["@", ""],
    ["@x", "@x"],
    ["  @corventis-d", ""],
    ["@corventis-k", ""],
    ["@corventis-deck:{\"type\":", ""],
    ["   ", "   "],
    ["", ""],
    ["plain text", "plain text"],
  ])("an unfinished last line %j shows %j", (tail, shown) => {
    expect(session().feed(tail)).toBe(shown);
  });

  it("shows a held '@' as soon as the next chunk proves it no marker", () => {
    const { feed } = session();
    expect(feed("@")).toBe("");
    expect(feed("home\n")).toBe("@home\n");
  });

  it.each([
    ["a colour prefix", '\x1b[36m@corventis-deck:{"type":"agent_start"}\n'],
    ["a null value", "@corventis-deck:null\n"],
    ["false", "@corventis-deck:false\n"],
    ["zero", "@corventis-deck:0\n"],
    ["the empty string", '@corventis-deck:""\n'],
    ["JSON cut short", '@corventis-deck:{"type":"agent_st\n'],
    ["nothing after the marker", "@corventis-deck:\n"],
  ])("shows a deck line with %s unchanged", (_, line) => {
    const { feed, deckEvents } = session();
    expect(feed(line)).toBe(line);
    expect(deckEvents()).toEqual([]);
  });

  it("consumes lines with an unknown type or a non-object value without showing them", () => {
    const { feed, deckEvents } = session();
    expect(feed('@corventis-deck:{"type":"mystery","x":1}\n@corventis-deck:true\n  @corventis-deck:{}\r\nok\n')).toBe(
      "ok\n",
    );
    expect(deckEvents()).toEqual([{ type: "mystery" }, {}, {}]);
  });

  it("passes on only the fields of the right type", () => {
    expect(parseDeckLine('@corventis-deck:{"type":"tool_start","index":"3","tool":7,"extra":1}')).toEqual({
      type: "tool_start",
    });
    expect(
      parseDeckLine('@corventis-deck:{"type":"run_summary","success":false,"title":"T","sections":[1,"Design",null]}'),
    ).toEqual({ type: "run_summary", success: false, title: "T", sections: ["Design"] });
    expect(parseDeckLine('@corventis-deck:{"type":"run_complete","elapsed":"12.5s","tools":4}')).toEqual({
      type: "run_complete",
      elapsed: "12.5s",
      tools: 4,
    });
  });

  it("keeps CR in lines and dispatches several events of one chunk in line order", () => {
    const events: DeckEvent[] = [];
    const result = filterDeckEvents(
      'a\r\n@corventis-deck:{"type":"agent_start"}\r\nb\r\n@corventis-deck:{"type":"tool_end","success":true}\r\n',
      "",
      (event) => events.push(event),
    );
    expect(result).toEqual({ visible: "a\r\nb\r\n", carry: "" });
    expect(events.map((event) => event.type)).toEqual(["agent_start", "tool_end"]);
  });
});

describe("KIV echo", () => {
  it("drops plan-summary lines and holds an unfinished one", () => {
    expect(stripKivMarkers('x\n @corventis-kiv:{"executed":false}\ny\n', "")).toEqual({ visible: "x\ny\n", carry: "" });
    expect(stripKivMarkers("@corventis-kiv:not json", "")).toEqual({ visible: "", carry: "@corventis-kiv:not json" });
    expect(stripKivMarkers("\n", "@corventis-kiv:not json")).toEqual({ visible: "", carry: "" });
    expect(stripKivMarkers("@corventis-x", "")).toEqual({ visible: "@corventis-x", carry: "" });
  });

  it("hides an echoed plan line split across chunks in the full chain", () => {
    const { feed } = session();
    expect(feed("{{{\r\n@corventis-k")).toBe("{{{\r\n");
    expect(feed('iv:{"workspace_type":"GREENFIELD"}\r\nbuild it\r\n')).toBe("build it\r\n");
  });
});

describe("think blocks", () => {
  it("removes a block spread over chunks, tags included", () => {
    const state: ThinkState = { inside: false, carry: "" };
    expect(["<think>", "plan</thi", "nk>after"].map((chunk) => stripThinkBlocks(chunk, state))).toEqual([
      "",
      "",
      "after",
    ]);
    expect(state).toEqual({ inside: false, carry: "" });
  });

  it("holds a possible tag start until the next chunk decides", () => {
    const state: ThinkState = { inside: false, carry: "" };
    expect(stripThinkBlocks("a < b <", state)).toBe("a < b ");
    expect(state.carry).toBe("<");
    expect(stripThinkBlocks(" c", state)).toBe("< c");
    expect(stripThinkBlocks("x<thi", state)).toBe("x");
    expect(stripThinkBlocks("nk>hidden</think>shown", state)).toBe("shown");
  });

  it("handles several blocks in one text, matches case-sensitively and does not nest", () => {
    const state: ThinkState = { inside: false, carry: "" };
    expect(stripThinkBlocks("a<think>1</think>b<think>2<think>3</think>c<THINK>d</THINK>", state)).toBe(
      "abc<THINK>d</THINK>",
    );
  });

  it("inside a block keeps only a possible closing tag start", () => {
    const state: ThinkState = { inside: true, carry: "" };
    expect(stripThinkBlocks("long reasoning </thin", state)).toBe("");
    expect(state).toEqual({ inside: true, carry: "</thin" });
    expect(stripThinkBlocks("k> done", state)).toBe(" done");
  });
});

describe("V4 runtime lines", () => {
  const spawn = '{"event":"sub_agent_spawn","agent_id":"a1","task":"Build","payload":{"x":1},"ts":1700000000}';

  it("collects known events and drops their lines", () => {
    expect(extractV4RuntimeEvents(`top\n  ${spawn}\r\nbottom\n`, "")).toEqual({
      visible: "top\nbottom\n",
      carry: "",
      events: [{ event: "sub_agent_spawn", agent_id: "a1", task: "Build", payload: { x: 1 }, ts: 1700000000 }],
    });
  });

  it.each([
    ['{"event":"something_else"}'],
    ['{"event":"sub_agent_output"'],
    ['["sub_agent_output"]'],
    ["{not json}"],
    ['{"event":7}'],
    ['x {"event":"sub_agent_output"}'],
  ])("leaves %s visible", (line) => {
    expect(parseV4RuntimeLine(line)).toBeNull();
    expect(extractV4RuntimeEvents(line + "\n", "").visible).toBe(line + "\n");
  });

  it("fills absent or mistyped fields as empty", () => {
    expect(parseV4RuntimeLine('{"event":"provider_switched","agent_id":3,"task":null,"payload":[1],"ts":"now"}')).toEqual(
      { event: "provider_switched", payload: {} },
    );
  });

  it("holds an unfinished line that opens with a brace until its line feed, whatever it holds", () => {
    const { feed, log } = session();
    expect(feed('  {"event":"other_ev')).toBe("");
    expect(feed('ent"}\n')).toBe('  {"event":"other_event"}\n');
    expect(log.some(([kind]) => kind === "v4")).toBe(false);
    expect(feed("{ just a brace")).toBe("");
    expect(feed(" line\n")).toBe("{ just a brace line\n");
    expect(feed("   ")).toBe("   ");
  });
});

describe("the chain", () => {
  it("hands a chunk's deck events to the store before its V4 events, both before its text", () => {
    const { feed, log } = session();
    feed(
      [
        '{"event":"sub_agent_spawn","agent_id":"a1"}',
        "shown",
        '@corventis-deck:{"type":"agent_start"}',
        '{"event":"sub_agent_finish","agent_id":"a1"}',
        '@corventis-deck:{"type":"run_complete","success":true}',
        "",
      ].join("\n"),
    );
    expect(log.map(([kind, value]) => (kind === "text" ? value : kind === "deck" ? value.type : value.event))).toEqual([
      "agent_start",
      "run_complete",
      "sub_agent_spawn",
      "sub_agent_finish",
      "shown\n",
    ]);
  });

  it("runs every stage on what the previous one released", () => {
    const { feed, deckEvents } = session();
    const out = [
      feed('<think>\n@corventis-deck:{"type":"agent_start"}\n'),
      feed("still thinking</think>Answer: 42\n"),
      feed('@corventis-kiv:{"executed":false}\n{"event":"sub_agent_output","payload":{"output":"hi"}}\n'),
      feed("done"),
    ];
    expect(out).toEqual(["", "Answer: 42\n", "", "done"]);
    // Deck lines are taken out before reasoning blocks are, even inside one.
    expect(deckEvents()).toEqual([{ type: "agent_start" }]);
  });

  // (White space ahead of a marker is shown while the rest of its line has not come yet; such a
  // line is left out here.)
  it("shows and dispatches the same however the output is cut into chunks", () => {
    const output = [
      "plain\r\n",
      '@corventis-deck:{"type":"agent_start"}\r\n',
      "text @corventis-deck: in the middle\n",
      "@corventis-kiv: plan\n",
      "a <think>hidden { x }</think> b\n",
      '{"event":"sub_agent_spawn","agent_id":"a1"}\n',
      "{ not an event }\n",
      "code() { return 1; }\n",
      "@corventis but no marker\n",
      "last line",
    ].join("");
    const whole = session();
    whole.feed(output);
    const record = (log: typeof whole.log) => ({
      shown: log.flatMap(([kind, value]) => (kind === "text" ? [value] : [])).join(""),
      events: log.filter(([kind]) => kind !== "text"),
    });
    const expected = record(whole.log);
    expect(expected.events).toHaveLength(2);
    for (let size = 1; size <= output.length; size++) {
      const cut = session();
      for (let at = 0; at < output.length; at += size) cut.feed(output.slice(at, at + size));
      expect(record(cut.log), `chunks of ${size}`).toEqual(expected);
    }
  });

  it("never flushes held text: what could still be a marker stays unseen", () => {
    const { feed, chain } = session();
    feed("prompt> @corventis-deck");
    feed("\n@corvent");
    expect(chain.deckCarry).toBe("@corvent");
    expect(feed("")).toBe("");
  });
});
