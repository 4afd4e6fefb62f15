// What the window benchmarks share: memory of a process tree, medians, and a bare WebKitGTK
// browser (MiniBrowser) under the same driver as the program, as an anchor.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Session, descendants, waitFor } from "../tests/e2e/harness.mjs";

export const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

// Sums the named fields of a process's memory summary, in KiB (0 once it is gone).
function rollupKib(pid, fields) {
  try {
    return readFileSync(`/proc/${pid}/smaps_rollup`, "utf8")
      .split("\n")
      .filter((line) => fields.some((field) => line.startsWith(`${field}:`)))
      .reduce((total, line) => total + Number(line.split(/\s+/)[1]), 0);
  } catch {
    return 0;
  }
}

export const pssKib = (pid) => rollupKib(pid, ["Pss"]);

/** Memory of the process alone: PSS less its share of pages other processes map too (libraries
 * that other WebKit processes on a shared machine also use), so it does not move with them. */
export const ussKib = (pid) => rollupKib(pid, ["Private_Clean", "Private_Dirty"]);

/** Total PSS of a process and everything below it (the program, its web and network processes). */
export function treePssMib(root) {
  return [root, ...descendants(root)].reduce((total, pid) => total + pssKib(pid), 0) / 1024;
}

export function treeUssMib(root) {
  return [root, ...descendants(root)].reduce((total, pid) => total + ussKib(pid), 0) / 1024;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

export const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The graphics stack's shader cache in a folder of the benchmarks' own, kept from run to run as a
 * user's is (the tests start without one): for the program's `startSession({ env })` and
 * MiniBrowser alike. */
export const WARM_SHADER_CACHE = {
  MESA_SHADER_CACHE_DISABLE: "false",
  MESA_SHADER_CACHE_DIR: join(tmpdir(), "trevalune-bench-shader-cache"),
};

/** MiniBrowser under WebKitWebDriver; `requestedAt` is when the browser was asked for, as in the
 * harness's sessions. `close()` ends both. */
export async function startMiniBrowser(extraEnv = {}) {
  const port = await freePort();
  const env = { ...process.env, MESA_SHADER_CACHE_DISABLE: "true", ...extraEnv };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  await waitFor("WebKitWebDriver", async () => ((await fetch(`${base}/status`).then((r) => r.json())).value?.ready ? true : undefined));
  const requestedAt = Date.now();
  const created = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] } } },
    }),
  }).then((r) => r.json());
  if (!created.value?.sessionId) throw new Error(`no MiniBrowser session: ${JSON.stringify(created)}`);
  const session = new Session(driver, base, created.value.sessionId, "/nonexistent", []);
  session.requestedAt = requestedAt;
  session.close = async () => {
    await fetch(`${base}/session/${session.id}`, { method: "DELETE" }).catch(() => undefined);
    const exited = new Promise((resolve) => driver.once("exit", resolve));
    driver.kill("SIGTERM");
    await exited;
  };
  return session;
}
