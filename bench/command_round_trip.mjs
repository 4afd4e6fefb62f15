// A command's round trip and a key's echo, both timed in the page, beside WebKitGTK's own floor
// for a page's call to its host, by hand (not a timed test). Needs a display (Xvfb), the same
// environment as the real-window tests and a build of the benchmarks:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts node bench/command_round_trip.mjs [calls]
//
// In one run, `calls` (2,000) of each after 200 warm-up ones, three rounds, medians of the rounds.
// The page's clock is coarse (a millisecond), so a round's mean is its whole time over `calls`:
// - floor: bench/script_message_floor.cpp (a bare window whose page posts to a script message
//   handler with reply, one call at a time, the host answering at once);
// - command: `app_version` through window.__TREVALUNE__.invoke, one call at a time;
// - key to echo: a key written to a session (as a pane writes it, without waiting for the answer)
//   until its echo reaches a listener of "pty-output"; the terminal echoes it itself
//   (`stty -icanon; cat`), as in bench/pty_throughput.cpp's back-end-alone figure;
// - key-to-echo floor: the same bare window with a terminal of its own, the least a host of this
//   shape pays for a key's echo (a window thread that writes the key, a reader thread that hands
//   the echo back to it, one request for events waiting in the page).
// The machine may be shared with other builds: compare only figures of one run.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { requireDisplay, startSession } from "../tests/e2e/harness.mjs";
import { median } from "./window_figures.mjs";

requireDisplay();
const calls = Number(process.argv[2] ?? 2000);
const floorBench = join(dirname(process.env.TREVALUNE_BINARY), "script_message_floor_bench");
if (!existsSync(floorBench)) throw new Error(`${floorBench} is missing: build the benchmarks first`);

function floorRound(...mode) {
  const output = execFileSync(floorBench, [String(calls), ...mode], { encoding: "utf8", timeout: 120000 });
  return Number(/mean ([\d.]+) ms/.exec(output)[1]);
}

const COMMANDS = `
  const [calls, done] = arguments;
  const { invoke } = window.__TREVALUNE__;
  (async () => {
    for (let i = 0; i < 200; i++) await invoke("app_version");
    const started = performance.now();
    for (let i = 0; i < calls; i++) await invoke("app_version");
    done((performance.now() - started) / calls);
  })().catch((error) => done({ error: String(error) }));`;

const KEYS = `
  const [calls, done] = arguments;
  const { invoke, listen } = window.__TREVALUNE__;
  (async () => {
    let id = null;
    let echoed = null;
    const stop = await listen("pty-output", (e) => {
      if (e.payload.id === id && e.payload.data.includes("x") && echoed) echoed();
    });
    id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", "stty -icanon; exec cat >/dev/null"], cols: 80, rows: 24 } });
    // The first key waits until the terminal is set up and echoes.
    const key = () => new Promise((resolve) => {
      echoed = resolve;
      invoke("pty_write", { payload: { id, data: "x" } }).catch(() => undefined);
    });
    for (let i = 0; i < 200; i++) await key();
    const started = performance.now();
    for (let i = 0; i < calls; i++) await key();
    const mean = (performance.now() - started) / calls;
    stop();
    await invoke("pty_kill", { id });
    done(mean);
  })().catch((error) => done({ error: String(error) }));`;

async function programRound() {
  const session = await startSession();
  try {
    await session.command("POST", "/timeouts", { script: 600000 });
    const figures = {};
    for (const [name, script] of [
      ["command", COMMANDS],
      ["key", KEYS],
    ]) {
      const mean = await session.executeAsync(script, calls);
      if (mean.error) throw new Error(`${name}: ${mean.error}`);
      figures[name] = mean;
    }
    return figures;
  } finally {
    await session.close();
  }
}

const rounds = { floor: [], echoFloor: [], command: [], key: [] };
for (let round = 0; round < 3; round++) {
  rounds.floor.push(floorRound());
  rounds.echoFloor.push(floorRound("echo"));
  const figures = await programRound();
  rounds.command.push(figures.command);
  rounds.key.push(figures.key);
}
const line = (name, runs) => `${name}: mean ${median(runs).toFixed(3)} ms (rounds ${runs.map((r) => r.toFixed(3)).join(", ")})`;
console.log(`${calls} calls each, medians of 3 rounds`);
console.log(line("script-message floor (bare WebKitGTK)", rounds.floor));
console.log(line("command round trip (app_version)", rounds.command));
console.log(line("key-to-echo floor (bare WebKitGTK and terminal)", rounds.echoFloor));
console.log(line("key to echo in the page", rounds.key));
// Each round's floor and commands ran back to back, under the same load: their ratio moves less.
const ratioLine = (name, figures, floors) => {
  const ratios = figures.map((figure, round) => figure / floors[round]);
  return `${name} = ${median(ratios).toFixed(2)}, median of the rounds' ratios (${ratios.map((r) => r.toFixed(2)).join(", ")}); of the medians ${(median(figures) / median(floors)).toFixed(2)}`;
};
console.log(`${ratioLine("command / floor", rounds.command, rounds.floor)} (goal ≤ 1.2)`);
console.log(`${ratioLine("key to echo / its floor", rounds.key, rounds.echoFloor)}; key to echo goal ≤ 0.5 ms mean`);
