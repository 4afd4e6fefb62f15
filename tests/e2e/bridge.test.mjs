// The command bridge as the page uses it, through window.__TREVALUNE__: answers, the shell's own
// refusals, argument errors, and an event round trip.
import assert from "node:assert/strict";
import { test } from "node:test";
import { programPid, programWindows, startSharedSession, waitFor } from "./harness.mjs";

const session = await startSharedSession();

test("a command resolves with its JSON value", async () => {
  assert.deepEqual(await session.invoke("app_version"), { ok: true, value: "1.3.28" });
  assert.deepEqual(await session.invoke("platform"), { ok: true, value: "linux" });
});

test("failures reject with the shell's text as a plain string", async () => {
  const cases = [
    ["no_such_command", {}, "Command no_such_command not found"],
    ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL"],
    ["plugin:dialog|ask", { message: "x" }, "Command plugin:dialog|ask not allowed by ACL"],
    ["plugin:shell|execute", { program: "sh" }, "Command plugin:shell|execute not allowed by ACL"],
    ["plugin:window|title", {}, "Command plugin:window|title not found"],
    [
      "plugin:dialog|message",
      { message: 5 },
      "invalid args `message` for command `message`: invalid type: integer `5`, expected a string",
    ],
    [
      "plugin:shell|open",
      { path: "file:///etc/passwd" },
      "Refusing to open file:///etc/passwd: only mailto:, tel:, http:// and https:// links are opened with the system",
    ],
  ];
  for (const [cmd, args, error] of cases) {
    assert.deepEqual(await session.invoke(cmd, args), { ok: false, error, type: "string" }, cmd);
  }
});

test("a message the shell cannot read is refused, and the page stays usable", async () => {
  const reply = await session.executeAsync(`
    const done = arguments[0];
    // The page's own calls are answered here too: wait for the reply that carries no id.
    const onReply = (e) => {
      if (JSON.parse(e.detail).id !== null) return;
      document.removeEventListener("trevalune:reply", onReply);
      done(e.detail);
    };
    document.addEventListener("trevalune:reply", onReply);
    document.dispatchEvent(new CustomEvent("trevalune:call", { detail: "{not json", cancelable: true }));`);
  assert.deepEqual(JSON.parse(reply), { id: null, ok: false, error: "invalid IPC message: not JSON" });
  assert.deepEqual(await session.invoke("app_version"), { ok: true, value: "1.3.28" });
});

test("events arrive in emission order until unlisten", async () => {
  const seen = await session.executeAsync(`
    const done = arguments[0];
    const { invoke, listen } = window.__TREVALUNE__;
    const seen = [];
    (async () => {
      const unlisten = await listen("e2e-ping", (e) => seen.push([e.event, e.payload]));
      await listen("e2e-other", (e) => seen.push([e.event, e.payload]));
      for (const n of [1, 2, 3]) await invoke("plugin:event|emit", { event: "e2e-ping", payload: { n } });
      await invoke("plugin:event|emit", { event: "e2e-other", payload: "x" });
      unlisten();
      await invoke("plugin:event|emit", { event: "e2e-ping", payload: { n: 4 } });
      await invoke("plugin:event|emit", { event: "e2e-other", payload: "y" });
      done(seen);
    })().catch((error) => done({ error: String(error) }));`);
  assert.deepEqual(seen, [
    ["e2e-ping", { n: 1 }],
    ["e2e-ping", { n: 2 }],
    ["e2e-ping", { n: 3 }],
    ["e2e-other", "x"],
    ["e2e-other", "y"],
  ]);
});

// WebKit replaces the context of the latest message after about ten seconds without one; the
// waiting request for events is renewed before that, also one made partway through the wait of the
// one before it (after the first output here). No message goes from the page in between.
test("output still reaches the page after it has sent nothing for longer than WebKit keeps a context", async () => {
  await session.command("POST", "/timeouts", { script: 60000 });
  const seen = await session.executeAsync(`
    const done = arguments[0];
    const { invoke, listen } = window.__TREVALUNE__;
    // Output is kept by session: the first can reach the page before pty_spawn's answer names it.
    const output = new Map();
    const textOf = (session) => output.get(session) ?? "";
    let id = null;
    let renewed;
    const finished = new Promise((resolve) => (renewed = resolve));
    (async () => {
      const unlisten = await listen("pty-output", (e) => {
        output.set(e.payload.id, textOf(e.payload.id) + e.payload.data);
        if (id !== null && textOf(id).includes("renewed")) renewed();
      });
      id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", "printf started; sleep 12; printf renewed; exec sleep 60"], cols: 80, rows: 24 } });
      if (textOf(id).includes("renewed")) renewed();
      await finished;
      unlisten();
      await invoke("pty_kill", { id });
      done(textOf(id));
    })().catch((error) => done({ error: String(error) }));`);
  assert.equal(seen, "startedrenewed");
  assert.deepEqual(await session.invoke("app_version"), { ok: true, value: "1.3.28" }, "the page stays usable");
});

test("only our script in the top frame reaches the shell: not page script directly, not a frame", async () => {
  const reach = await session.execute(`
    const handlerOf = (w) => !!(w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.trevalune);
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const inner = frame.contentWindow;
    const call = new inner.CustomEvent("trevalune:call", {
      detail: JSON.stringify({ id: 1, cmd: "app_version", args: {} }), cancelable: true });
    const takenInFrame = !inner.document.dispatchEvent(call);
    const result = { pageHandler: handlerOf(window), frameHandler: handlerOf(inner), takenInFrame };
    frame.remove();
    return result;`);
  assert.deepEqual(reach, { pageHandler: false, frameHandler: false, takenInFrame: false });
});

test("the page's alert shows a native box and returns before it is closed", async () => {
  // A blocking alert would hold this script until the driver's script timeout.
  await session.command("POST", "/timeouts", { script: 10000 });
  const result = await session.execute(`alert("Saved."); return "returned";`);
  assert.equal(result, "returned");
  const pid = programPid(session);
  await waitFor("the message box beside window main", () =>
    programWindows(pid).filter((window) => window.name === "Corventis Trevalune").length === 2 ? true : undefined,
  );
  assert.deepEqual(await session.invoke("app_version"), { ok: true, value: "1.3.28" }, "the page stays usable");
});
