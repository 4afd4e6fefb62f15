// Window "main": title, size and minimum size of the real X window, the start-up log, and a
// screenshot of the booted page (saved as an artefact).
import assert from "node:assert/strict";
import { test } from "node:test";
import { programPid, programWindows, startSharedSession, waitFor } from "./harness.mjs";
import { decodePng } from "./png.mjs";

const session = await startSharedSession();

test("the X window is titled with the product name, 1400 × 900, and no smaller than 960 × 600", async () => {
  const pid = await waitFor("the program's process", () => programPid(session));
  const [main, ...others] = await waitFor("window main", () => {
    const named = programWindows(pid).filter((window) => window.name === "Corventis Trevalune");
    return named.length ? named : undefined;
  });
  assert.equal(others.length, 0, "one window");
  assert.deepEqual([main.width, main.height], [1400, 900]);
  assert.match(main.hints, /program specified minimum size: 960 by 600/);

  assert.equal(await session.command("GET", "/title"), "Corventis Trevalune");
  const rect = await session.command("GET", "/window/rect");
  assert.deepEqual([rect.width, rect.height], [1400, 900]);
  const shrunk = await session.command("POST", "/window/rect", { width: 500, height: 400 });
  assert.deepEqual([shrunk.width, shrunk.height], [960, 600]);
  await session.command("POST", "/window/rect", { width: 1400, height: 900 });
});

test("start-up logs each step of the set-up in order", async () => {
  const steps = [
    "run() start",
    "setup() start",
    "workspaces loaded",
    "settings loaded",
    "main window found, visible=Ok(true)",
    "after show(), visible=Ok(true)",
    "setup() end",
  ];
  const log = await waitFor("setup() end in the log", () => {
    const text = session.diagnosticLog();
    return text.includes("] setup() end\n") ? text : undefined;
  });
  const messages = log
    .split("\n")
    .filter(Boolean)
    .map((line) => line.replace(/^\[SystemTime \{ intervals: -?\d+ \}\] /, ""));
  assert.deepEqual(
    messages.filter((message) => steps.includes(message)),
    steps,
  );
});

test("the interface renders into #root, and a screenshot is kept", async () => {
  const text = await waitFor("the interface in #root", async () => {
    const shown = await session.execute("const root = document.getElementById('root'); return root.children.length ? root.innerText : null");
    return shown ?? undefined;
  });
  assert.match(text, /Corventis Trevalune/);
  // Painted, not just in the DOM: an unpainted view is one flat colour, a page has text on a
  // background, so both dark and light pixels.
  const { path, image } = await waitFor("a painted frame", async () => {
    const shot = await session.screenshot("window-main");
    const decoded = decodePng(shot.png);
    let dark = 0, light = 0;
    for (let y = 0; y < decoded.height; y += 3) {
      for (let x = 0; x < decoded.width; x += 3) {
        const luma = decoded.luma(x, y);
        if (luma < 80) dark++;
        else if (luma > 170) light++;
      }
    }
    return dark > 500 && light > 500 ? { path: shot.path, image: decoded } : undefined;
  });
  assert.deepEqual([image.width, image.height], [1400, 900]);
  console.log(`screenshot: ${path}`);
});
