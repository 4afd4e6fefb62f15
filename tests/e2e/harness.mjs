// Real-window test harness: starts the built program under WebKitWebDriver and speaks W3C WebDriver
// to it over HTTP. Each session gets its own HOME, XDG folders and runtime root, and its own
// driver on a free port; `close()` ends both.
//
// Environment (set by CTest): TREVALUNE_BINARY (the program), TREVALUNE_ARTIFACTS (where
// screenshots go), TREVALUNE_UI_DIST (the interface build the program embeds). A run without a
// display exits 77, which CTest reports as skipped.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { after } from "node:test";

export const APP_ORIGIN = "trevalune://localhost";

export function requireDisplay() {
  if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
    // The test script always provides a display: there, a missing one is a failure, not a skip.
    if (process.env.TREVALUNE_E2E_REQUIRED === "1") {
      console.log("failed: no display although the test script should have started Xvfb");
      process.exit(1);
    }
    console.log("skipped: no display (./scripts/test.sh starts Xvfb)");
    process.exit(77);
  }
  for (const name of ["TREVALUNE_BINARY", "TREVALUNE_ARTIFACTS"]) {
    if (!process.env[name]) throw new Error(`${name} is not set; run the test through CTest`);
  }
}

// Polls `probe` until it returns a value other than undefined, or throws after `timeoutMs`.
export async function waitFor(what, probe, timeoutMs = 20000, intervalMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function scratchRoot() {
  const base = process.env.TREVALUNE_TEST_SCRATCH || join(process.env.TREVALUNE_ARTIFACTS, "..", "test-scratch");
  mkdirSync(base, { recursive: true, mode: 0o700 });
  return mkdtempSync(join(base, "e2e-"));
}

// The page's repaint while a screenshot waits (see `Session.screenshot`): a colour change from one
// transparent colour to another repaints the pixel and draws nothing.
const KEEP_PAINTING = `
  const pixel = document.createElement("div");
  pixel.style.cssText = "position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none";
  document.documentElement.append(pixel);
  let frame, odd = false;
  const repaint = () => {
    odd = !odd;
    pixel.style.backgroundColor = odd ? "rgba(0, 0, 1, 0)" : "rgba(0, 0, 0, 0)";
    frame = requestAnimationFrame(repaint);
  };
  repaint();
  window.__stopScreenshotRepaint = () => {
    cancelAnimationFrame(frame);
    pixel.remove();
  };`;
const STOP_PAINTING = "window.__stopScreenshotRepaint?.(); delete window.__stopScreenshotRepaint;";

class WebDriverError extends Error {
  constructor(method, path, status, body) {
    super(`${method} ${path} → ${status}: ${body?.value?.error ?? ""} ${body?.value?.message ?? JSON.stringify(body)}`);
    this.error = body?.value?.error;
  }
}

export class Session {
  constructor(driver, base, id, home, log) {
    this.driver = driver;
    this.base = base;
    this.id = id;
    this.home = home;
    this.log = log;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new WebDriverError(method, path, response.status, json);
    return json.value;
  }

  // Runs `script` (a function body) in the page and returns its result.
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs `script` with a completion callback as its last argument: call it with the result.
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  // A command call through the page's bridge: { ok: true, value } or { ok: false, error }.
  invoke(cmd, args = {}) {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__TREVALUNE__.invoke(cmd, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      cmd,
      args,
    );
  }

  // WebKit takes the shot once the page has presented its next frame. A view that paints without
  // OpenGL compositing (the program's choice on a machine without a render node, as under Xvfb)
  // presents a frame only when something on the page changed, so on a page at rest the shot came
  // after as long as the page stayed still: 45 s, or never. While it waits, the page repaints a
  // transparent pixel outside its body every frame; the shot's pixels stay those of the page.
  async screenshot(name) {
    await this.execute(KEEP_PAINTING);
    let data;
    try {
      data = await this.command("GET", "/screenshot");
    } finally {
      await this.execute(STOP_PAINTING);
    }
    const png = Buffer.from(data, "base64");
    mkdirSync(process.env.TREVALUNE_ARTIFACTS, { recursive: true });
    const path = join(process.env.TREVALUNE_ARTIFACTS, `${name}.png`);
    writeFileSync(path, png);
    return { path, png };
  }

  // The program's diagnostic log so far ("" before the first entry).
  diagnosticLog() {
    try {
      return readFileSync(join(this.runtimeRoot, "logs", "trevalune.log"), "utf8");
    } catch {
      return "";
    }
  }

  // The GLib, GTK or WebKit warnings and criticals the program and the driver have written to
  // standard error so far, one line each, e.g. "** (corventis-trevalune:1): CRITICAL **: …".
  toolkitWarnings() {
    return this.log
      .join("")
      .split("\n")
      .filter((line) => /\b(CRITICAL|WARNING) \*\*/.test(line));
  }

  // Ends the session (the driver closes the program), waits for the program and the driver to be
  // gone, and removes the session's folders unless `keepHome` keeps them for a restart.
  async close({ keepHome = false } = {}) {
    // The program and the web engine's helper processes it started, which write into HOME too.
    const pid = programPid(this);
    const processes = pid === undefined ? [] : [pid, ...descendants(pid)];
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {
      // the driver may already be gone
    }
    const living = () => processes.filter(alive);
    await waitFor("the program to end", () => (living().length ? undefined : true), 10000).catch(() => {
      for (const survivor of living()) {
        try {
          process.kill(survivor, "SIGKILL");
        } catch {
          // ended meanwhile
        }
      }
    });
    if (this.driver.exitCode === null) {
      const exited = new Promise((resolve) => this.driver.once("exit", resolve));
      this.driver.kill("SIGTERM");
      await exited;
    }
    if (!keepHome) rmSync(this.home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

// Starts the driver and the program, and waits until the page has booted (the bridge is there).
// `home` starts it again on a profile a closed session kept; `prepare(home)` runs once the folders
// exist and before the program starts; `env` adds to or overrides the program's environment.
export async function startSession({ home: kept, prepare, env: extra = {} } = {}) {
  const home = kept ?? scratchRoot();
  const folders = { HOME: home };
  for (const [name, sub] of [
    ["XDG_CONFIG_HOME", ".config"],
    ["XDG_DATA_HOME", ".local/share"],
    ["XDG_CACHE_HOME", ".cache"],
    ["XDG_STATE_HOME", ".local/state"],
    ["XDG_RUNTIME_DIR", "runtime"],
  ]) {
    folders[name] = join(home, sub);
    mkdirSync(folders[name], { recursive: true, mode: 0o700 });
  }
  prepare?.(home);
  const port = await freePort();
  // The driver passes its environment on to the program it starts.
  const env = {
    ...process.env,
    ...folders,
    CORVENTIS_TREVALUNE_AUTOMATION: "1",
    CORVENTIS_TREVALUNE_RUNTIME_ROOT: join(home, "runtime-root"),
    // Nothing to gain from a shader cache in a home folder that lives for one test.
    MESA_SHADER_CACHE_DISABLE: "true",
    ...extra,
  };
  const log = [];
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
  driver.stdout.on("data", (chunk) => log.push(String(chunk)));
  driver.stderr.on("data", (chunk) => log.push(String(chunk)));
  const base = `http://127.0.0.1:${port}`;
  try {
    await waitFor("WebKitWebDriver to listen", async () => {
      const status = await fetch(`${base}/status`).then((r) => r.json());
      return status.value?.ready ? true : undefined;
    });
    const requestedAt = Date.now();
    const created = await fetch(`${base}/session`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary: process.env.TREVALUNE_BINARY, args: [] } },
        },
      }),
    }).then((r) => r.json());
    if (!created.value?.sessionId) throw new Error(`no session: ${JSON.stringify(created)}`);
    const session = new Session(driver, base, created.value.sessionId, home, log);
    session.runtimeRoot = env.CORVENTIS_TREVALUNE_RUNTIME_ROOT;
    // When the program was asked for (the driver starts it): where start-up benchmarks count from.
    session.requestedAt = requestedAt;
    // Generous: on a loaded machine a cold WebKit start can take far longer than usual.
    await waitFor("the page to boot", async () => {
      const ready = await session.execute("return document.readyState === 'complete' && !!window.__TREVALUNE__;");
      return ready ? true : undefined;
    }, 60000);
    return session;
  } catch (error) {
    driver.kill("SIGTERM");
    error.message += `\n--- driver output ---\n${log.join("")}`;
    throw error;
  }
}

// For a file of node:test tests that share one window: checks the display, starts the session
// before the first test and closes it after the last.
export async function startSharedSession() {
  requireDisplay();
  const session = await startSession();
  after(() => session.close());
  return session;
}

export function alive(pid) {
  try {
    // A zombie has ended; only its parent's wait is missing.
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

// Every process below `pid`, through the parent links in /proc/*/stat.
export function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const visit = (parent) => {
    for (const [child, of] of parents) {
      if (of === parent) {
        found.push(child);
        visit(child);
      }
    }
  };
  visit(pid);
  return found;
}

// The program's process: the driver's child that runs TREVALUNE_BINARY.
export function programPid(session) {
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${session.driver.pid}/task`);
  } catch {
    return undefined; // the driver is gone
  }
  for (const task of tasks) {
    const children = readFileSync(`/proc/${session.driver.pid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
    for (const pid of children) {
      try {
        if (readlinkSync(`/proc/${pid}/exe`) === process.env.TREVALUNE_BINARY) return Number(pid);
      } catch {
        // gone already
      }
    }
  }
  return undefined;
}

// The program's top-level X windows that have a name: { id, name, width, height, hints }.
export function programWindows(pid) {
  const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  const windows = [];
  for (const match of tree.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)": \([^)]*\)\s+(\d+)x(\d+)/gm)) {
    const [, id, name, width, height] = match;
    let props;
    try {
      props = execFileSync("xprop", ["-id", id, "_NET_WM_PID", "WM_NORMAL_HINTS"], { encoding: "utf8", stdio: "pipe" });
    } catch {
      continue; // another client's window, gone since the listing
    }
    if (!new RegExp(`_NET_WM_PID\\(CARDINAL\\) = ${pid}\\b`).test(props)) continue;
    windows.push({ id, name, width: Number(width), height: Number(height), hints: props });
  }
  return windows;
}
