// One terminal pane bound to one back-end terminal session, from the widget's creation to the
// session's kill. Output goes straight from the event into the widget, never through React or
// the store; the store only hears which session belongs to which pane and when it was busy.

import {
  defaultShell,
  onPtyExit,
  onPtyOutput,
  packageStartCommand,
  platform,
  ptyKill,
  ptyResize,
  ptySpawn,
  ptyWrite,
} from "../../bridge";
import { containsAuthHint } from "../../logic/authHints";
import { buildMainAgentEnv } from "../../logic/mainAgentEnv";
import { createMainAgentOutputChain, filterMainAgentOutput, type MainAgentOutputChain } from "../../logic/mainAgentOutput";
import { paneWorkingDirectory } from "../../logic/roots";
import { posixDialect, shellDialectFor, substituteCliPath, type ShellDialect } from "../../logic/shellDialect";
import {
  FALLBACK_SIZE,
  StableSizeWatch,
  atLeastMinimum,
  changedEnoughToResend,
  isBelowMinimum,
  narrowedForStartup,
  sameSize,
  settledAcrossFrame,
  type GridSize,
} from "../../logic/terminalSize";
import { errorText, trimWhiteSpace } from "../../logic/text";
import type { AppStoreHook } from "../../store";
import type { ActiveSession } from "../../types/agent";
import type { PaneDefinition, PtyExitEvent, PtyOutputEvent, WorkspaceDefinition } from "../../types/records";
import { DisposalBag } from "./disposalBag";
import type { PaneEnvironment, TerminalWidget } from "./paneEnvironment";

export const paneTimings = {
  setupStableMs: 450,
  setupLimitMs: 8_000,
  refitsAfterSpawnMs: [400, 1_200],
  startupStableMs: 200,
  startupLimitMs: 3_000,
  beforeNarrowingMs: 400,
  afterNarrowingMs: 150,
  afterClearMs: 120,
  resizeDebounceMs: 200,
  activityMarkMs: 1_200,
  authRecheckMs: 750,
} as const;

const CRLF = "\r\n";
const ESC = "\x1b";
const NOTICE_COLOUR = `${ESC}[38;5;214m`;
const FAILURE_COLOUR = `${ESC}[38;5;203m`;
const RESET_COLOUR = `${ESC}[0m`;
const DEV_COMMAND = "npm run dev";

const noticeLine = (text: string) => CRLF + NOTICE_COLOUR + text + RESET_COLOUR + CRLF;

const NO_DEV_SCRIPT_NOTICE =
  noticeLine("[dev server not started]") +
  "This project has no npm dev/start/serve/preview script in package.json." +
  CRLF +
  "Add a script or use this pane as a normal shell." +
  CRLF;
const SESSION_ENDED_NOTICE = noticeLine("[session ended]");

export interface PaneSessionOptions {
  pane: PaneDefinition;
  workspace: WorkspaceDefinition;
  /** This pane's session becomes the store's main agent session. */
  registerMainAgent: boolean;
  /** The element the widget opens in; its size is the terminal's size. */
  container: HTMLElement;
  store: AppStoreHook;
  environment: PaneEnvironment;
}

/** Starts the pane's setup at once; the returned teardown may be called at any time, and twice. */
export function startPaneSession(options: PaneSessionOptions): () => void {
  const session = new PaneSession(options);
  void session.setup();
  return () => session.teardown();
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

class PaneSession {
  private readonly pane: PaneDefinition;
  private readonly workspace: WorkspaceDefinition;
  private readonly registerMainAgent: boolean;
  private readonly container: HTMLElement;
  private readonly store: AppStoreHook;
  private readonly environment: PaneEnvironment;
  private readonly isMainAgent: boolean;
  private readonly cleanups = new DisposalBag();

  private tornDown = false;
  private widget: TerminalWidget | null = null;
  private fitWidget: () => void = () => undefined;
  private sessionId: string | null = null;
  private lastSent: GridSize = { cols: 0, rows: 0 };
  private immediateFitInFlight = false;
  private debounceTimer: ReturnType<typeof setTimeout> | undefined;
  private startupCommand = "";
  private startupSent = false;
  private userTyped = false;
  private dialect: ShellDialect = posixDialect;
  private readonly outputChain: MainAgentOutputChain | null;

  constructor(options: PaneSessionOptions) {
    this.pane = options.pane;
    this.workspace = options.workspace;
    this.registerMainAgent = options.registerMainAgent;
    this.container = options.container;
    this.store = options.store;
    this.environment = options.environment;
    this.isMainAgent = options.pane.role === "mainAgent";
    this.outputChain = this.isMainAgent ? createMainAgentOutputChain() : null;
  }

  async setup(): Promise<void> {
    try {
      await this.runSetup();
    } catch (reason) {
      if (!this.tornDown) this.showFailure(errorText(reason));
    }
  }

  teardown(): void {
    if (this.tornDown) return;
    this.tornDown = true;
    this.cleanups.dispose();
    if (this.registerMainAgent && this.isMainAgent) this.store.getState().setMainAgentPtyId(null);
    if (this.sessionId !== null) void ptyKill(this.sessionId).catch(() => undefined);
    this.widget?.dispose();
    this.releaseUnparsed();
  }

  // Every wait is followed by a look at the torn-down mark: after it nothing more is set up.
  private async runSetup(): Promise<void> {
    this.dialect = shellDialectFor(await platform());
    if (this.tornDown) return;

    const opened = this.environment.openWidget(this.container);
    this.widget = opened.widget;
    this.fitWidget = opened.fit;

    await this.waitForStableSize(paneTimings.setupStableMs, paneTimings.setupLimitMs);
    if (this.tornDown) return;

    const shell = await defaultShell();
    if (this.tornDown) return;

    const widget = this.widget;
    this.lastSent = { cols: widget.cols, rows: widget.rows };
    const env = this.sessionEnvironment();
    const id = await ptySpawn({
      cwd: paneWorkingDirectory(this.pane, this.workspace),
      shell,
      cols: this.lastSent.cols,
      rows: this.lastSent.rows,
      env,
    });
    if (this.tornDown) {
      void ptyKill(id).catch(() => undefined);
      return;
    }
    this.sessionId = id;
    if (this.registerMainAgent && this.isMainAgent) this.store.getState().setMainAgentPtyId(id);

    for (const delay of paneTimings.refitsAfterSpawnMs) setTimeout(() => void this.refitAfterSpawn(id), delay);

    this.startupCommand = await this.resolveStartupCommand(env.CORVENTIS_CLI_PATH);
    if (this.tornDown) return;
    await this.sendStartupLine(false);
    if (this.tornDown) return;

    this.registerActiveSession(id);

    const stopOutput = await onPtyOutput((event, hold) => this.handleOutput(event, hold));
    this.cleanups.add(stopOutput);
    if (this.tornDown) return;
    const stopExit = await onPtyExit((event) => this.handleExit(event));
    this.cleanups.add(stopExit);
    if (this.tornDown) return;

    const typing = widget.onData((data) => {
      this.userTyped = true;
      ptyWrite(id, data).catch(() => undefined);
    });
    this.cleanups.add(() => typing.dispose());

    this.cleanups.add(() => clearTimeout(this.debounceTimer));
    this.cleanups.add(this.environment.watchSize(this.container, () => this.handlePaneResize()));
    this.cleanups.add(this.environment.onWindowResize(() => this.handlePaneResize()));
  }

  private sessionEnvironment(): Record<string, string> {
    if (!this.isMainAgent) return {};
    const { settings, corventisCliPath } = this.store.getState();
    const env = buildMainAgentEnv(this.workspace.rootPath, this.workspace.corventis, settings);
    if (env.CORVENTIS_CLI_PATH === undefined && corventisCliPath) env.CORVENTIS_CLI_PATH = corventisCliPath;
    return env;
  }

  private async resolveStartupCommand(cliPath: string | undefined): Promise<string> {
    const command = this.pane.startupCommand ?? "";
    if (this.isMainAgent) return substituteCliPath(command, cliPath, this.dialect);
    if (this.pane.role !== "dev" || command !== DEV_COMMAND) return command;
    const projectCommand = await packageStartCommand(trimWhiteSpace(this.workspace.rootPath));
    if (this.tornDown) return "";
    if (projectCommand !== null) return projectCommand;
    this.widget?.write(NO_DEV_SCRIPT_NOTICE);
    return "";
  }

  private registerActiveSession(ptyId: string): void {
    const { pane } = this;
    const entry: ActiveSession = { paneId: pane.id, ptyId, role: pane.role, title: pane.title, isMain: pane.isMain, active: false };
    const state = this.store.getState();
    const sessions = state.activeSessions;
    const next = sessions.some((session) => session.paneId === pane.id)
      ? sessions.map((session) => (session.paneId === pane.id ? entry : session))
      : [...sessions, entry];
    state.setActiveSessions(next);
  }

  // --- sizes -------------------------------------------------------------------------------

  /** Fits only a container that has a size: a hidden pane would shrink to a 2 × 1 grid. */
  private fitToContainer(): void {
    const { width, height } = this.environment.containerSize(this.container);
    if (width > 0 && height > 0) this.fitWidget();
  }

  private widgetSize(): GridSize {
    const widget = this.widget!;
    return { cols: widget.cols, rows: widget.rows };
  }

  private fitWithMinimum(fallback: GridSize): GridSize {
    this.fitToContainer();
    if (isBelowMinimum(this.widgetSize())) {
      const size = atLeastMinimum(fallback);
      this.widget!.resize(size.cols, size.rows);
    }
    return this.widgetSize();
  }

  private async fitAcrossFrame(last: GridSize): Promise<GridSize> {
    const first = this.fitWithMinimum(last);
    await this.environment.nextFrame();
    if (this.tornDown) return first;
    const second = this.fitWithMinimum(last);
    const settled = settledAcrossFrame(first, second, last);
    if (!sameSize(settled, second)) this.widget!.resize(settled.cols, settled.rows);
    return settled;
  }

  private async waitForStableSize(stableMs: number, limitMs: number): Promise<void> {
    const { environment } = this;
    const start = environment.now();
    try {
      await environment.fontsReady();
    } catch {
      // Fonts that never load only make the first measure less exact.
    }
    const watch = new StableSizeWatch(stableMs);
    while (environment.now() - start < limitMs) {
      await environment.nextFrame();
      if (this.tornDown) return;
      this.fitToContainer();
      const { width, height } = environment.containerSize(this.container);
      if (watch.observe({ width, height, ...this.widgetSize() }, environment.now())) return;
    }
    if (this.tornDown) return;
    this.fitWithMinimum(FALLBACK_SIZE);
  }

  private async resizePtyWithRetry(id: string, size: GridSize): Promise<void> {
    try {
      await ptyResize(id, size.cols, size.rows);
    } catch (error) {
      console.warn("[XTermPane] ptyResize failed, retrying once", error);
      try {
        await ptyResize(id, size.cols, size.rows);
      } catch (retryError) {
        console.warn("[XTermPane] ptyResize retry failed; PTY size may be out of sync", retryError);
      }
    }
  }

  private async fitAndResizePty(id: string, fallback: GridSize): Promise<GridSize> {
    const size = this.fitWithMinimum(fallback);
    await this.resizePtyWithRetry(id, size);
    return size;
  }

  private async refitAfterSpawn(id: string): Promise<void> {
    if (this.tornDown) return;
    const size = this.fitWithMinimum(this.lastSent);
    if (sameSize(size, this.lastSent)) return;
    await this.resizePtyWithRetry(id, size);
    this.lastSent = size;
  }

  // --- the startup line ----------------------------------------------------------------------

  private async sendStartupLine(clearing: boolean): Promise<void> {
    const id = this.sessionId;
    if (this.startupCommand === "" || id === null) return;
    await this.waitForStableSize(paneTimings.startupStableMs, paneTimings.startupLimitMs);
    if (this.tornDown) return;
    await this.fitAndResizePty(id, this.lastSent);
    if (this.tornDown) return;
    this.lastSent = this.widgetSize();

    // Typed into a slightly narrower session, the line makes the shell redraw once the pane's next
    // size report gives the session its full width again.
    await sleep(paneTimings.beforeNarrowingMs);
    if (this.tornDown) return;
    await this.resizePtyWithRetry(id, narrowedForStartup(this.lastSent));
    await sleep(paneTimings.afterNarrowingMs);
    if (this.tornDown) return;

    if (clearing) {
      this.widget!.clear();
      await ptyWrite(id, this.dialect.clearCommand + "\r");
      await sleep(paneTimings.afterClearMs);
      if (this.tornDown) return;
    }
    await ptyWrite(id, this.startupCommand + this.dialect.lineEnd);
    this.startupSent = true;
  }

  // --- session events ----------------------------------------------------------------------

  private handleOutput(event: PtyOutputEvent, hold: () => () => void): void {
    const id = this.sessionId;
    if (this.tornDown || event.id !== id) return;
    const state = this.store.getState();
    const text =
      this.outputChain === null
        ? event.data
        : filterMainAgentOutput(
            event.data,
            this.outputChain,
            (deck) => this.store.getState().handleDeckEvent(deck),
            (v4) => this.store.getState().handleV4RuntimeEvent(v4),
          );
    if (text !== "") this.writeHeld(text, hold());
    if (this.isMainAgent && containsAuthHint(event.data)) {
      setTimeout(() => void this.store.getState().refreshAuth(true), paneTimings.authRecheckMs);
    }
    state.updateSessionActivity(id, true);
    setTimeout(() => this.store.getState().updateSessionActivity(id, false), paneTimings.activityMarkMs);
  }

  // The session's output counts as done only once the widget has parsed it, so the back end never
  // sends faster than the widget takes it. A teardown gives back what the widget never parsed.
  private readonly unparsed = new Set<() => void>();

  private writeHeld(text: string, release: () => void): void {
    this.unparsed.add(release);
    this.widget!.write(text, () => {
      this.unparsed.delete(release);
      release();
    });
  }

  private releaseUnparsed(): void {
    for (const release of this.unparsed) release();
    this.unparsed.clear();
  }

  private handleExit(event: PtyExitEvent): void {
    if (this.tornDown || event.id !== this.sessionId) return;
    this.widget!.write(SESSION_ENDED_NOTICE);
  }

  // --- resizes -------------------------------------------------------------------------------

  private handlePaneResize(): void {
    const id = this.sessionId;
    if (this.tornDown || id === null) return;
    void this.immediateFit(id);
    clearTimeout(this.debounceTimer);
    this.debounceTimer = setTimeout(() => void this.debouncedResync(id), paneTimings.resizeDebounceMs);
  }

  private async immediateFit(id: string): Promise<void> {
    if (this.immediateFitInFlight) return;
    this.immediateFitInFlight = true;
    try {
      const size = await this.fitAcrossFrame(this.lastSent);
      if (this.tornDown) return;
      await this.resizePtyWithRetry(id, size);
      this.lastSent = size;
    } catch (error) {
      console.warn("[XTermPane] resize failed", error);
    } finally {
      this.immediateFitInFlight = false;
    }
  }

  private async debouncedResync(id: string): Promise<void> {
    this.debounceTimer = undefined;
    if (this.tornDown) return;
    try {
      const size = this.fitWithMinimum(this.lastSent);
      await this.resizePtyWithRetry(id, size);
      if (this.tornDown) return;
      // Only the agent redraws badly after a large resize, and only before the user took over.
      if (
        changedEnoughToResend(this.lastSent, size) &&
        this.startupSent &&
        this.startupCommand !== "" &&
        this.isMainAgent &&
        !this.userTyped
      ) {
        await this.sendStartupLine(true);
        if (this.tornDown) return;
      }
      this.lastSent = size;
    } catch (error) {
      console.warn("[XTermPane] resize failed", error);
    }
  }

  // --- failures --------------------------------------------------------------------------------

  private showFailure(text: string): void {
    if (this.widget !== null) {
      try {
        this.widget.write(CRLF + FAILURE_COLOUR + "[terminal failed to start]" + RESET_COLOUR + CRLF + text + CRLF);
        return;
      } catch {
        // A widget that cannot be written falls back to plain text below.
      }
    }
    this.container.textContent = "Terminal failed to start: " + text;
  }
}
