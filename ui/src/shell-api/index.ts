// The page's only road to the desktop shell: named commands out, events in.
//
// The shell's channel lives in a script world of its own, injected into the top frame only; the
// page reaches it through DOM events on `document`, which both worlds share. Everything crosses
// as JSON text, never as script source:
//   "trevalune:call"   page → shell  detail `{"id","cmd","args"}`, or `{"id","cmd","bytes"}` with a
//                                    raw byte buffer as base64; the id always comes first. The
//                                    shell's side cancels the event to say it took the call. With
//                                    `"text": [key, …]`, the member of args those keys lead to
//                                    (null in the JSON) is the text of the "trevalune:call-text"
//                                    just before (a large string, which thus needs no JSON)
//   "trevalune:reply"  shell → page  detail `{"id","ok","value"}` or `{"id","ok":false,"error"}`;
//                                    with `"text": []` the value is the text of the
//                                    "trevalune:reply-text" just before, with `"text": [key]` that
//                                    text is the value's `key` (a large text, which thus needs no
//                                    JSON parse)
//   "trevalune:event"  shell → page  detail `[{"event","payload"}, …]`, a line feed, and texts: the
//                                    events of one delivery, in emission order. An event with
//                                    `"text": [key, length]` has the next `length` characters of
//                                    the texts as its payload's `key` (a terminal's output, which
//                                    thus needs no JSON parse)

import { holdEmission } from "./holds";

export interface ShellEvent<T> {
  event: string;
  payload: T;
  /** For a handler that finishes with the event later (a widget that parses its text in the next
   * frame): returns the release to call once done. Releasing twice counts once. */
  hold(): () => void;
}

export type UnlistenFn = () => void;

export const CALL_EVENT = "trevalune:call";
export const CALL_TEXT_EVENT = "trevalune:call-text";
export const REPLY_EVENT = "trevalune:reply";
export const REPLY_TEXT_EVENT = "trevalune:reply-text";
export const SHELL_EVENT = "trevalune:event";

const NO_SHELL = "The desktop shell is not reachable from this page";

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

interface ReplyEnvelope {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
  text?: [] | [string];
}

const pending = new Map<number, Pending>();
let nextCallId = 1;
// The large text that came just before its reply.
let replyText: string | null = null;

function settle(detail: unknown): void {
  const text = replyText;
  replyText = null;
  if (typeof detail !== "string") return;
  const reply = JSON.parse(detail) as ReplyEnvelope;
  const waiting = pending.get(reply.id);
  if (!waiting) return;
  pending.delete(reply.id);
  if (!reply.ok) waiting.reject(String(reply.error ?? ""));
  else if (!reply.text) waiting.resolve(reply.value ?? null);
  else if (text === null) waiting.reject("The shell's answer came without its text");
  else if (reply.text.length === 0) waiting.resolve(text);
  else {
    // Put where the shell left null, so the value's keys keep their order.
    (reply.value as Record<string, unknown>)[reply.text[0]] = text;
    waiting.resolve(reply.value);
  }
}

/** A command's payload: normally an object of its arguments, but any JSON value or a raw byte
 * buffer reaches the back end as it is. */
export type Payload = unknown;

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  // In slices: String.fromCharCode takes its characters as arguments.
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}

function rawBytes(payload: Payload): Uint8Array | null {
  if (payload instanceof Uint8Array) return payload;
  if (payload instanceof ArrayBuffer) return new Uint8Array(payload);
  return null;
}

/** A string argument at least this long (in UTF-16 units) goes beside the call's JSON, as it is. */
export const BESIDE_UNITS = 256 * 1024;

interface Beside {
  holder: object;
  key: string;
  path: string[];
  text: string;
}

// The longest well-formed string of at least BESIDE_UNITS in the members of plain objects that
// JSON.stringify would write, down from the payload (a lone surrogate goes in the JSON, which
// writes it as the shell reads it).
function besideText(payload: Payload): Beside | null {
  let found: Beside | null = null;
  const seen = new Set<object>();
  const walk = (holder: object, path: string[]) => {
    if (seen.has(holder)) return;
    seen.add(holder);
    for (const [key, value] of Object.entries(holder)) {
      if (typeof value === "string") {
        if (value.length >= BESIDE_UNITS && value.length > (found?.text.length ?? 0) && wellFormed(value)) {
          found = { holder, key, path: [...path, key], text: value };
        }
      } else if (isPlainObject(value)) {
        walk(value, [...path, key]);
      }
    }
  };
  if (isPlainObject(payload)) walk(payload, []);
  return found;
}

// String.prototype.isWellFormed, which the engine has and this TypeScript's library does not name.
function wellFormed(text: string): boolean {
  return (text as unknown as { isWellFormed(): boolean }).isWellFormed();
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype && !("toJSON" in value);
}

// The call's text, with its id first: the shell finds the id of any message whose text it can read
// that far, so even a call it refuses is answered. A large string goes beside it.
function callText(id: number, cmd: string, payload: Payload): { json: string; beside?: string } {
  const bytes = rawBytes(payload);
  if (bytes) return { json: JSON.stringify({ id, cmd, bytes: base64Of(bytes) }) };
  const beside = besideText(payload);
  if (!beside) return { json: JSON.stringify({ id, cmd, args: payload }) };
  const json = JSON.stringify({ id, cmd, args: payload, text: beside.path }, function (this: unknown, key, value: unknown) {
    return this === beside.holder && key === beside.key ? null : value;
  });
  return { json, beside: beside.text };
}

function describeFailure(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Calls a command by name with its payload; resolves with its JSON value, rejects with the
 * shell's error text as a plain string. Every call settles: a payload that cannot be written as
 * JSON rejects at once, and so does a call no shell takes. */
export function invoke<T = unknown>(cmd: string, args: Payload = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let text: { json: string; beside?: string };
    const id = nextCallId++;
    try {
      text = callText(id, cmd, args);
    } catch (error) {
      reject(`The call ${cmd} could not be sent: ${describeFailure(error)}`);
      return;
    }
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    if (text.beside !== undefined) document.dispatchEvent(new CustomEvent(CALL_TEXT_EVENT, { detail: text.beside }));
    const call = new CustomEvent(CALL_EVENT, { detail: text.json, cancelable: true });
    const taken = !document.dispatchEvent(call);
    if (!taken) {
      pending.delete(id);
      reject(NO_SHELL);
    }
  });
}

type AnyHandler = (event: ShellEvent<unknown>) => void;

interface Registration {
  event: string;
  handler: AnyHandler;
}

const registrations = new Map<number, Registration>();
let nextHandlerId = 1;

const doneHooks = new Map<string, (payload: unknown) => void>();

/** Runs `done` once for every emission of `event` that reaches the page, when every handler is
 * done with it: right after the dispatch, or when the last hold is released. With no handler at
 * all it runs too. One hook per event; a later one replaces it. */
export function onEventDone(event: string, done: (payload: unknown) => void): void {
  doneHooks.set(event, done);
}

interface WireEvent {
  event: string;
  payload: unknown;
  text?: [string, number];
}

function receive(detail: unknown): void {
  if (typeof detail !== "string") return;
  const listEnd = detail.indexOf("\n");
  const batch = JSON.parse(detail.slice(0, listEnd)) as WireEvent[];
  let at = listEnd + 1;
  for (const { event, payload, text } of batch) {
    if (text) {
      const [key, length] = text;
      (payload as Record<string, unknown>)[key] = detail.slice(at, at + length);
      at += length;
    }
    dispatch(event, payload);
  }
}

function dispatch(event: string, payload: unknown): void {
  const holds = holdEmission(() => {
    const done = doneHooks.get(event);
    if (done) runQuietly(() => done(payload));
  });
  // A copy per event: a handler may listen or unlisten while we dispatch, and that holds from the
  // next event on, as if each event had come alone.
  for (const registration of [...registrations.values()]) {
    if (registration.event !== event) continue;
    runQuietly(() => registration.handler({ event, payload, hold: holds.hold }));
  }
  holds.release();
}

function runQuietly(action: () => void): void {
  try {
    action();
  } catch (error) {
    console.error(error);
  }
}

/** Registers a handler for every emission of `event` from the back end; resolves to the function
 * that removes it again. Emissions before the registration are not replayed. */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const eventId = nextHandlerId++;
  registrations.set(eventId, { event, handler: handler as AnyHandler });
  try {
    await invoke("plugin:event|listen", { event, eventId });
  } catch (error) {
    registrations.delete(eventId);
    throw error;
  }
  return () => {
    if (!registrations.delete(eventId)) return;
    invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

/** The native open dialog (the folder picker with `directory: true`): the chosen path, a list of
 * paths when `multiple`, or null when the user cancels. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export interface SaveDialogOptions {
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

/** The native save dialog: the chosen path, or null when the user cancels. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** Shows a native message box with an OK button; resolves once it is closed. An alert calls it
 * without waiting. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke<boolean>("plugin:dialog|message", { message: text, ...options, buttons: "Ok" });
}

/** Asks a yes/no question with OK and Cancel; true only for OK (Cancel or a closed box is no). */
export async function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  const answer = await invoke<boolean>("plugin:dialog|message", { message: text, ...options, buttons: "OkCancel" });
  return answer === true;
}

/** Hands a web, mail or telephone link to the system's default handler. */
export function openWithSystem(target: string): Promise<void> {
  return invoke<void>("plugin:shell|open", { path: target });
}

declare global {
  interface Window {
    /** For real-window tests: the same invoke and listen, reachable from a driver's script. */
    __TREVALUNE__?: { invoke: typeof invoke; listen: typeof listen };
  }
}

if (typeof document !== "undefined") {
  document.addEventListener(REPLY_TEXT_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    replyText = typeof detail === "string" ? detail : null;
  });
  document.addEventListener(REPLY_EVENT, (event) => settle((event as CustomEvent<unknown>).detail));
  document.addEventListener(SHELL_EVENT, (event) => receive((event as CustomEvent<unknown>).detail));
  window.__TREVALUNE__ = { invoke, listen };
}
