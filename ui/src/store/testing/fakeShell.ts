// A stand-in for the page-side shell API in tests: records every (command, args) as it
// would cross the wire (a JSON round trip, so left-out keys stay out), answers from
// per-command handlers, and rejects anything unanswered the way the shell does.

import type { OpenDialogOptions, ShellEvent, UnlistenFn } from "../../shell-api";
// Not mocked with the channel: the real hold counting, so a fault in it fails these tests too.
import { holdEmission } from "../../shell-api/holds";

export type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

export interface RecordedCall {
  command: string;
  args: Args;
}

export class FakeShell {
  calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private listeners = new Map<string, Set<(event: ShellEvent<unknown>) => void>>();
  // Registered once, when the bridge is first imported: kept across resets.
  private doneHooks = new Map<string, (payload: unknown) => void>();

  /** Answers `command` with a fixed value, or with what `handler` returns or throws. */
  answer(command: string, handlerOrValue: Handler | unknown): this {
    const handler =
      typeof handlerOrValue === "function" ? (handlerOrValue as Handler) : () => structuredClone(handlerOrValue);
    this.handlers.set(command, handler);
    return this;
  }

  reject(command: string, text: string): this {
    return this.answer(command, () => {
      throw text;
    });
  }

  invoke = async <T>(command: string, args: Args = {}): Promise<T> => {
    const wire = JSON.parse(JSON.stringify(args)) as Args;
    this.calls.push({ command, args: wire });
    const handler = this.handlers.get(command);
    if (!handler) throw `Command ${command} not found`;
    return (await handler(wire)) as T;
  };

  listen = async <T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> => {
    const set = this.listeners.get(event) ?? new Set();
    const registered = handler as (event: ShellEvent<unknown>) => void;
    set.add(registered);
    this.listeners.set(event, set);
    return () => set.delete(registered);
  };

  open = (options: OpenDialogOptions = {}) => this.invoke<string | string[] | null>("plugin:dialog|open", { options });

  // The two message-box helpers cross the wire as the real ones do: one dialog command.
  ask = async (text: string) => (await this.invoke<boolean>("plugin:dialog|message", { message: text, buttons: "OkCancel" })) === true;

  message = async (text: string) => {
    await this.invoke("plugin:dialog|message", { message: text, buttons: "Ok" });
  };

  onEventDone = (event: string, done: (payload: unknown) => void): void => {
    this.doneHooks.set(event, done);
  };

  openWithSystem = async (target: string) => {
    await this.invoke("plugin:shell|open", { path: target });
  };

  /** Dispatches as the shell API does, counting holds with its code: the done hook runs once every
   * handler's hold is released. A handler's error, unlike there, reaches the test. */
  emit(event: string, payload: unknown): void {
    const holds = holdEmission(() => this.doneHooks.get(event)?.(payload));
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, payload, hold: holds.hold });
    holds.release();
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  callsOf(command: string): Args[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  reset(): void {
    this.calls = [];
    this.handlers.clear();
    this.listeners.clear();
  }
}

export const fakeShell = new FakeShell();

/** The module that replaces "shell-api" under vi.mock. */
export const fakeShellApi = {
  invoke: fakeShell.invoke,
  listen: fakeShell.listen,
  onEventDone: fakeShell.onEventDone,
  open: fakeShell.open,
  ask: fakeShell.ask,
  message: fakeShell.message,
  openWithSystem: fakeShell.openWithSystem,
};

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

/** An answer the test releases when it chooses, to hold an action at its wait. */
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
