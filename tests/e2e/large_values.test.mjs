// Large values between the page and the program: a file's text and a proxied body reach the page
// exactly as a small one does, whatever characters they hold, and the window goes on answering.
// On the program's test copy, its service hosts sent to the fake HTTPS service.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { startFakeServices } from "./fake_services.mjs";
import { requireDisplay, startSession, waitFor } from "./harness.mjs";

requireDisplay();
process.env.TREVALUNE_BINARY = process.env.TREVALUNE_TEST_BINARY;

const work = join(process.env.TREVALUNE_ARTIFACTS, "..", "test-scratch", `large-values-${process.pid}`);
rmSync(work, { recursive: true, force: true });
const content = join(work, "content");
const workspace = join(work, "workspace");
mkdirSync(content, { recursive: true, mode: 0o700 });
mkdirSync(workspace, { recursive: true, mode: 0o700 });
after(() => rmSync(work, { recursive: true, force: true }));
const fake = await startFakeServices(work, { content });
after(() => fake.stop());
const session = await startSession({ env: fake.environment });
after(() => session.close());

// Every character that needs care in one line or another: quotes, a backslash, control characters
// and NUL, line and paragraph separators, letters beyond Latin-1 and beyond the first plane.
const LINE = 'const s = "Größe \\"q\\" \\\\ \t\r\u0000\u2028\u2029 </script> ${x} 漢字 \u{1F600}";\n';
const large = (lead) => Buffer.from(lead + LINE.repeat(Math.ceil((400 * 1024) / LINE.length)));
// Bytes that are not UTF-8.
const broken = Buffer.from([0x61, 0xff, 0xc0, 0x80, 0xe2, 0x82, 0x62, 0xed, 0xa0, 0x80, 0xf0, 0x9f, 0x98]);
const files = {
  "small.txt": Buffer.from("\ufeff" + LINE),
  "large.txt": large(""),
  "large-marked.txt": large("\ufeff"),
  "large-marked-twice.txt": large("\ufeff\ufeff"),
  "small-broken.txt": broken,
  "large-broken.txt": Buffer.concat([large(""), broken]),
};
for (const [name, bytes] of Object.entries(files)) {
  writeFileSync(join(workspace, name), bytes);
  writeFileSync(join(content, name), bytes);
}

const CALLS = `
  const [root, names, done] = arguments;
  const { invoke } = window.__TREVALUNE__;
  const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
  // Each large text comes beside its reply, not inside it.
  let beside = 0;
  const count = () => ++beside;
  document.addEventListener("trevalune:reply-text", count);
  (async () => {
    const read = {}, proxied = {};
    for (const name of names) {
      read[name] = await settle(invoke("read_workspace_file", { workspaceRoot: root, relativePath: name }));
      proxied[name] = await settle(invoke("corventis_http_proxy", { method: "GET", url: "https://account.corventis.io/" + name }));
      // The driver's own copy of a value need not keep the order of its keys.
      if (proxied[name].ok) proxied[name].keys = Object.keys(proxied[name].value);
    }
    document.removeEventListener("trevalune:reply-text", count);
    done({ read, proxied, beside });
  })().catch((error) => done({ error: String(error) }));`;

test("large texts reach the page exactly, as small ones do, in a read and in a proxied body", async () => {
  const names = Object.keys(files);
  const { read, proxied, beside, error } = await session.executeAsync(CALLS, workspace, names);
  assert.equal(error, undefined);
  // Three large files read, four large bodies.
  assert.equal(beside, 7);
  for (const name of names.filter((n) => !n.includes("broken"))) {
    const text = files[name].toString("utf8");
    assert.ok(read[name].ok, `${name}: ${read[name].error}`);
    assert.ok(read[name].value === text, `${name} read as it is (${read[name].value.length} of ${text.length})`);
    assert.ok(proxied[name].ok, `${name}: ${proxied[name].error}`);
    const { body, ...rest } = proxied[name].value;
    assert.ok(body === text, `${name} proxied as it is (${body.length} of ${text.length})`);
    assert.deepEqual(proxied[name].keys, proxied["small.txt"].keys, `${name}: the keys in the order of a small answer`);
    assert.deepEqual(rest, { ok: true, status: 200 }, name);
  }
  // Bytes that are not UTF-8: a file of them is refused, large or small; a body gets the same
  // replacements, large or small.
  assert.equal(read["small-broken.txt"].ok, false);
  assert.deepEqual(read["large-broken.txt"], read["small-broken.txt"]);
  const small = proxied["small-broken.txt"].value.body;
  assert.ok(small.includes("\ufffd"), small);
  assert.ok(proxied["large-broken.txt"].value.body === files["large.txt"].toString("utf8") + small);
  assert.deepEqual(await session.invoke("platform"), { ok: true, value: "linux" });
});

test("a large answer comes after the events emitted before it, and before those emitted after it", async () => {
  const seen = await session.executeAsync(
    `
    const [root, done] = arguments;
    const { invoke, listen } = window.__TREVALUNE__;
    (async () => {
      const seen = [];
      const stop = await listen("e2e-order", (e) => seen.push("event " + e.payload));
      invoke("plugin:event|emit", { event: "e2e-order", payload: 1 });
      const reading = invoke("read_workspace_file", { workspaceRoot: root, relativePath: "large.txt" })
        .then((text) => seen.push("large " + text.length));
      const after = invoke("plugin:event|emit", { event: "e2e-order", payload: 2 }).then(() => seen.push("emitted"));
      await Promise.all([reading, after]);
      stop();
      done(seen);
    })().catch((error) => done(String(error)));`,
    workspace,
  );
  assert.deepEqual(seen, ["event 1", `large ${files["large.txt"].toString("utf8").length}`, "event 2", "emitted"]);
});

test("large proxied bodies: answered in the order they finish, and cut or over the limit as small ones", async () => {
  const refused = () => (session.diagnosticLog().match(/Refused a request for a reply's text/g) ?? []).length;
  const before = refused();
  const outcome = await session.executeAsync(
    `
    const done = arguments[0];
    const { invoke, listen } = window.__TREVALUNE__;
    const proxy = (path) => invoke("corventis_http_proxy", { method: "GET", url: "https://account.corventis.io" + path });
    const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    (async () => {
      const order = [];
      const stop = await listen("e2e-held", (e) => order.push("event " + e.payload));
      invoke("plugin:event|emit", { event: "e2e-held", payload: 0 });
      // The first is held halfway through its body until the second has been answered: neither
      // that answer nor an event waits for the download still under way.
      const held = proxy("/held/e2e/large-marked.txt").then((value) => { order.push("held"); return value; });
      const second = await proxy("/large.txt");
      order.push("second");
      await invoke("plugin:event|emit", { event: "e2e-held", payload: 1 });
      await proxy("/release/e2e");
      const first = await held;
      stop();
      const cut = await settle(proxy("/cut/300000"));
      const over = await settle(proxy("/bytes/10485761"));
      done({ order, first: first.body, second: second.body, cut, over });
    })().catch((error) => done({ error: String(error) }));`,
  );
  assert.equal(outcome.error, undefined);
  assert.deepEqual(outcome.order, ["event 0", "second", "event 1", "held"]);
  assert.ok(outcome.first === files["large-marked.txt"].toString("utf8"), `held body (${outcome.first.length})`);
  assert.ok(outcome.second === files["large.txt"].toString("utf8"), `second body (${outcome.second.length})`);
  // A body that breaks off, and one over 10,485,760 bytes: the status, and an empty text.
  assert.deepEqual(outcome.cut, { ok: true, value: { ok: true, status: 200, body: "" } });
  assert.deepEqual(outcome.over, { ok: true, value: { ok: true, status: 200, body: "" } });
  // Every text our script fetched was waiting for it.
  assert.equal(refused(), before);
});

test("a large call's text reaches the program exactly, and calls after it are taken after it", async () => {
  const text = files["large-marked.txt"].toString("utf8") + "tail";
  const outcome = await session.executeAsync(
    `
    const [root, text, done] = arguments;
    const { invoke } = window.__TREVALUNE__;
    const settle = (promise) => promise.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
    const payload = (content) => ({ payload: { workspaceRoot: root, relativePath: "written.txt", content, mergeMode: "overwrite" } });
    // Not awaited one by one: the small write made after the large one must land after it.
    Promise.all([
      settle(invoke("write_workspace_file", payload(text))),
      settle(invoke("write_workspace_file", payload("small, and last"))),
      settle(invoke("write_workspace_file", { payload: { workspaceRoot: 5, relativePath: "x", content: text } })),
    ]).then(async (writes) => {
      done({ writes, last: await settle(invoke("read_workspace_file", { workspaceRoot: root, relativePath: "written.txt" })) });
    });`,
    workspace,
    text,
  );
  assert.equal(outcome.writes[0].ok, true, outcome.writes[0].error);
  assert.equal(outcome.writes[0].value.written, true);
  assert.equal(outcome.writes[1].value.written, true);
  assert.deepEqual(outcome.writes[2], {
    ok: false,
    error: "invalid args `payload` for command `write_workspace_file`: invalid type: integer `5`, expected a string",
  });
  assert.deepEqual(outcome.last, { ok: true, value: "small, and last" });
  const large = await session.executeAsync(
    `
    const [root, text, done] = arguments;
    const { invoke } = window.__TREVALUNE__;
    invoke("write_workspace_file", { payload: { workspaceRoot: root, relativePath: "large-written.txt", content: text } })
      .then(() => invoke("read_workspace_file", { workspaceRoot: root, relativePath: "large-written.txt" }))
      .then((back) => done(back === text), (error) => done(String(error)));`,
    workspace,
    text,
  );
  assert.equal(large, true);
});

test("a call posted to the scheme without our script's secret is refused, and logged", async () => {
  // Page script may not fetch our scheme (its connect-src), but a form may post to it.
  const refusals = () => (session.diagnosticLog().match(/Refused a call posted to the application's scheme/g) ?? []).length;
  const before = refusals();
  await session.executeAsync(`
    const done = arguments[0];
    const { listen } = window.__TREVALUNE__;
    (async () => {
      window.e2eForged = { heard: false, stop: await listen("e2e-forged", () => { window.e2eForged.heard = true; }) };
      const frame = document.createElement("iframe");
      frame.name = "e2e-forge";
      document.body.appendChild(frame);
      const form = document.createElement("form");
      form.method = "POST";
      form.enctype = "text/plain";
      form.target = "e2e-forge";
      form.action = "/~call";
      const field = document.createElement("input");
      field.name = "00000000000000000000000000000000\\ntrevalune://localhost\\n" +
        JSON.stringify({ id: "e2e-forged", cmd: "plugin:event|emit", args: { event: "e2e-forged", payload: 1 } });
      field.value = "";
      form.appendChild(field);
      document.body.appendChild(form);
      form.submit();
      form.remove();
      done(true);
    })().catch((error) => done(String(error)));`);
  await waitFor("the forged call to be refused", () => (refusals() > before ? true : undefined));
  // A call after it is answered: had the forged one been taken, its event would have come first.
  assert.equal((await session.invoke("plugin:event|emit", { event: "e2e-after", payload: 1 })).ok, true);
  const heard = await session.execute(`
    window.e2eForged.stop();
    document.querySelector("iframe[name=e2e-forge]")?.remove();
    return window.e2eForged.heard;`);
  assert.equal(heard, false);
  assert.equal(refusals(), before + 1);
});
