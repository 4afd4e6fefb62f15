// Terminal output as a listener in the page receives it: the built program under WebKitWebDriver,
// a shell spawned through the page's bridge, and the "pty-output" data counted in page script
// until "pty-exit". Needs a display (Xvfb) and the same environment as the real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     node bench/pty_page_throughput.mjs [mebibytes]
import { requireDisplay, startSession } from "../tests/e2e/harness.mjs";

requireDisplay();
const mebibytes = Number(process.argv[2] ?? 256);
const workloads = [
  ["newline-heavy text", `yes 'Corventis Trevalune: building 1234 modules, 56 warnings, 0 errors ...' | head -c ${mebibytes}M`],
  ["long lines", `head -c ${Math.max(1, mebibytes / 2)}M /dev/urandom | base64 -w 0`],
];

const session = await startSession();
try {
  await session.command("POST", "/timeouts", { script: 600000 });
  for (const [name, command] of workloads) {
    const result = await session.executeAsync(
      `
      const [command, done] = arguments;
      const { invoke, listen } = window.__TREVALUNE__;
      const received = new Map();  // output may arrive before pty_spawn answers with the id
      let id = null;
      let started = 0;
      (async () => {
        let finish;
        const ended = new Promise((resolve) => (finish = resolve));
        const exited = new Set();
        const stopOutput = await listen("pty-output", (e) => {
          received.set(e.payload.id, (received.get(e.payload.id) ?? 0) + e.payload.data.length);
        });
        const stopExit = await listen("pty-exit", (e) => {
          exited.add(e.payload.id);
          if (e.payload.id === id) finish();
        });
        started = performance.now();
        id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", command], cols: 120, rows: 40 } });
        if (exited.has(id)) finish();
        await ended;
        const ms = performance.now() - started;
        stopOutput();
        stopExit();
        await invoke("pty_kill", { id });
        done({ characters: received.get(id) ?? 0, ms });
      })().catch((error) => done({ error: String(error) }));`,
      command,
    );
    if (result.error) throw new Error(result.error);
    const mbPerSecond = result.characters / 1e6 / (result.ms / 1000);
    console.log(`${name}: ${mbPerSecond.toFixed(1)} MB/s received in the page (${result.characters} characters in ${(result.ms / 1000).toFixed(2)} s)`);
  }
} finally {
  await session.close();
}
