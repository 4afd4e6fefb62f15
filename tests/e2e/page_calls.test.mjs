// Hostile and unusual calls from the page: every payload form reaches the dispatcher, every broken
// message is answered with its id when its text shows one, every promise settles, and the program
// stays alive and answering.
import assert from "node:assert/strict";
import { test } from "node:test";
import { programPid, startSharedSession } from "./harness.mjs";

const session = await startSharedSession();

test("every payload form reaches the dispatcher, and errors quote values short", async () => {
  const answers = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__TREVALUNE__;
    const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    const huge = "x".repeat(10 * 1024 * 1024);
    Promise.all([
      settle(invoke("platform", [1, 2])),
      settle(invoke("platform", new Uint8Array([1, 2]))),
      settle(invoke("workspace_delete", [])),
      settle(invoke("path_exists", new Uint8Array([47]).buffer)),
      settle(invoke("", {})),
      settle(invoke(huge, {})),
      settle(invoke("workspace_delete", { id: huge })),
    ]).then(done);`);
  const cut = "x".repeat(200) + "\u2026";
  assert.deepEqual(answers, [
    { ok: true, value: "linux" },
    { ok: true, value: "linux" },
    { ok: false, error: "invalid args `id` for command `workspace_delete`: command workspace_delete missing required key id" },
    {
      ok: false,
      error:
        "invalid args `path` for command `path_exists`: command path_exists expected a value for key path but the IPC call used a bytes payload",
    },
    { ok: false, error: "Command  not found" },
    { ok: false, error: `Command ${cut} not found` },
    { ok: false, error: `Workspace not found: ${cut}` },
  ]);
});

test("every shape of broken message is answered, with its id whenever the text shows one", async () => {
  const deep = "[".repeat(60000) + "]".repeat(60000);
  const cases = [
    ['{"id":"e2e-101","cmd":"pty_write","args":{"payload":{"id":"none","data":"\\ud800"}}}', "e2e-101", "PTY session not found: none"],
    ['{"id":"e2e-102","cmd":"platform","args":' + deep + "}", "e2e-102", "invalid IPC message: nesting deeper than 512"],
    ['{"cmd":"platform","args":{"a":' + deep + '},"id":"e2e-103"}', "e2e-103", "invalid IPC message: nesting deeper than 512"],
    ['{"id":"e2e-104","cmd":"plugin:event|emit","args":{"event":"x","payload":' + deep + "}}", "e2e-104", "invalid IPC message: nesting deeper than 512"],
    ['{"id":"e2e-105","cmd":"plugin:store|load","args":{"path":"a.json","options":' + deep + "}}", "e2e-105", "invalid IPC message: nesting deeper than 512"],
    ['{"id":"e2e-106","cmd":"platform","args":{"a":', "e2e-106", "invalid IPC message: not JSON"],
    ['{"id":"e2e-107","cmd":7}', "e2e-107", "invalid IPC message: `cmd` must be a command name"],
    ['{"id":"e2e-108","cmd":"path_exists","bytes":"%%%"}', "e2e-108", "invalid IPC message: `bytes` must be base64 text"],
    ["[1,2]", null, "invalid IPC message: expected an object"],
    ['"call"', null, "invalid IPC message: expected an object"],
    ["{not json", null, "invalid IPC message: not JSON"],
  ];
  const replies = await session.executeAsync(
    `
    const [texts, done] = arguments;
    const replies = [];
    const onReply = (e) => {
      // The page's own calls are answered here too; ours carry ids of their own form, or none.
      const reply = JSON.parse(e.detail);
      if (reply.id !== null && !String(reply.id).startsWith("e2e-")) return;
      replies.push(reply);
      if (replies.length === texts.length) {
        document.removeEventListener("trevalune:reply", onReply);
        done(replies);
      }
    };
    document.addEventListener("trevalune:reply", onReply);
    for (const text of texts) document.dispatchEvent(new CustomEvent("trevalune:call", { detail: text, cancelable: true }));`,
    cases.map(([text]) => text),
  );
  const byId = (a, b) => String(a.id ?? "").localeCompare(String(b.id ?? "")) || a.error.localeCompare(b.error);
  const expected = cases.map(([, id, error]) => ({ id, ok: false, error }));
  assert.deepEqual([...replies].sort(byId), [...expected].sort(byId));
  assert.ok(programPid(session), "the program is alive");
  assert.deepEqual(await session.invoke("app_version"), { ok: true, value: "1.3.28" });
  // Those with no id reach no caller: each is logged instead.
  const logged = session.diagnosticLog().match(/Refused a page message that shows no id: /g) ?? [];
  assert.equal(logged.length, cases.filter(([, id]) => id === null).length);
});

test("calls through the page's invoke settle whatever they carry", async () => {
  const answers = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__TREVALUNE__;
    const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    let deep = 1;
    for (let i = 0; i < 60000; ++i) deep = [deep];
    const cyclic = {};
    cyclic.self = cyclic;
    Promise.all([
      settle(invoke("pty_write", { payload: { id: "none", data: "\\ud83d" } })),
      settle(invoke("plugin:event|emit", { event: "e2e-deep", payload: deep })),
      settle(invoke("platform", { n: 1n })),
      settle(invoke("platform", cyclic)),
    ]).then(done);`);
  assert.deepEqual(answers[0], { ok: false, error: "PTY session not found: none" });
  // Refused by the shell for its depth, or by the page's own JSON writer: either way, settled.
  assert.equal(answers[1].ok, false);
  assert.match(answers[1].error, /^(invalid IPC message: nesting deeper than 512|The call plugin:event\|emit could not be sent: )/);
  assert.match(answers[2].error, /^The call platform could not be sent: /);
  assert.match(answers[3].error, /^The call platform could not be sent: /);
  assert.deepEqual(await session.invoke("platform"), { ok: true, value: "linux" });
});

test("event payloads reach the page exactly, whatever characters they hold", async () => {
  const tricky = 'q"uote \\ back\\"slash \n line \u2028 \u2029 </script> ${x} `tick` \u0000 \ud83d\ude00 \ufffd';
  const seen = await session.executeAsync(
    `
    const [payload, done] = arguments;
    const { invoke, listen } = window.__TREVALUNE__;
    (async () => {
      const seen = [];
      const stop = await listen("e2e-tricky", (e) => seen.push(e.payload));
      await invoke("plugin:event|emit", { event: "e2e-tricky", payload: { text: payload, list: [payload] } });
      stop();
      done(seen);
    })().catch((error) => done({ error: String(error) }));`,
    tricky,
  );
  assert.deepEqual(seen, [{ text: tricky, list: [tricky] }]);
});
