import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BESIDE_UNITS,
  CALL_EVENT,
  CALL_TEXT_EVENT,
  REPLY_EVENT,
  REPLY_TEXT_EVENT,
  SHELL_EVENT,
  ask,
  invoke,
  listen,
  onEventDone,
  open,
} from "./index";

interface Call {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  bytes?: string;
  text?: string[];
}

// A resolved reply may have its large text just before it: `text` says where it goes.
type Resolved = { ok: true; value: unknown; text?: [] | [string] };
type Script = (call: Call) => Resolved | { ok: false; error: string } | "hold";

// Stands in for the shell's side of the channel: takes every call, records it, answers as scripted.
class FakeShellSide {
  calls: Call[] = [];
  held: Call[] = [];
  // What came beside each call's JSON, in the order of the calls (null: nothing).
  besides: (string | null)[] = [];
  script: Script = () => ({ ok: true, value: null });
  private beside: string | null = null;

  private readonly onCallText = (event: Event) => {
    this.beside = (event as CustomEvent<string>).detail;
  };
  private readonly onCall = (event: Event) => {
    event.preventDefault();
    const call = JSON.parse((event as CustomEvent<string>).detail) as Call;
    this.besides.push(this.beside);
    // Put back where the shell puts it: the member the keys lead to.
    if (this.beside !== null && call.text) {
      const keys = [...call.text];
      const last = keys.pop()!;
      let holder: Record<string, unknown> = call.args;
      for (const key of keys) holder = holder[key] as Record<string, unknown>;
      holder[last] = this.beside;
    }
    this.beside = null;
    this.calls.push(call);
    const outcome = this.script(call);
    if (outcome === "hold") this.held.push(call);
    else queueMicrotask(() => this.reply(call.id, outcome));
  };

  attach() {
    document.addEventListener(CALL_TEXT_EVENT, this.onCallText);
    document.addEventListener(CALL_EVENT, this.onCall);
  }
  detach() {
    document.removeEventListener(CALL_TEXT_EVENT, this.onCallText);
    document.removeEventListener(CALL_EVENT, this.onCall);
  }
  reply(id: number, outcome: Resolved | { ok: boolean; value?: unknown; error?: string }) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: JSON.stringify({ id, ...outcome }) }));
  }
  // A large text, as the shell's side hands it on just before the reply it belongs to.
  replyText(text: string) {
    document.dispatchEvent(new CustomEvent(REPLY_TEXT_EVENT, { detail: text }));
  }
  emit(event: string, payload: unknown) {
    this.deliver([[event, payload]]);
  }
  // One delivery of several events, as the shell sends what waited on its window thread: an event
  // with a text has it beside the list, as the payload's `key`.
  deliver(events: [string, unknown, { key: string; text: string }?][]) {
    const list = events.map(([event, payload, text]) =>
      text ? { event, payload, text: [text.key, text.text.length] } : { event, payload },
    );
    const texts = events.map(([, , text]) => text?.text ?? "").join("");
    document.dispatchEvent(new CustomEvent(SHELL_EVENT, { detail: JSON.stringify(list) + "\n" + texts }));
  }
}

let shell: FakeShellSide;
beforeEach(() => {
  shell = new FakeShellSide();
  shell.attach();
});
afterEach(() => shell.detach());

describe("invoke", () => {
  it("sends the command with its arguments and resolves with the JSON value", async () => {
    shell.script = () => ({ ok: true, value: { rows: [1, 2] } });
    await expect(invoke("workspace_list", { limit: null })).resolves.toEqual({ rows: [1, 2] });
    expect(shell.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([{ cmd: "workspace_list", args: { limit: null } }]);
  });

  it("rejects with the error text itself, not an Error object", async () => {
    shell.script = () => ({ ok: false, error: "Command nope not found" });
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("matches answers to calls when they come back out of order", async () => {
    shell.script = () => "hold";
    const first = invoke("a");
    const second = invoke("b");
    const [a, b] = shell.held;
    shell.reply(b.id, { ok: true, value: "for b" });
    shell.reply(a.id, { ok: true, value: "for a" });
    await expect(first).resolves.toBe("for a");
    await expect(second).resolves.toBe("for b");
  });

  it("sends every payload form as it is, raw byte buffers as bytes", async () => {
    const texts: string[] = [];
    const record = (event: Event) => texts.push((event as CustomEvent<string>).detail);
    document.addEventListener(CALL_EVENT, record);
    try {
      await invoke("platform", [1, 2]);
      await invoke("platform", null);
      await invoke("path_exists", new Uint8Array([0, 1, 255]));
      await invoke("path_exists", new Uint8Array([104, 105]).buffer);
      await invoke("app_version");
    } finally {
      document.removeEventListener(CALL_EVENT, record);
    }
    // The id comes first in every text, so the shell finds it even in a message it refuses.
    expect(texts.every((text) => /^\{"id":\d+,/.test(text))).toBe(true);
    expect(shell.calls.map(({ args, bytes }) => (bytes === undefined ? { args } : { bytes }))).toEqual([
      { args: [1, 2] },
      { args: null },
      { bytes: "AAH/" },
      { bytes: "aGk=" },
      { args: {} },
    ]);
  });

  it("rejects at once, sending nothing, when the payload cannot be written as JSON", async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(invoke("platform", { big: 1n })).rejects.toMatch(/^The call platform could not be sent: /);
    await expect(invoke("platform", cyclic)).rejects.toMatch(/^The call platform could not be sent: /);
    expect(shell.calls).toEqual([]);
  });

  it("rejects at once when no shell takes the call", async () => {
    shell.detach();
    await expect(invoke("app_version")).rejects.toBe("The desktop shell is not reachable from this page");
  });
});

describe("invoke, with a large string among its arguments", () => {
  it("sends the longest well-formed one beside the JSON, null in its place, and leaves the caller's value as it was", async () => {
    const large = "\u0000\"q\\ \n\u{1F600}".repeat(BESIDE_UNITS / 8); // eight units a piece
    const larger = large + "!";
    const lone = larger + "\ud800";
    const cases: { what: string; args: unknown; beside: string | null; text?: string[] }[] = [
      { what: "a member", args: { content: large, n: 1 }, beside: large, text: ["content"] },
      { what: "a member further down", args: { payload: { root: "/w", content: large } }, beside: large, text: ["payload", "content"] },
      { what: "the longest of two", args: { a: large, b: { c: larger } }, beside: larger, text: ["b", "c"] },
      { what: "a unit too short", args: { content: large.slice(1) }, beside: null },
      { what: "with a lone surrogate", args: { content: lone }, beside: null },
      { what: "longest, but with a lone surrogate", args: { a: large, b: lone }, beside: large, text: ["a"] },
      { what: "in an array", args: { list: [large] }, beside: null },
      { what: "the whole payload", args: large, beside: null },
      { what: "of an object with toJSON", args: { when: { toJSON: () => "x", content: large } }, beside: null },
    ];
    for (const { what, args, beside, text } of cases) {
      shell.calls = [];
      shell.besides = [];
      const before = JSON.stringify(args);
      await invoke("write_workspace_file", args);
      expect(shell.besides, what).toEqual([beside]);
      expect(shell.calls[0].text, what).toEqual(text);
      expect(JSON.stringify(args), what).toBe(before);
      if (beside !== null) expect(JSON.stringify(shell.calls[0].args), what).toBe(before);
    }
  });

  it("puts nothing beside a call that shares a string with another member, but the one member", async () => {
    const large = "x".repeat(BESIDE_UNITS);
    await invoke("write_workspace_file", { first: large, second: large });
    expect(shell.calls[0].text).toEqual(["first"]);
    expect(shell.calls[0].args).toEqual({ first: large, second: large });
  });
});

describe("invoke, with a large text beside its reply", () => {
  it("puts the text where the reply says: the whole value, or one member in its place", async () => {
    const text = "\ufeffholds \u0000 and \"quotes\" \\ \n\u{1F600} \ud800";
    const cases = [
      { what: "the whole value", reply: { value: null, text: [] as [] }, expected: text },
      {
        what: "one member",
        reply: { value: { status: 200, body: null, headers: { a: "b" } }, text: ["body"] as [string] },
        expected: { status: 200, body: text, headers: { a: "b" } },
      },
    ];
    for (const { what, reply, expected } of cases) {
      shell.script = () => "hold";
      const answer = invoke("read_workspace_file");
      shell.replyText(text);
      shell.reply(shell.held[shell.held.length - 1].id, { ok: true, ...reply });
      const value = await answer;
      expect(value, what).toEqual(expected);
      if (typeof expected === "object") expect(Object.keys(value as object), what).toEqual(Object.keys(expected));
    }
  });

  it("takes each text for the reply right after it only", async () => {
    shell.script = () => "hold";
    const large = invoke("read_workspace_file");
    const small = invoke("app_version");
    const [first, second] = shell.held;
    shell.replyText("for the first");
    shell.reply(first.id, { ok: true, value: null, text: [] });
    shell.reply(second.id, { ok: true, value: "1.0" });
    await expect(large).resolves.toBe("for the first");
    await expect(small).resolves.toBe("1.0");
    const orphan = invoke("read_workspace_file");
    shell.reply(shell.held[2].id, { ok: true, value: null, text: [] });
    await expect(orphan).rejects.toBe("The shell's answer came without its text");
  });
});

describe("listen", () => {
  it("delivers each emission in order to the handlers of that event only", async () => {
    const seen: string[] = [];
    await listen<string>("pty-output", (e) => seen.push(`out:${e.payload}`));
    await listen<string>("pty-exit", (e) => seen.push(`exit:${e.payload}`));
    shell.emit("pty-output", "a");
    shell.emit("pty-exit", "x");
    shell.emit("pty-output", "b");
    expect(seen).toEqual(["out:a", "exit:x", "out:b"]);
    const listens = shell.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event);
    expect(listens).toEqual(["pty-output", "pty-exit"]);
  });

  it("stops delivering after unlisten and tells the shell once", async () => {
    const seen: unknown[] = [];
    const unlisten = await listen("tick", (e) => seen.push(e.payload));
    shell.emit("tick", 1);
    unlisten();
    unlisten();
    shell.emit("tick", 2);
    expect(seen).toEqual([1]);
    const listenCall = shell.calls.find((c) => c.cmd === "plugin:event|listen")!;
    const unlistens = shell.calls.filter((c) => c.cmd === "plugin:event|unlisten");
    expect(unlistens.map((c) => c.args)).toEqual([{ event: "tick", eventId: listenCall.args.eventId }]);
  });

  it("dispatches a delivery's events in emission order, each to the handlers of its event", async () => {
    const seen: string[] = [];
    await listen<string>("pty-output", (e) => seen.push(`out:${e.payload}`));
    await listen<string>("pty-exit", (e) => seen.push(`exit:${e.payload}`));
    await listen<string>("pty-output", (e) => seen.push(`out2:${e.payload}`));
    shell.deliver([
      ["pty-output", "a"],
      ["pty-error", "unheard"],
      ["pty-exit", "x"],
      ["pty-output", "b"],
    ]);
    expect(seen).toEqual(["out:a", "out2:a", "exit:x", "out:b", "out2:b"]);
  });

  it("puts each text carried beside the list back into its event's payload", async () => {
    const seen: unknown[] = [];
    await listen("pty-output", (e) => seen.push(e.payload));
    await listen("tick", (e) => seen.push(e.payload));
    shell.deliver([
      ["pty-output", { id: "a" }, { key: "data", text: "one\r\n\u{1F600}\n" }],
      ["tick", 1],
      ["pty-output", { id: "b" }, { key: "data", text: "" }],
      ["pty-output", { id: "a" }, { key: "data", text: '"two"]\n[' }],
    ]);
    expect(seen).toEqual([
      { id: "a", data: "one\r\n\u{1F600}\n" },
      1,
      { id: "b", data: "" },
      { id: "a", data: '"two"]\n[' },
    ]);
  });

  it("applies a listen or unlisten made by a handler from the next event of the same delivery on", async () => {
    const seen: string[] = [];
    let stopSecond: (() => void) | undefined;
    const stopFirst = await listen<number>("batch-tick", (e) => {
      seen.push(`first:${e.payload}`);
      if (e.payload === 1) {
        stopSecond?.();
        void listen<number>("batch-tick", (late) => seen.push(`late:${late.payload}`));
      }
      if (e.payload === 2) stopFirst();
    });
    stopSecond = await listen<number>("batch-tick", (e) => seen.push(`second:${e.payload}`));
    shell.deliver([
      ["batch-tick", 1],
      ["batch-tick", 2],
      ["batch-tick", 3],
    ]);
    // As when each event comes alone: a change made during one event's dispatch shows from the next.
    expect(seen).toEqual(["first:1", "second:1", "first:2", "late:2", "late:3"]);
  });

  it("keeps dispatching the rest of a delivery when a handler throws", async () => {
    const seen: unknown[] = [];
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await listen<number>("batch-throw", (e) => {
        if (e.payload === 1) throw new Error("handler failed");
      });
      await listen<number>("batch-throw", (e) => seen.push(e.payload));
      shell.deliver([
        ["batch-throw", 1],
        ["batch-throw", 2],
      ]);
      expect(seen).toEqual([1, 2]);
      expect(logged).toHaveBeenCalledTimes(1);
    } finally {
      logged.mockRestore();
    }
  });

  it("leaves no handler behind when the shell refuses the registration", async () => {
    shell.script = () => ({ ok: false, error: "refused" });
    const seen: unknown[] = [];
    await expect(listen("never", (e) => seen.push(e))).rejects.toBe("refused");
    shell.emit("never", 1);
    expect(seen).toEqual([]);
  });
});

describe("dialogs", () => {
  it.each([
    [true, true],
    [false, false],
    [null, false],
  ])("ask answers %s from the message box as %s", async (answer, expected) => {
    shell.script = () => ({ ok: true, value: answer });
    await expect(ask("Delete it?", { title: "Confirm" })).resolves.toBe(expected);
    expect(shell.calls[0]).toMatchObject({
      cmd: "plugin:dialog|message",
      args: { message: "Delete it?", title: "Confirm", buttons: "OkCancel" },
    });
  });

  it("passes the open dialog's options under the key options", async () => {
    shell.script = () => ({ ok: true, value: "/home/u/project" });
    await expect(open({ directory: true, multiple: false })).resolves.toBe("/home/u/project");
    expect(shell.calls[0]).toMatchObject({ cmd: "plugin:dialog|open", args: { options: { directory: true, multiple: false } } });
  });
});

describe("onEventDone", () => {
  it("runs once per emission when every handler is done: after dispatch, or at the last release", async () => {
    const done: unknown[] = [];
    onEventDone("done-tick", (payload) => done.push(payload));
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      shell.emit("done-tick", "nobody listens");
      const releases: (() => void)[] = [];
      const stopHolding = await listen<string>("done-tick", (e) => releases.push(e.hold(), e.hold()));
      const stopThrowing = await listen<string>("done-tick", () => {
        throw new Error("handler failed");
      });
      shell.emit("done-tick", "held");
      expect(done).toEqual(["nobody listens"]);
      releases[0]();
      releases[0]();
      expect(done).toEqual(["nobody listens"]);
      releases[1]();
      expect(done).toEqual(["nobody listens", "held"]);
      stopHolding();
      stopThrowing();
    } finally {
      logged.mockRestore();
    }
  });
});
