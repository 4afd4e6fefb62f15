// Terminal output at the widget's own speed: a page that finishes with output late gets all of it,
// in order; a flood into a pane ends with its marker on screen while the window keeps answering;
// and a new document ends the sessions the earlier one started.
import assert from "node:assert/strict";
import { readlinkSync } from "node:fs";
import { alive, descendants } from "./harness.mjs";
import {
  ENTER,
  createWorkspace,
  makeProject,
  programPid,
  requireDisplay,
  run,
  typeInPane,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

// The program's shells (its web processes are below it too).
const shellPids = (program) =>
  descendants(program).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).endsWith("/bash");
    } catch {
      return false;
    }
  });

// A listener that holds every output event and lets go of them in bunches, late, so the back end
// must pause the reader again and again; what arrives is compared with the counter in the page.
async function counterThroughALatePage(session, last) {
  return session.executeAsync(
    `
    const [last, done] = arguments;
    const { invoke, listen } = window.__TREVALUNE__;
    let expected = "";
    for (let i = 1; i <= last; i += 1) expected += i + "\\r\\n";
    // Last a NUL and a character of two UTF-16 units, which travel unescaped.
    expected += "end\\u0000\\u{1F600}\\r\\n";
    const received = new Map();
    const held = [];
    let id = null;
    let finish;
    const ended = new Promise((resolve) => (finish = resolve));
    const exited = new Set();
    const letGo = setInterval(() => held.splice(0).forEach((release) => release()), 250);
    (async () => {
      const stopOutput = await listen("pty-output", (e) => {
        received.set(e.payload.id, (received.get(e.payload.id) ?? "") + e.payload.data);
        held.push(e.hold());
      });
      const stopExit = await listen("pty-exit", (e) => {
        exited.add(e.payload.id);
        if (e.payload.id === id) finish();
      });
      const command = "seq 1 " + last + "; printf 'end\\\\000\\\\360\\\\237\\\\230\\\\200\\\\n'";
      id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", command], cols: 80, rows: 24 } });
      if (exited.has(id)) finish();
      await ended;
      clearInterval(letGo);
      held.splice(0).forEach((release) => release());
      stopOutput();
      stopExit();
      await invoke("pty_kill", { id });
      const text = received.get(id) ?? "";
      let firstDifference = -1;
      for (let i = 0; i < Math.max(text.length, expected.length); i += 1) {
        if (text[i] !== expected[i]) {
          firstDifference = i;
          break;
        }
      }
      done({ length: text.length, expected: expected.length, firstDifference });
    })().catch((error) => done({ error: String(error) }));`,
    last,
  );
}

await run("terminal_flow", async (session) => {
  await session.command("POST", "/timeouts", { script: 300000 });

  // About 14.9 MB of counter, let go of every 250 ms: the reader reaches its high mark and pauses
  // again and again.
  const counter = await counterThroughALatePage(session, 2_000_000);
  assert.equal(counter.error, undefined);
  assert.deepEqual(counter, { length: counter.expected, expected: counter.expected, firstDifference: -1 });

  const root = makeProject(session, "flood", { files: { "index.html": "<!doctype html>" } });
  await createWorkspace(session, { presetId: "analysis", name: "Flood", root });
  const [, shellPane] = await waitForPanes(session, 2, "both panes of the preset");
  await waitUntilPaneTakesKeys(session, shellPane);

  // 64 MiB of text, then a marker the command line itself does not show.
  await typeInPane(session, shellPane, `head -c 67108864 /dev/zero | tr '\\0' 'x' | fold -w 120; echo; echo FLOOD-END-$((6 * 7))${ENTER}`);
  let answers = 0;
  await waitFor(
    "the flood's end marker in the pane, the window answering meanwhile",
    async () => {
      assert.equal(await session.execute("return window.__TREVALUNE__.invoke('platform');"), "linux");
      answers += 1;
      const screen = await session.execute(
        `const rows = document.querySelector('[data-pane-id="' + arguments[0] + '"] .xterm-rows');
         return rows ? rows.textContent : "";`,
        shellPane,
      );
      return screen.includes("FLOOD-END-42") ? true : undefined;
    },
    240000,
    250,
  );
  assert.ok(answers > 1);

  // A new document: the sessions of the earlier one end, shells and all (the new document starts
  // shells of its own for the workspace it shows).
  const earlier = await waitFor("the workspace's shells", () => {
    const shells = shellPids(programPid(session));
    return shells.length >= 2 ? shells : undefined;
  });
  // The earlier document is marked, so that only the new one's bridge counts below: the sessions
  // may end as the reload starts, while the earlier document still answers scripts.
  await session.execute("window.__earlierDocument = true; location.reload();");
  await waitFor("no shell of the earlier document left", () => (earlier.some(alive) ? undefined : true), 30000);

  // The new document hears its own events, each before the answer to the call that emitted it. The
  // exchange runs whole in one document that is the new one with its bridge loaded: a run that finds
  // the earlier document, no bridge yet, or is cut off by a navigation, is tried again.
  const heard = await waitFor("the new document's events and answers", () =>
    session
      .executeAsync(
        `
    const done = arguments[0];
    if (window.__earlierDocument || typeof window.__TREVALUNE__?.listen !== "function") return done(null);
    const { invoke, listen } = window.__TREVALUNE__;
    const heard = [];
    (async () => {
      await listen("e2e-after-reload", (e) => heard.push("event " + e.payload));
      for (let n = 1; n <= 20; n += 1) {
        await invoke("plugin:event|emit", { event: "e2e-after-reload", payload: n });
        heard.push("answer " + n);
      }
      done(heard);
    })().catch((error) => done({ error: String(error) }));`,
      )
      .then((result) => result ?? undefined),
  );
  assert.deepEqual(heard, Array.from({ length: 20 }, (_, i) => [`event ${i + 1}`, `answer ${i + 1}`]).flat());
});
