// A 10 MB value through the real program's page, end to end, beside WebKitGTK's own floors for the
// same transfer in a bare window of ours (bench/page_transfer_floor.cpp), by hand (not a timed
// test). Needs a display (Xvfb), the same environment as the real-window tests and a build of the
// benchmarks:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_TEST_BINARY=<build>/corventis-trevalune-testing \
//     TREVALUNE_ARTIFACTS=<build>/artifacts node bench/page_values_window.mjs [rounds=3] [calls=5] [megabytes=10]
//
// The value is source-like text (short lines, quotes, backslashes, tabs, some non-ASCII letters).
// Rounds alternate, A B A B, the floor first: each round runs the bare window, then one session of
// the program's test copy (its service hosts sent to the fake HTTPS service of
// tests/fakes/https_service.mjs), each timing `calls` of every transfer in the page after one
// unmeasured warm-up, median of the calls; the ratios are taken within a round, and their medians
// shown last. In the program, through window.__TREVALUNE__.invoke:
// - read: `read_workspace_file` of the file, against the bare page's own fetch() of it;
// - write: `write_workspace_file` of the same text to another file, against the read in the same
//   session (and, for what the engine costs, the bare page posting the text inside a call's JSON);
// - proxy: `corventis_http_proxy` GET of the file from the fake service, against the bare fetch.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { startFakeServices } from "../tests/e2e/fake_services.mjs";
import { requireDisplay, startSession } from "../tests/e2e/harness.mjs";
import { median } from "./window_figures.mjs";

requireDisplay();
const option = (name, fallback) =>
  Number(process.argv.find((arg) => arg.startsWith(`${name}=`))?.slice(name.length + 1) ?? fallback);
const rounds = option("rounds", 3);
const calls = option("calls", 5);
const bytes = option("megabytes", 10) * 1_000_000;
if (!process.env.TREVALUNE_TEST_BINARY) throw new Error("TREVALUNE_TEST_BINARY is not set: the proxy needs the test copy");
const floorBench = join(dirname(process.env.TREVALUNE_BINARY), "page_transfer_floor_bench");
if (!existsSync(floorBench)) throw new Error(`${floorBench} is missing: build the benchmarks first`);

const work = join(process.env.TREVALUNE_ARTIFACTS, "..", "test-scratch", `page-values-${process.pid}`);
rmSync(work, { recursive: true, force: true });
const content = join(work, "content");
const workspace = join(work, "workspace");
mkdirSync(content, { recursive: true, mode: 0o700 });
mkdirSync(workspace, { recursive: true, mode: 0o700 });
const LINE = '    const label = "Größe: " + value.toFixed(2); // "quoted" \\ tab\there\n';
const text = LINE.repeat(Math.ceil(bytes / Buffer.byteLength(LINE)));
writeFileSync(join(content, "big.ts"), text);
writeFileSync(join(workspace, "big.ts"), text);

const fake = await startFakeServices(work, { content });

function floorRound() {
  const output = execFileSync(floorBench, [join(content, "big.ts"), String(calls)], { encoding: "utf8", timeout: 300000 });
  return JSON.parse(output.trim().split("\n").pop());
}

const CALLS = `
  const [root, url, calls, size, done] = arguments;
  const { invoke } = window.__TREVALUNE__;
  const check = (value) => { if (value.length !== size) throw new Error("got " + value.length + " characters, not " + size); };
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const timed = async (once) => {
    await once();
    const times = [];
    for (let i = 0; i < calls; i++) {
      const started = performance.now();
      await once();
      times.push(performance.now() - started);
    }
    return median(times);
  };
  (async () => {
    const read = () => invoke("read_workspace_file", { workspaceRoot: root, relativePath: "big.ts" });
    const content = await read();
    check(content);
    const figures = {};
    figures.read = await timed(async () => check(await read()));
    figures.write = await timed(async () => {
      const written = await invoke("write_workspace_file", {
        payload: { workspaceRoot: root, relativePath: "out.ts", content, mergeMode: "overwrite" },
      });
      if (!written.written) throw new Error("not written: " + JSON.stringify(written));
    });
    figures.proxy = await timed(async () => {
      const answer = await invoke("corventis_http_proxy", { method: "GET", url });
      if (answer.status !== 200) throw new Error("proxy status " + answer.status);
      check(answer.body);
    });
    done(figures);
  })().catch((error) => done({ error: String(error) }));`;

async function programRound() {
  const session = await startSession({ env: fake.environment });
  try {
    await session.command("POST", "/timeouts", { script: 600000 });
    const figures = await session.executeAsync(CALLS, workspace, "https://account.corventis.io/big.ts", calls, text.length);
    if (figures.error) throw new Error(figures.error);
    return figures;
  } finally {
    await session.close();
  }
}

process.env.TREVALUNE_BINARY = process.env.TREVALUNE_TEST_BINARY;
const runs = [];
try {
  for (let round = 0; round < rounds; round++) {
    const floor = floorRound();
    const program = await programRound();
    runs.push({ floor, program });
    console.log(`round ${round + 1}: floor ${JSON.stringify(floor)}; program ${JSON.stringify(program)}`);
  }
} finally {
  await fake.stop();
  rmSync(work, { recursive: true, force: true });
}

const ms = (values) => `${median(values).toFixed(1)} ms (${values.map((v) => v.toFixed(1)).join(", ")})`;
const ratio = (of, to) => {
  const ratios = runs.map((run) => of(run) / to(run));
  return `${median(ratios).toFixed(2)} (${ratios.map((r) => r.toFixed(2)).join(", ")})`;
};
console.log(`${(text.length / 1e6).toFixed(1)} M characters of source-like text, ${calls} calls each, medians of ${rounds} rounds`);
for (const kind of ["fetch", "reply", "reply_json", "post", "post_json", "post_fetch_json"]) {
  console.log(`bare window ${kind}: ${ms(runs.map((run) => run.floor[kind]))}`);
}
for (const kind of ["read", "write", "proxy"]) console.log(`program ${kind}: ${ms(runs.map((run) => run.program[kind]))}`);
console.log(`read / bare fetch = ${ratio((r) => r.program.read, (r) => r.floor.fetch)} (goal ≤ 1.1)`);
console.log(`proxy / bare fetch = ${ratio((r) => r.program.proxy, (r) => r.floor.fetch)} (goal ≤ 1.2)`);
console.log(`write / read = ${ratio((r) => r.program.write, (r) => r.program.read)} (goal ≤ 1.5)`);
console.log(`read / bare JSON reply = ${ratio((r) => r.program.read, (r) => r.floor.reply_json)}`);
console.log(`write / bare JSON post = ${ratio((r) => r.program.write, (r) => r.floor.post_json)}`);
