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
  ptySpawn,
  ptyWrite,
} from "../../bridge";
import { containsAuthHint } from "../../logic/authHints";
import { buildMainAgentEnv } from "../../logic/mainAgentEnv";
import { createMainAgentOutputChain, filterMainAgentOutput, type MainAgentOutputChain } from "../../logic/mainAgentOutput";
import { paneWorkingDirectory } from "../../logic/roots";
import { posixDialect, shellDialectFor, substituteCliPath, type ShellDialect } from "../../logic/shellDialect";
import { changedEnoughToResend, sameSize, type GridSize } from "../../logic/terminalSize";
import { errorText, trimWhiteSpace } from "../../logic/text";
import type { AppStoreHook } from "../../store";
import type { ActiveSession } from "../../types/agent";
import type { PaneDefinition, PtyExitEvent, PtyOutputEvent, WorkspaceDefinition } from "../../types/records";
import { ActivityMark } from "./activityMark";
import { DisposalBag } from "./disposalBag";
import { FrameWriter } from "./frameWriter";
import type { PaneEnvironment, TerminalWidget } from "./paneEnvironment";
import { PaneSizing, resizePtyWithRetry } from "./paneSizing";
import { paneTimings } from "./paneTimings";
import { typeStartupLine } from "./startupLine";
import { TypedAhead } from "./typedAhead";

export { paneTimings } from "./paneTimings";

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
  private sizing: PaneSizing | null = null;
  private writer: FrameWriter | null = null;
  private readonly keys = new TypedAhead();
  private activity: ActivityMark | null = null;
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
    this.writer?.dispose();
    this.widget?.dispose();
  }

  // Every wait is followed by a look at the torn-down mark: after it nothing more is set up.
  private async runSetup(): Promise<void> {
    this.dialect = shellDialectFor(await platform());
    if (this.tornDown) return;

    const opened = this.environment.openWidget(this.container);
    const widget = opened.widget;
    this.widget = widget;
    this.sizing = new PaneSizing(this.environment, this.container, widget, opened.proposeSize, () => this.tornDown);
    this.writer = new FrameWriter(widget, this.environment.afterFrame);
    // Keys typed from the first moment on: they wait until the session has started.
    const typing = widget.onData((data) => {
      this.userTyped = true;
      this.keys.typed(data);
    });
    this.cleanups.add(() => typing.dispose());

    await this.sizing.waitForStableSize(paneTimings.setupStableMs, paneTimings.setupLimitMs);
    if (this.tornDown) return;

    const shell = await defaultShell();
    if (this.tornDown) return;

    this.lastSent = this.sizing.size();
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
    this.keys.started((data) => void ptyWrite(id, data).catch(() => undefined));
    this.activity = new ActivityMark(
      (active) => this.store.getState().updateSessionActivity(id, active),
      paneTimings.activityMarkMs,
      this.environment.now,
    );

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

  // --- sizes ---------------------------------------------------------------------------------

  private async fitAndResizePty(id: string, fallback: GridSize): Promise<GridSize> {
    const size = this.sizing!.fitWithMinimum(fallback);
    await resizePtyWithRetry(id, size);
    return size;
  }

  private async refitAfterSpawn(id: string): Promise<void> {
    if (this.tornDown) return;
    const size = this.sizing!.fitWithMinimum(this.lastSent);
    if (sameSize(size, this.lastSent)) return;
    await resizePtyWithRetry(id, size);
    this.lastSent = size;
  }

  // --- the startup line ----------------------------------------------------------------------

  private async sendStartupLine(clearing: boolean): Promise<void> {
    const id = this.sessionId;
    if (this.startupCommand === "" || id === null) return;
    const sizing = this.sizing!;
    const sent = await typeStartupLine(
      {
        waitForStableSize: (stableMs, limitMs) => sizing.waitForStableSize(stableMs, limitMs),
        fitAndResizePty: async () => {
          await this.fitAndResizePty(id, this.lastSent);
          if (!this.tornDown) this.lastSent = sizing.size();
          return this.lastSent;
        },
        resizePty: (size) => resizePtyWithRetry(id, size),
        clearWidget: () => {
          this.writer!.flush();
          this.widget!.clear();
        },
        write: (data) => ptyWrite(id, data),
        tornDown: () => this.tornDown,
      },
      this.startupCommand,
      this.dialect,
      clearing,
    );
    if (sent) this.startupSent = true;
  }

  // --- session events ----------------------------------------------------------------------

  private handleOutput(event: PtyOutputEvent, hold: () => () => void): void {
    const id = this.sessionId;
    if (this.tornDown || event.id !== id) return;
    const text =
      this.outputChain === null
        ? event.data
        : filterMainAgentOutput(
            event.data,
            this.outputChain,
            (deck) => this.store.getState().handleDeckEvent(deck),
            (v4) => this.store.getState().handleV4RuntimeEvent(v4),
          );
    if (text !== "") this.writer!.write(text, hold());
    if (this.isMainAgent && containsAuthHint(event.data)) {
      setTimeout(() => void this.store.getState().refreshAuth(true), paneTimings.authRecheckMs);
    }
    this.activity!.output();
  }

  private handleExit(event: PtyExitEvent): void {
    if (this.tornDown || event.id !== this.sessionId) return;
    this.writer!.write(SESSION_ENDED_NOTICE);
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
      const size = await this.sizing!.fitAcrossFrame(this.lastSent);
      if (this.tornDown) return;
      await resizePtyWithRetry(id, size);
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
      const size = this.sizing!.fitWithMinimum(this.lastSent);
      await resizePtyWithRetry(id, size);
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
