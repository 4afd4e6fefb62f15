// Terminal output into the page, by hand (not a timed test). Needs a display (Xvfb) and the same
// environment as the real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     node bench/pty_page_throughput.mjs [full | MiB] [six] [rounds=N]
//
// "full" is 256 MiB of newline text (`yes … | head -c 268435456`) and the base64 of 128 MiB of
// random bytes on one line (`head -c 134217728 /dev/urandom | base64 -w 0`); a number N takes N MiB
// of newline text and the base64 of N/2 MiB (default 64). In one run:
// - "pane": `cat` of each workload typed into a real pane's shell, then an end marker and the
//   workload's SHA-256 on the next line: timed from the Enter that runs the typed line until the
//   marker is on the pane's screen, with every character of the session's output counted in the
//   page against the file, a command round trip sampled every 20 ms throughout, and the total PSS
//   of the program and its processes (web, network, shells) sampled every 250 ms; the total again
//   a minute after the last workload, against the start and against the start with the pane's
//   scrollback full (which holds memory of its own, whatever fills it);
// - "listener": `cat` of each workload spawned through the page's bridge, its "pty-output"
//   counted by a plain listener until "pty-exit" (the transport alone);
// - then N rounds (default 1), each a pane run of each workload followed at once by its anchors,
//   every ratio taken within its round and the medians shown last:
//   - "anchor": the same xterm.js with the same options and grid alone in a bare WebKitGTK page
//     (bench/xterm_anchor.html), three ways: in MiniBrowser, fetching the workload file whole and
//     feeding it in 8 KiB pieces; and in a bare window of ours drawn as the program's window is
//     (bench/xterm_pull_anchor.cpp, its script engine tuned as the program's), pulling the file
//     through script messages as a pane's page pulls its events, each reply written whole or in
//     32 KiB pieces (what a pane wrote before its pieces grew to a whole reply's size);
//   - "lateness": in the pane's page and in each anchor's, how late a task queued every 20 ms
//     starts: the page's own share of a command's round trip;
//   - "round trip": in the pulled anchors too, a call to their host every 20 ms, answered at once,
//     timed as the pane's command round trip is: the least any page of this widget at this speed
//     waits for an answer;
//   - "VTE": a VTE terminal of the same grid showing `cat` of the file through its own pseudo-
//     terminal (bench/vte_anchor.py; skipped when python3-gi or gir1.2-vte-2.91 is missing).
// With "six", afterwards: six live panes in one workspace, 100 MB into each at once, then the total
// PSS every second for two minutes.
import { createHash } from "node:crypto";
import { execFileSync, spawn } from "node:child_process";
import { createReadStream, readFileSync, statSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { dirname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { Session, descendants, requireDisplay, waitFor } from "../tests/e2e/harness.mjs";
import {
  ENTER,
  createWorkspace,
  makeProject,
  programPid,
  run,
  typeInPane,
  waitForPane,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "../tests/e2e/workspace_window.mjs";
import { MINIBROWSER, mean, median, pssKib, treePssMib } from "./window_figures.mjs";

requireDisplay();
const size = process.argv[2] ?? "64";
const withSixPanes = process.argv.includes("six");
const rounds = Number(process.argv.find((arg) => arg.startsWith("rounds="))?.slice("rounds=".length) ?? 1);
const newlineBytes = size === "full" ? 268435456 : Number(size) * 1048576;
const randomBytesCount = size === "full" ? 134217728 : Math.max(1, Number(size) / 2) * 1048576;
const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, "..");
const LINE = "Corventis Trevalune: building 1234 modules, 56 warnings, 0 errors ...";
const MARK = "BENCH-END-";
const SCROLLBACK_LINES = 10000; // a pane's, as the widget's options set it

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each process of the tree by name, for telling which one holds the memory: "name 123, …" MiB.
function pssByProcess(root) {
  const byName = new Map();
  for (const pid of [root, ...descendants(root)]) {
    let name = "?";
    try {
      name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    } catch {}
    byName.set(name, (byName.get(name) ?? 0) + pssKib(pid) / 1024);
  }
  return [...byName].map(([name, mib]) => `${name} ${mib.toFixed(0)}`).join(", ");
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : NaN;
};

// How late a page started a task it queued every 20 ms, as "mean / p99 ms".
const lateness = (delays) => `${mean(delays).toFixed(1)} / ${percentile(delays, 0.99).toFixed(0)}`;

const fileFacts = (path) => {
  const data = readFileSync(path);
  let lineFeeds = 0;
  for (let at = data.indexOf(10); at !== -1; at = data.indexOf(10, at + 1)) lineFeeds += 1;
  return { path, bytes: data.length, lineFeeds, sha: createHash("sha256").update(data).digest("hex") };
};

async function listenerThroughput(session, command) {
  return session.executeAsync(
    `const [command, done] = arguments;
     const { invoke, listen } = window.__TREVALUNE__;
     const received = new Map();
     let id = null;
     (async () => {
       let finish;
       const ended = new Promise((resolve) => (finish = resolve));
       const exited = new Set();
       const stopOutput = await listen("pty-output", (e) => received.set(e.payload.id, (received.get(e.payload.id) ?? 0) + e.payload.data.length));
       const stopExit = await listen("pty-exit", (e) => { exited.add(e.payload.id); if (e.payload.id === id) finish(); });
       const started = performance.now();
       id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", command], cols: 120, rows: 40 } });
       if (exited.has(id)) finish();
       await ended;
       const ms = performance.now() - started;
       stopOutput(); stopExit();
       await invoke("pty_kill", { id });
       done({ characters: received.get(id) ?? 0, ms });
     })().catch((error) => done({ error: String(error) }));`,
    command,
  );
}

// In the page: a command round trip every 20 ms, every character of every session's output
// counted, and the time from now until `marker` is on the pane's screen (looked for every frame).
async function startPageProbes(session, pane, marker) {
  await session.executeAsync(
    `const [paneId, marker, done] = arguments;
     const bench = (window.__bench = { start: performance.now(), markerMs: null, trips: [], received: {}, stopped: false });
     const look = () => {
       const rows = document.querySelector('[data-pane-id="' + paneId + '"] .xterm-rows');
       if ((rows?.textContent ?? "").includes(marker)) bench.markerMs = performance.now() - bench.start;
       else if (!bench.stopped) requestAnimationFrame(look);
     };
     look();
     window.__TREVALUNE__.listen("pty-output", (e) => {
       bench.received[e.payload.id] = (bench.received[e.payload.id] ?? 0) + e.payload.data.length;
     }).then((stop) => {
       bench.stop = () => { bench.stopped = true; stop(); };
       done(true);
     });
     const trip = async () => {
       if (bench.stopped) return;
       const t = performance.now();
       await window.__TREVALUNE__.invoke("platform");
       bench.trips.push(performance.now() - t);
       setTimeout(trip, 20);
     };
     trip();
     bench.delays = [];
     const tick = () => {
       const due = performance.now();
       setTimeout(() => {
         bench.delays.push(performance.now() - due);
         if (!bench.stopped) setTimeout(tick, 20);
       }, 0);
     };
     tick();`,
    pane,
    marker,
  );
}

// The widget draws a blank cell as a no-break space.
const screenHas = (session, pane, texts) =>
  session.execute(
    `const [paneId, texts] = arguments;
     const rows = document.querySelector('[data-pane-id="' + paneId + '"] .xterm-rows');
     const screen = rows ? rows.textContent.replaceAll("\u00a0", " ") : "";
     return texts.every((text) => screen.includes(text));`,
    pane,
    texts,
  );

async function paneRun(session, pane, facts, tag, pid) {
  const marker = `${MARK}${tag}`;
  // The marker and the checksum are computed by the shell, so the typed line does not show them.
  // The line is typed and echoed before the clock starts, and only Enter after it: the driver
  // types a key at a time, and a line of some 250 keys took 0.4-0.9 s, a tenth to a quarter of a
  // flood, which the anchors, timed from their first piece, never pay.
  const line = `cat ${facts.path}; echo; echo ${MARK}$((${tag} - 1 + 1)); sha256sum < ${facts.path}`;
  await typeInPane(session, pane, line);
  await waitFor("the typed line in the pane", async () => ((await screenHas(session, pane, [line])) ? true : undefined), 60000);
  await startPageProbes(session, pane, marker);
  await typeInPane(session, pane, ENTER);
  let peak = 0;
  let peakByProcess = "";
  await waitFor(
    "the end marker and the checksum in the pane",
    async () => {
      const total = treePssMib(pid);
      if (total > peak) [peak, peakByProcess] = [total, pssByProcess(pid)];
      return (await screenHas(session, pane, [marker, facts.sha])) ? true : undefined;
    },
    1800000,
    250,
  );
  const probes = await session.execute(
    "window.__bench.stop(); return { markerMs: window.__bench.markerMs, trips: window.__bench.trips, delays: window.__bench.delays, received: window.__bench.received };",
  );
  const seconds = probes.markerMs / 1000;
  // Every line feed reaches the screen as CR LF; beyond the file, only the typed line's echo, the
  // prompt, the marker and the checksum line.
  const expected = facts.bytes + facts.lineFeeds;
  const received = Math.max(0, ...Object.values(probes.received));
  return {
    mbPerSecond: facts.bytes / 1e6 / seconds,
    seconds,
    whole: received >= expected && received < expected + 1000,
    received,
    expected,
    tripP99: percentile(probes.trips, 0.99),
    tripMean: mean(probes.trips),
    trips: probes.trips.length,
    lateness: lateness(probes.delays),
    peakPss: peak,
    peakByProcess,
  };
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The anchor page, xterm.js and the workload files over local HTTP, so the page fetches each file
// itself (a file:// page may not).
async function serveAnchorFiles(files) {
  const server = createHttpServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    const workload = /^\/workload\/(\d+)$/.exec(url.pathname);
    const path = workload ? files[Number(workload[1])] : normalize(join(repo, decodeURIComponent(url.pathname)));
    if (!path || (!workload && !path.startsWith(repo + "/"))) {
      response.writeHead(404).end();
      return;
    }
    try {
      statSync(path);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const type = path.endsWith(".html") ? "text/html" : path.endsWith(".css") ? "text/css" : path.endsWith(".js") ? "text/javascript" : "text/plain; charset=utf-8";
    response.writeHead(200, { "content-type": type });
    createReadStream(path).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

async function anchorRuns(cols, rows, files) {
  const server = await serveAnchorFiles(files);
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor("WebKitWebDriver", async () => ((await fetch(`${base}/status`).then((r) => r.json())).value?.ready ? true : undefined));
    const created = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] },
          },
        },
      }),
    }).then((r) => r.json());
    const session = new Session(driver, base, created.value.sessionId, "/nonexistent", []);
    await session.command("POST", "/timeouts", { script: 1800000 });
    await session.command("POST", "/url", { url: `http://127.0.0.1:${server.address().port}/bench/xterm_anchor.html` });
    await waitFor("the anchor page", async () => ((await session.execute("return typeof window.feedUrl === 'function';")) ? true : undefined));
    const results = [];
    for (const index of files.keys()) {
      const { seconds, characters, delays } = await session.executeAsync(
        "const [cols, rows, url, done] = arguments; window.feedUrl(cols, rows, url).then(done);",
        cols,
        rows,
        `/workload/${index}`,
      );
      results.push({ mbPerSecond: characters / 1e6 / seconds, lateness: lateness(delays) });
    }
    await session.command("DELETE", "");
    return results;
  } finally {
    driver.kill("SIGTERM");
    server.close();
  }
}

// The same page in a bare window of ours, pulling each file through script messages
// (bench/xterm_pull_anchor.cpp), writing each reply whole (`piece` 0) or in pieces of `piece`
// characters.
function pulledAnchorRuns(cols, rows, files, piece) {
  const bench = join(dirname(process.env.TREVALUNE_BINARY), "xterm_pull_anchor_bench");
  const out = execFileSync(bench, [repo, String(cols), String(rows), String(piece), ...files], { encoding: "utf8", timeout: 1800000 });
  return out
    .trim()
    .split("\n")
    .map((line, index) => {
      const { seconds, delays, trips } = JSON.parse(line);
      return { mbPerSecond: statSync(files[index]).size / 1e6 / seconds, lateness: lateness(delays), tripP99: percentile(trips, 0.99) };
    });
}

function vteRuns(cols, rows, files) {
  try {
    const out = execFileSync("/usr/bin/python3", [join(here, "vte_anchor.py"), String(cols), String(rows), ...files], {
      encoding: "utf8",
      stdio: ["ignore", "pipe", "ignore"],
      timeout: 1800000,
    });
    return JSON.parse(out.trim().split("\n").at(-1));
  } catch (error) {
    // Most often python3-gi or gir1.2-vte-2.91 is missing (see bench/vte_anchor.py).
    console.log(`  VTE anchor skipped: ${error.message.split("\n")[0]}`);
    return null;
  }
}

// The bench's workspace again, now with six shell panes: saved through the bridge, then shown
// by a new document (which ends the earlier panes' sessions).
async function sixPanes(session) {
  const listed = await session.invoke("workspace_list");
  if (!listed.ok) throw new Error(`workspace_list: ${listed.error}`);
  const workspace = listed.value.find((candidate) => candidate.name === "Bench");
  const shell = workspace.layout.panes.find((pane) => pane.role === "shell");
  workspace.layout.panes = Array.from({ length: 6 }, (_, index) => ({
    ...shell,
    id: crypto.randomUUID(),
    title: `Shell ${index + 1}`,
    isMain: index === 0,
    sizeWeight: 1,
  }));
  const saved = await session.invoke("workspace_save", { workspace });
  if (!saved.ok) throw new Error(`workspace_save: ${saved.error}`);
  await session.execute("location.reload();");
  return waitFor(
    "six panes",
    async () => {
      const ids = await session.execute("return [...document.querySelectorAll('.xterm-pane')].map((pane) => pane.dataset.paneId);").catch(() => []);
      if (ids.length === 6) return ids;
      await session
        .execute(
          `const item = [...document.querySelectorAll(".sidebar button, .sidebar li, .sidebar a")].find((e) => e.textContent.trim().startsWith("Bench"));
           if (item) item.click();`,
        )
        .catch(() => undefined);
      return undefined;
    },
    60000,
    500,
  );
}

await run("pty_page_throughput", async (session) => {
  await session.command("POST", "/timeouts", { script: 1800000 });
  const root = makeProject(session, "bench", {});
  const files = [join(root, "newline.txt"), join(root, "base64.txt")];
  execFileSync("/bin/sh", ["-c", `yes '${LINE}' | head -c ${newlineBytes} > ${files[0]}`]);
  execFileSync("/bin/sh", ["-c", `head -c ${randomBytesCount} /dev/urandom | base64 -w 0 > ${files[1]}`]);
  const workloads = [
    ["newline-heavy text", fileFacts(files[0])],
    ["long lines", fileFacts(files[1])],
  ];
  const mb = (bytes) => (bytes / 1e6).toFixed(0);
  console.log(`workloads: ${workloads.map(([name, facts]) => `${name} ${mb(facts.bytes)} MB`).join(", ")}`);

  await createWorkspace(session, { presetId: "analysis", name: "Bench", root });
  const [, pane] = await waitForPanes(session, 2, "the panes");
  await waitUntilPaneTakesKeys(session, pane);
  await typeInPane(session, pane, `clear; stty size${ENTER}`);
  const screen = await waitForPane(session, pane, "its size", (s) => /^\d+ \d+$/m.test(s));
  const [rows, cols] = screen.match(/^(\d+) (\d+)$/m).slice(1).map(Number);
  const pid = programPid(session);
  const startPss = treePssMib(pid);
  const startByProcess = pssByProcess(pid);
  // A full scrollback holds memory of its own, whatever filled it: what the minute after the
  // floods shows beyond this is what the floods left. Taken after the same minute's settle.
  await typeInPane(session, pane, `seq 1 ${2 * SCROLLBACK_LINES}; echo ${MARK}$((7 * 11))${ENTER}`);
  await waitForPane(session, pane, "the scrollback filled", (s) => s.includes(`${MARK}77`), 60000);
  await sleep(60000);
  const fullScrollbackPss = treePssMib(pid);
  const fullScrollbackByProcess = pssByProcess(pid);

  console.log(
    `--- into a real pane (${cols} x ${rows}); total PSS at start ${startPss.toFixed(0)} MiB, with its scrollback full ${fullScrollbackPss.toFixed(0)} MiB ---`,
  );
  let runs = 0;
  const paneRunShown = async (name, facts) => {
    runs += 1;
    const figures = await paneRun(session, pane, facts, 1000 + runs, pid);
    console.log(
      `pane ${name}: ${figures.mbPerSecond.toFixed(1)} MB/s (${figures.seconds.toFixed(2)} s), ${figures.whole ? "every character arrived" : `${figures.received} of ${figures.expected} characters`}; round trip mean ${figures.tripMean.toFixed(2)} ms, p99 ${figures.tripP99.toFixed(2)} ms over ${figures.trips}; lateness ${figures.lateness}; peak PSS ${figures.peakPss.toFixed(0)} MiB (${figures.peakByProcess})`,
    );
    return figures;
  };
  for (const [name, facts] of workloads) await paneRunShown(name, facts);
  await sleep(60000);
  const settled = treePssMib(pid);
  const against = (reference) => `${((settled / reference - 1) * 100).toFixed(1)} %`;
  console.log(
    `total PSS a minute after the last workload: ${settled.toFixed(0)} MiB (start ${startPss.toFixed(0)} MiB, ${against(startPss)}; with the scrollback full ${fullScrollbackPss.toFixed(0)} MiB, ${against(fullScrollbackPss)})`,
  );
  console.log(
    `  by process, MiB: at start ${startByProcess}; with the scrollback full ${fullScrollbackByProcess}; a minute after ${pssByProcess(pid)}`,
  );

  // After the settle: a listener's floods would leave the page's heap grown before the pane's start.
  console.log("--- listener only ---");
  for (const [name, facts] of workloads) {
    const result = await listenerThroughput(session, `cat ${facts.path}`);
    if (result.error) throw new Error(result.error);
    console.log(`listener ${name}: ${(result.characters / 1e6 / (result.ms / 1000)).toFixed(1)} MB/s`);
  }

  // The machine's speed drifts over minutes by as much as the gaps measured, so each workload's
  // pane run and its anchors follow each other, round after round, and each ratio is taken within
  // a round.
  console.log(`--- beside the anchors, ${rounds} round(s): the same xterm.js alone in a bare WebKitGTK page; a VTE terminal ---`);
  const anchorNames = ["fetched whole, in MiniBrowser", "pulled through script messages, each reply written whole", "pulled, written in 32 KiB pieces"];
  const ratios = workloads.map(() => ({ pane: [], trips: [], vte: [], anchors: anchorNames.map(() => []), anchorTrips: anchorNames.map(() => []) }));
  for (let round = 1; round <= rounds; round += 1) {
    for (const [index, [name, facts]] of workloads.entries()) {
      const pane = await paneRunShown(`${name}, round ${round}`, facts);
      const anchors = [
        (await anchorRuns(cols, rows, [facts.path]))[0],
        pulledAnchorRuns(cols, rows, [facts.path], 0)[0],
        pulledAnchorRuns(cols, rows, [facts.path], 32768)[0],
      ];
      const vte = vteRuns(cols, rows, [facts.path]);
      const figures = ratios[index];
      figures.pane.push(pane.mbPerSecond);
      figures.trips.push(pane.tripP99);
      if (vte) {
        const vteSpeed = facts.bytes / 1e6 / vte[0];
        figures.vte.push(pane.mbPerSecond / vteSpeed);
        console.log(`  VTE ${vteSpeed.toFixed(1)} MB/s (pane / VTE ${(pane.mbPerSecond / vteSpeed).toFixed(2)})`);
      }
      for (const [at, anchor] of anchors.entries()) {
        figures.anchors[at].push(pane.mbPerSecond / anchor.mbPerSecond);
        // Only a host of ours answers a call: MiniBrowser's page has none to make.
        let trip = "";
        if (anchor.tripP99 !== undefined) {
          figures.anchorTrips[at].push(anchor.tripP99);
          trip = `, round trip p99 ${anchor.tripP99.toFixed(0)} ms`;
        }
        console.log(
          `  xterm.js ${anchorNames[at]}: ${anchor.mbPerSecond.toFixed(1)} MB/s (pane / anchor ${(pane.mbPerSecond / anchor.mbPerSecond).toFixed(2)}), lateness ${anchor.lateness}${trip}`,
        );
      }
    }
  }
  const list = (values, digits = 2) => values.map((value) => value.toFixed(digits)).join(", ");
  for (const [index, [name]] of workloads.entries()) {
    const figures = ratios[index];
    console.log(`${name}, median of ${rounds} round(s) (each round's figure after it): pane ${median(figures.pane).toFixed(1)} MB/s (${list(figures.pane, 1)}), round trip p99 ${list(figures.trips, 0)} ms`);
    if (figures.vte.length) console.log(`  pane / VTE ${median(figures.vte).toFixed(2)} (${list(figures.vte)})`);
    for (const [at, anchorName] of anchorNames.entries()) {
      const trips = figures.anchorTrips[at].length ? `; its round trip p99 ${list(figures.anchorTrips[at], 0)} ms` : "";
      console.log(`  pane / xterm.js ${anchorName} ${median(figures.anchors[at]).toFixed(2)} (${list(figures.anchors[at])})${trips}`);
    }
  }

  if (!withSixPanes) return;
  const hundred = join(root, "hundred.txt");
  execFileSync("/bin/sh", ["-c", `yes '${LINE}' | head -c 100000000 > ${hundred}`]);
  const six = await sixPanes(session);
  for (const id of six) await waitUntilPaneTakesKeys(session, id);
  const sixPid = programPid(session);
  console.log(`--- six live panes: total PSS ${treePssMib(sixPid).toFixed(0)} MiB; 100 MB into each at once ---`);
  for (const id of six) await typeInPane(session, id, `cat ${hundred}; echo ${MARK}$((6 * 7))${ENTER}`);
  await waitFor(
    "the marker in all six panes",
    async () => ((await Promise.all(six.map((id) => screenHas(session, id, [`${MARK}42`])))).every(Boolean) ? true : undefined),
    1800000,
    1000,
  );
  const samples = [];
  for (let second = 0; second < 120; second += 1) {
    samples.push(treePssMib(sixPid));
    await sleep(1000);
  }
  console.log(
    `six panes after 100 MB each: total PSS first ${samples[0].toFixed(0)} MiB, lowest ${Math.min(...samples).toFixed(0)}, highest ${Math.max(...samples).toFixed(0)}, after two minutes ${samples.at(-1).toFixed(0)} MiB`,
  );
});
