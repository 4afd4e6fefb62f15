import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store";
import { fakeShell, type Args } from "../../store/testing/fakeShell";
import { authStatus, workspaceRecord } from "../../store/testing/fixtures";
import type { PaneDefinition, WorkspaceDefinition } from "../../types/records";
import type { OpenedWidget, PaneEnvironment, TerminalWidget } from "./paneEnvironment";
import { paneTimings, startPaneSession } from "./paneSession";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);

const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
const FRAME_MS = 16;

class FakeWidget implements TerminalWidget {
  cols = 80;
  rows = 24;
  written: string[] = [];
  clears = 0;
  disposed = false;
  private typing = new Set<(data: string) => void>();

  resize(cols: number, rows: number) {
    if (this.disposed) throw new Error("resize after dispose");
    this.cols = cols;
    this.rows = rows;
  }
  parsedCallbacks: (() => void)[] = [];
  write(data: string, parsed?: () => void) {
    if (this.disposed) throw new Error("write after dispose");
    this.written.push(data);
    if (parsed) this.parsedCallbacks.push(parsed);
  }
  /** The widget parses what was written so far. */
  parse() {
    const callbacks = this.parsedCallbacks;
    this.parsedCallbacks = [];
    for (const parsed of callbacks) parsed();
  }
  clear() {
    this.clears += 1;
  }
  onData(listener: (data: string) => void) {
    this.typing.add(listener);
    return { dispose: () => this.typing.delete(listener) };
  }
  dispose() {
    this.disposed = true;
  }
  type(data: string) {
    for (const listener of [...this.typing]) listener(data);
  }
  get text() {
    return this.written.join("");
  }
}

/** A page whose terminal container has a scripted pixel size; fitting divides it into cells. */
class FakePage implements PaneEnvironment {
  width = 800;
  height = 480;
  widgets: FakeWidget[] = [];
  private sizeWatchers = new Set<() => void>();
  private resizeListeners = new Set<() => void>();

  openWidget(): OpenedWidget {
    const widget = new FakeWidget();
    this.widgets.push(widget);
    // Like the fit add-on: never below 2 × 1, whatever the container.
    const proposeSize = () => ({ cols: Math.max(2, Math.floor(this.width / CELL_WIDTH)), rows: Math.max(1, Math.floor(this.height / CELL_HEIGHT)) });
    return { widget, proposeSize };
  }
  fontsReady = () => Promise.resolve();
  nextFrame = () => new Promise<void>((resolve) => setTimeout(resolve, FRAME_MS));
  afterFrame = (run: () => void) => {
    const timer = setTimeout(run, FRAME_MS);
    return () => clearTimeout(timer);
  };
  now = () => Date.now();
  watchSize(_element: HTMLElement, onReport: () => void) {
    this.sizeWatchers.add(onReport);
    setTimeout(onReport, 0);
    return () => this.sizeWatchers.delete(onReport);
  }
  onWindowResize(listener: () => void) {
    this.resizeListeners.add(listener);
    return () => this.resizeListeners.delete(listener);
  }
  containerSize = () => ({ width: this.width, height: this.height });

  resizeContainer(width: number, height: number) {
    this.width = width;
    this.height = height;
    for (const report of [...this.sizeWatchers]) report();
  }
  get watchers() {
    return this.sizeWatchers.size + this.resizeListeners.size;
  }
  get widget() {
    return this.widgets.at(-1)!;
  }
}

let page: FakePage;
let spawned: number;

beforeEach(() => {
  vi.useFakeTimers();
  page = new FakePage();
  spawned = 0;
  fakeShell
    .answer("platform", "linux")
    .answer("default_shell", "/bin/bash")
    .answer("pty_spawn", () => `pty-${++spawned}`)
    .answer("pty_resize", null)
    .answer("pty_write", null)
    .answer("pty_kill", null)
    .answer("corventis_auth_status", authStatus());
});

afterEach(() => {
  // The bridge gives output back on a timer of its own: let it go before the clock is replaced.
  vi.runOnlyPendingTimers();
  vi.useRealTimers();
  fakeShell.reset();
});

const workspace = (overrides: Partial<WorkspaceDefinition> = {}): WorkspaceDefinition => ({
  ...workspaceRecord("w", "/home/ada/game"),
  ...overrides,
});

function paneOf(role: PaneDefinition["role"], overrides: Partial<PaneDefinition> = {}): PaneDefinition {
  return {
    id: `pane-${role}`,
    title: role,
    cwd: "/home/ada/game",
    role,
    startupCommand: null,
    isMain: role === "mainAgent",
    sizeWeight: 1,
    ...overrides,
  };
}

function start(pane: PaneDefinition, options: { store?: ReturnType<typeof createAppStore>; ws?: WorkspaceDefinition } = {}) {
  const store = options.store ?? createAppStore();
  const teardown = startPaneSession({
    pane,
    workspace: options.ws ?? workspace(),
    registerMainAgent: true,
    container: document.createElement("div"),
    store,
    environment: page,
  });
  return { store, teardown };
}

/** Runs the setup to its end: stable-size waits, spawn, startup line and subscriptions. */
const settle = () => vi.advanceTimersByTimeAsync(3_000);

const ptyCalls = () =>
  fakeShell.calls
    .filter((call) => call.command.startsWith("pty_"))
    .map((call) => [call.command, call.args] as [string, Args]);
const writes = () => fakeShell.callsOf("pty_write").map((args) => (args.payload as { data: string }).data);
const resizes = () => fakeShell.callsOf("pty_resize").map((args) => [args.cols, args.rows]);
const output = (id: string, data: string) => fakeShell.emit("pty-output", { id, data });

describe("pane setup", () => {
  it("spawns the default shell in the pane's folder at the widget's size, and types nothing without a command", async () => {
    const { store } = start(paneOf("shell", { cwd: " . " }), { ws: workspace({ rootPath: " /home/ada/game " }) });
    await settle();
    expect(fakeShell.callsOf("pty_spawn")).toEqual([
      { options: { cwd: "/home/ada/game", shell: "/bin/bash", cols: 100, rows: 30, env: {} } },
    ]);
    expect(writes()).toEqual([]);
    expect(store.getState().activeSessions).toEqual([
      { paneId: "pane-shell", ptyId: "pty-1", role: "shell", title: "shell", isMain: false, active: false },
    ]);
    expect(store.getState().mainAgentPtyId).toBeNull();
  });

  it("starts the main agent with its environment and types the quoted CLI after a narrowed resize", async () => {
    const store = createAppStore();
    store.setState({ corventisCliPath: "/home/ada/.local/bin/corventis" });
    start(paneOf("mainAgent", { startupCommand: "corventis agent" }), { store });
    await settle();

    const env = (fakeShell.callsOf("pty_spawn")[0].options as { env: Record<string, string> }).env;
    expect(env).toMatchObject({
      CORVENTIS_WORKSPACE: "/home/ada/game",
      CORVENTIS_DECK_MODE: "1",
      CORVENTIS_CLI_PATH: "/home/ada/.local/bin/corventis",
    });
    expect(Object.keys(env)).toHaveLength(13);
    expect(ptyCalls().map(([command, args]) => (command === "pty_spawn" ? [command] : [command, args]))).toEqual([
      ["pty_spawn"],
      ["pty_resize", { id: "pty-1", cols: 100, rows: 30 }],
      ["pty_resize", { id: "pty-1", cols: 94, rows: 30 }],
      ["pty_write", { payload: { id: "pty-1", data: "'/home/ada/.local/bin/corventis' agent\r" } }],
      // The size watcher's first report gives the session its full width again.
      ["pty_resize", { id: "pty-1", cols: 100, rows: 30 }],
      ["pty_resize", { id: "pty-1", cols: 100, rows: 30 }],
    ]);
    expect(store.getState().mainAgentPtyId).toBe("pty-1");
  });

  it("prefers the workspace's own CLI path and keeps it unquoted in the environment", async () => {
    const store = createAppStore();
    store.setState({ corventisCliPath: "/detected/corventis" });
    const ws = workspace();
    ws.corventis = { ...ws.corventis, cliPath: "/home/o'neil/cli" };
    start(paneOf("mainAgent", { startupCommand: "corventis v4 --provider cloud" }), { store, ws });
    await settle();
    expect((fakeShell.callsOf("pty_spawn")[0].options as { env: Record<string, string> }).env.CORVENTIS_CLI_PATH).toBe(
      "/home/o'neil/cli",
    );
    expect(writes()).toEqual(["'/home/o'\\''neil/cli' v4 --provider cloud\r"]);
  });

  it("uses cmd.exe's line end when the back end runs on Windows", async () => {
    fakeShell.answer("platform", "windows");
    start(paneOf("git", { startupCommand: "git status" }));
    await settle();
    expect(writes()).toEqual(["git status\r\n"]);
  });

  it.each<[string, unknown, string[], string]>([
    ["the project's start script", "npm start", ["npm start\r"], ""],
    ["nothing, with a notice, when the project has none", null, [], "[dev server not started]"],
  ])("types %s in place of npm run dev", async (_name, answer, typed, notice) => {
    fakeShell.answer("package_start_command", answer);
    start(paneOf("dev", { startupCommand: "npm run dev" }), { ws: workspace({ rootPath: " /home/ada/game " }) });
    await settle();
    expect(fakeShell.callsOf("package_start_command")).toEqual([{ rootPath: "/home/ada/game" }]);
    expect(writes()).toEqual(typed);
    if (notice) {
      expect(page.widget.text).toBe(
        "\r\n\x1b[38;5;214m[dev server not started]\x1b[0m\r\n" +
          "This project has no npm dev/start/serve/preview script in package.json.\r\n" +
          "Add a script or use this pane as a normal shell.\r\n",
      );
    }
  });

  it("types a dev pane's own command as it stands", async () => {
    start(paneOf("dev", { startupCommand: "npm run dev -- --port 5000" }));
    await settle();
    expect(fakeShell.commands()).not.toContain("package_start_command");
    expect(writes()).toEqual(["npm run dev -- --port 5000\r"]);
  });

  it("starts a pane whose container stays tiny after giving up, at 80 × 24", async () => {
    page.width = 30;
    page.height = 30;
    start(paneOf("shell"));
    await vi.advanceTimersByTimeAsync(7_900);
    expect(fakeShell.commands()).not.toContain("pty_spawn");
    await vi.advanceTimersByTimeAsync(200);
    expect(fakeShell.callsOf("pty_spawn")[0].options).toMatchObject({ cols: 80, rows: 24 });
  });

  it("starts a pane narrower than the smallest grid after the usual wait, with 30 columns and its rows", async () => {
    page.width = 200; // 25 columns of 8 pixels
    start(paneOf("shell"));
    await settle();
    expect(fakeShell.callsOf("pty_spawn")[0].options).toMatchObject({ cols: 30, rows: 30 });
  });

  it("follows its box below the smallest grid and back, in both directions", async () => {
    start(paneOf("shell"));
    await settle();
    for (const width of [400, 160, 800]) {
      page.resizeContainer(width, 480);
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(resizes().slice(-6)).toEqual([
      [50, 30],
      [50, 30],
      [30, 30],
      [30, 30],
      [100, 30],
      [100, 30],
    ]);
    expect(page.widget).toMatchObject({ cols: 100, rows: 30 });
  });

  it("never fits a container without a size", async () => {
    page.width = 0;
    page.height = 0;
    start(paneOf("shell"));
    await vi.advanceTimersByTimeAsync(9_000);
    expect(fakeShell.callsOf("pty_spawn")[0].options).toMatchObject({ cols: 80, rows: 24 });
    page.resizeContainer(0, 0);
    await vi.advanceTimersByTimeAsync(500);
    expect(page.widget).toMatchObject({ cols: 80, rows: 24 });
    page.resizeContainer(640, 320);
    await vi.advanceTimersByTimeAsync(500);
    expect(resizes().at(-1)).toEqual([80, 20]);
  });
});

describe("pane failures", () => {
  it("shows a failed start as text in the container when there is no widget yet", async () => {
    fakeShell.reject("platform", "Command platform not found");
    const container = document.createElement("div");
    startPaneSession({ pane: paneOf("shell"), workspace: workspace(), registerMainAgent: false, container, store: createAppStore(), environment: page });
    await settle();
    expect(container.textContent).toBe("Terminal failed to start: Command platform not found");
  });

  it.each([
    ["pty_spawn", "Failed to spawn shell: No such file or directory (os error 2)"],
    ["package_start_command", "Command package_start_command not found"],
  ])("writes a rejected %s into the widget and goes no further", async (command, text) => {
    fakeShell.reject(command, text);
    start(paneOf("dev", { startupCommand: "npm run dev" }));
    await settle();
    expect(page.widget.text).toBe(`\r\n\x1b[38;5;203m[terminal failed to start]\x1b[0m\r\n${text}\r\n`);
    expect(writes()).toEqual([]);
  });

  it("retries a failed resize once and otherwise only warns", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fakeShell.reject("pty_resize", "PTY session not found: pty-1");
    start(paneOf("shell", { startupCommand: "ls" }));
    await settle();
    expect(writes()).toEqual(["ls\r"]);
    expect(warn).toHaveBeenCalledWith("[XTermPane] ptyResize failed, retrying once", "PTY session not found: pty-1");
    expect(warn).toHaveBeenCalledWith("[XTermPane] ptyResize retry failed; PTY size may be out of sync", "PTY session not found: pty-1");
    expect(resizes().length % 2).toBe(0);
  });
});

describe("pane output", () => {
  it("shows only what follows its subscription, and only its own session's", async () => {
    start(paneOf("shell", { startupCommand: "ls" }));
    // Spawned, still typing the startup line.
    await vi.advanceTimersByTimeAsync(700);
    expect(fakeShell.commands()).toContain("pty_spawn");
    output("pty-1", "banner before the subscription\r\n");
    await settle();
    output("pty-1", "$ ");
    output("pty-2", "someone else's\r\n");
    expect(page.widget.text).toBe("$ ");
  });

  it("writes any other role's output exactly as it came, markers included", async () => {
    start(paneOf("shell"));
    await settle();
    const raw = '@corventis-deck:{"type":"agent_start"}\n<think>x</think>logged in as ada\n';
    output("pty-1", raw);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(page.widget.text).toBe(raw);
    expect(fakeShell.commands()).not.toContain("corventis_auth_status");
  });

  it("runs the main agent's output through the protocol filter into the store", async () => {
    const { store } = start(paneOf("mainAgent", { startupCommand: "" }));
    await settle();
    output("pty-1", 'ready\n@corventis-deck:{"type":"tool_start","index":5,"tool":"read"}\n{"event":"sub_agent_spawn","agent_id":"a1","task":"scan"}\n<think>hidden</think>done\n');
    expect(page.widget.text).toBe("ready\ndone\n");
    expect(store.getState().agentRun).toMatchObject({ status: "running", toolCount: 5, currentTool: "read" });
    expect(store.getState().v4SubAgents.map((agent) => [agent.agentId, agent.status])).toEqual([["a1", "spawned"]]);
  });

  it("checks the sign-in again 750 ms after an auth phrase in the main agent's output", async () => {
    start(paneOf("mainAgent", { startupCommand: "" }));
    await settle();
    output("pty-1", "Logged in as ada@example.com\n");
    await vi.advanceTimersByTimeAsync(740);
    expect(fakeShell.commands()).not.toContain("corventis_auth_status");
    await vi.advanceTimersByTimeAsync(20);
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: true }]);
  });

  it("marks the session active for 1,200 ms after each chunk", async () => {
    const { store } = start(paneOf("shell"));
    await settle();
    const active = () => store.getState().activeSessions[0].active;
    output("pty-1", "a");
    expect(active()).toBe(true);
    await vi.advanceTimersByTimeAsync(1_000);
    output("pty-1", "b");
    await vi.advanceTimersByTimeAsync(250);
    expect(active()).toBe(false);
    output("pty-1", "c");
    expect(active()).toBe(true);
    await vi.advanceTimersByTimeAsync(1_250);
    expect(active()).toBe(false);
  });

  it("says when the session ended and still forwards keys, ignoring a failed write", async () => {
    start(paneOf("shell"));
    await settle();
    fakeShell.emit("pty-exit", { id: "pty-2", code: null });
    fakeShell.emit("pty-exit", { id: "pty-1", code: null });
    expect(page.widget.text).toBe("\r\n\x1b[38;5;214m[session ended]\x1b[0m\r\n");
    fakeShell.reject("pty_write", "Failed to write to PTY: Input/output error (os error 5)");
    page.widget.type("x");
    await vi.advanceTimersByTimeAsync(10);
    expect(writes()).toEqual(["x"]);
  });
});

describe("pane resizes", () => {
  it("follows a single resize at once and again after the debounce, without typing the startup line again", async () => {
    start(paneOf("mainAgent", { startupCommand: "corventis agent" }));
    await settle();
    const before = fakeShell.calls.length;
    page.resizeContainer(1200, 640);
    await vi.advanceTimersByTimeAsync(500);
    const after = fakeShell.calls.slice(before).map((call) => [call.command, call.args.cols, call.args.rows]);
    expect(after).toEqual([
      ["pty_resize", 150, 40],
      ["pty_resize", 150, 40],
    ]);
    expect(page.widget.clears).toBe(0);
  });

  it("types the startup line again, after clearing, when the last resize fell into a fit still in flight", async () => {
    start(paneOf("mainAgent", { startupCommand: "corventis agent" }));
    await settle();
    page.resizeContainer(1000, 480);
    page.resizeContainer(1200, 480);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(page.widget.clears).toBe(1);
    expect(writes()).toEqual(["corventis agent\r", "clear\r", "corventis agent\r"]);
  });

  it("never types the startup line again once the user has typed", async () => {
    start(paneOf("mainAgent", { startupCommand: "corventis agent" }));
    await settle();
    page.widget.type("l");
    page.resizeContainer(1000, 480);
    page.resizeContainer(1200, 480);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(writes()).toEqual(["corventis agent\r", "l"]);
    expect(resizes().at(-1)).toEqual([150, 30]);
  });

  it("re-fits 400 ms and 1,200 ms after the spawn when the layout moved meanwhile", async () => {
    start(paneOf("shell"));
    // Past the stable wait and the spawn, before the first re-fit.
    await vi.advanceTimersByTimeAsync(520);
    expect(fakeShell.commands()).toContain("pty_spawn");
    page.width = 960;
    await vi.advanceTimersByTimeAsync(400);
    expect(resizes()).toContainEqual([120, 30]);
  });
});

describe("pane teardown", () => {
  it("kills a session that finished starting after the teardown and installs nothing", async () => {
    let release!: (id: string) => void;
    fakeShell.answer("pty_spawn", () => new Promise((resolve) => (release = resolve)));
    const { teardown } = start(paneOf("mainAgent", { startupCommand: "corventis agent" }));
    await vi.advanceTimersByTimeAsync(600);
    teardown();
    release("pty-late");
    await settle();
    expect(fakeShell.callsOf("pty_kill")).toEqual([{ id: "pty-late" }]);
    expect(writes()).toEqual([]);
    expect(page.watchers).toBe(0);
    expect(page.widget.disposed).toBe(true);
  });

  it("ends a live pane in order: clean-ups, main agent cleared, session killed, widget disposed", async () => {
    const { store, teardown } = start(paneOf("mainAgent", { startupCommand: "" }));
    await settle();
    expect(page.watchers).toBe(2);
    teardown();
    teardown();
    expect(page.watchers).toBe(0);
    expect(store.getState().mainAgentPtyId).toBeNull();
    expect(fakeShell.callsOf("pty_kill")).toEqual([{ id: "pty-1" }]);
    expect(page.widget.disposed).toBe(true);
    output("pty-1", "late output");
    expect(page.widget.written).toEqual([]);
  });

  it("starts one session when mounted twice in a row, as StrictMode does", async () => {
    const store = createAppStore();
    const first = start(paneOf("shell"), { store });
    first.teardown();
    start(paneOf("shell"), { store });
    await settle();
    expect(fakeShell.callsOf("pty_spawn")).toHaveLength(1);
    expect(page.widgets).toHaveLength(1);
    expect(store.getState().activeSessions).toHaveLength(1);
  });

  it("stops waiting for a size when torn down mid-wait", async () => {
    const { teardown } = start(paneOf("shell"));
    await vi.advanceTimersByTimeAsync(100);
    teardown();
    await vi.advanceTimersByTimeAsync(paneTimings.setupLimitMs);
    expect(fakeShell.commands()).toEqual(["platform"]);
  });
});

describe("pane flow", () => {
  it("keeps keys typed before the session started and writes them, in order, once it has", async () => {
    start(paneOf("shell"));
    await vi.advanceTimersByTimeAsync(0); // the widget is open, the size not settled yet
    page.widget.type("ec");
    await vi.advanceTimersByTimeAsync(100);
    page.widget.type("ho 1\r");
    expect(writes()).toEqual([]);
    await settle();
    page.widget.type("echo 2\r");
    await vi.advanceTimersByTimeAsync(10);
    expect(writes()).toEqual(["echo 1\r", "echo 2\r"]);
  });

  it("writes at most once a frame and gives the output back once the widget has parsed it", async () => {
    fakeShell.answer("pty_ack", null);
    const { teardown } = start(paneOf("shell"));
    await settle();
    output("pty-1", "a");
    output("pty-1", "b");
    output("pty-1", "c");
    await vi.advanceTimersByTimeAsync(50);
    expect(page.widget.written.slice(-2)).toEqual(["a", "bc"]);
    expect(fakeShell.callsOf("pty_ack")).toEqual([]);
    page.widget.parse();
    await vi.advanceTimersByTimeAsync(10);
    expect(fakeShell.callsOf("pty_ack")).toEqual([{ id: "pty-1", length: 3 }]);

    // What the widget never parsed comes back when the pane goes away.
    output("pty-1", "unparsed");
    teardown();
    await vi.advanceTimersByTimeAsync(10);
    expect(fakeShell.callsOf("pty_ack")).toEqual([
      { id: "pty-1", length: 3 },
      { id: "pty-1", length: 8 },
    ]);
  });
});
