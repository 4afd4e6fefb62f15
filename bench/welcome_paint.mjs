// How long the window takes to show its welcome screen, beside an empty page in a bare WebKitGTK
// browser, by hand (not a timed test). Needs a display (Xvfb) and the same environment as the
// real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts node bench/welcome_paint.mjs [rounds]
//
// Both are counted the same way, from the moment WebKitWebDriver is asked for the browser (it
// starts the process) to the frame after the one that shows the content: the program on a fresh
// profile until its welcome screen, MiniBrowser until an empty page (bench/empty_page.html), in
// alternating rounds; medians of `rounds` (3). That is the second animation frame once the content
// is in the document (a mutation observer set as early as the driver lets a script run): the
// first starts the frame that draws it, the second comes once that one is done. The time from the
// document's navigation is printed too. Once with a warm shader cache (a first round fills it), as
// a user starts the program, and once without one, as the tests run. The machine may be
// shared with other builds: compare only figures of one run.
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { requireDisplay, startSession } from "../tests/e2e/harness.mjs";
import { WARM_SHADER_CACHE, median, startMiniBrowser } from "./window_figures.mjs";

requireDisplay();
const rounds = Number(process.argv[2] ?? 3);
const here = dirname(fileURLToPath(import.meta.url));

// Epoch milliseconds of the first frame once `selector` matches, and whether it matched already
// when the script first ran (then the figure is late by the driver's delay).
const FIRST_FRAME_WITH = `
  const [selector, done] = arguments;
  const stamp = (already) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const now = performance.now();
    done({ at: performance.timeOrigin + now, sinceNavigation: now, already });
  }));
  if (document.querySelector(selector)) stamp(true);
  else {
    const observer = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      observer.disconnect();
      stamp(false);
    });
    observer.observe(document, { childList: true, subtree: true });
  }`;

async function programRound(env) {
  const session = await startSession({ env });
  try {
    const frame = await session.executeAsync(FIRST_FRAME_WITH, ".workspace-empty");
    return { ms: frame.at - session.requestedAt, sinceNavigation: frame.sinceNavigation, already: frame.already };
  } finally {
    await session.close();
  }
}

async function emptyPageRound(env) {
  const session = await startMiniBrowser(env);
  try {
    await session.command("POST", "/url", { url: pathToFileURL(join(here, "empty_page.html")).href });
    // The empty page stamps its own first frame.
    const frame = await session.executeAsync(
      "const done = arguments[0]; const look = () => (window.firstFrame ? done(window.firstFrame) : requestAnimationFrame(look)); look();",
    );
    return { ms: frame.at - session.requestedAt, sinceNavigation: frame.sinceNavigation, already: false };
  } finally {
    await session.close();
  }
}

const show = (name, runs) =>
  console.log(
    `${name}: median ${median(runs.map((r) => r.ms)).toFixed(0)} ms from the request ` +
      `(${median(runs.map((r) => r.sinceNavigation)).toFixed(0)} ms from navigation); runs ` +
      runs.map((r) => `${r.ms.toFixed(0)}${r.already ? "*" : ""}`).join(", "),
  );
// With a warm shader cache, as a user starts the program; and without one, as the tests do (the
// graphics stack then compiles its shaders during the first frame).
for (const [cache, env] of [
  ["warm shader cache", WARM_SHADER_CACHE],
  ["no shader cache", {}],
]) {
  if (env === WARM_SHADER_CACHE) {
    await emptyPageRound(env);
    await programRound(env);
  }
  const results = { program: [], empty: [] };
  for (let round = 0; round < rounds; round++) {
    results.empty.push(await emptyPageRound(env));
    results.program.push(await programRound(env));
  }
  console.log(`--- ${cache} ---`);
  show("empty page (MiniBrowser)", results.empty);
  show("welcome screen (program)", results.program);
  const ratio = median(results.program.map((r) => r.ms)) / median(results.empty.map((r) => r.ms));
  const late = results.program.some((r) => r.already) ? "; * the welcome was there before the first look" : "";
  console.log(`welcome / empty page = ${ratio.toFixed(2)} (goal ≤ 1.3)${late}`);
}
