// What the program's own process keeps of the events it sends to the page: its resident memory
// before and after a long stream of terminal output reaches a listener in the page. Needs a
// display (Xvfb) and the same environment as the real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     node bench/event_retention.mjs [mebibytes]
import { readFileSync } from "node:fs";
import { programPid, requireDisplay, startSession, waitFor } from "../tests/e2e/harness.mjs";

requireDisplay();
const mebibytes = Number(process.argv[2] ?? 500);
// Rounds in one program: memory kept grows with every round, a high-water mark does not.
const rounds = Number(process.argv[3] ?? 3);

const residentMiB = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").match(/^VmRSS:\s+(\d+) kB/m);
  return Number(line[1]) / 1024;
};

const SCRIPT = `
    const [command, done] = arguments;
    const { invoke, listen } = window.__TREVALUNE__;
    let received = 0;
    let id = null;
    (async () => {
      let finish;
      const ended = new Promise((resolve) => (finish = resolve));
      const exited = new Set();
      const stopOutput = await listen("pty-output", (e) => { received += e.payload.data.length; });
      const stopExit = await listen("pty-exit", (e) => {
        exited.add(e.payload.id);
        if (e.payload.id === id) finish();
      });
      id = await invoke("pty_spawn", { options: { shell: "/bin/sh", args: ["-c", command], cols: 120, rows: 40 } });
      if (exited.has(id)) finish();
      await ended;
      stopOutput();
      stopExit();
      await invoke("pty_kill", { id });
      done({ received });
    })().catch((error) => done({ error: String(error) }));`;
const COMMAND = `yes 'Corventis Trevalune: building 1234 modules, 56 warnings, 0 errors ...' | head -c ${mebibytes}M`;

const session = await startSession();
try {
  await session.command("POST", "/timeouts", { script: 900000 });
  const pid = await waitFor("the program's pid", () => programPid(session));
  const before = residentMiB(pid);
  const after = [];
  let received = 0;
  for (let round = 0; round < rounds; ++round) {
    const result = await session.executeAsync(SCRIPT, COMMAND);
    if (result.error) throw new Error(result.error);
    received += result.received;
    after.push(residentMiB(pid));
  }
  // A quiet spell, for memory the engine gives back late.
  await session.executeAsync("setTimeout(arguments[0], 10000)");
  const settled = residentMiB(pid);
  console.log(
    `${rounds} × ${mebibytes} MiB of events (${(received / 1e6).toFixed(0)} MB received): program RSS ` +
      `${before.toFixed(0)} MiB before, ${after.map((m) => m.toFixed(0)).join(" / ")} MiB after each round, ` +
      `${settled.toFixed(0)} MiB 10 s later`,
  );
} finally {
  await session.close();
}
