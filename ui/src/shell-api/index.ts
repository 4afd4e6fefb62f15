// The page's only road to the desktop shell: named commands out, events in.
//
// Calls go through the WebKit script-message handler "trevalune" (its reply form,
// so every call gets exactly one answer). Events come back as data: the shell
// calls `window.__TREVALUNE_IPC__.receive(message)` with the JSON text of
// `{ event, payload }` as an argument, never as script source.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

interface ReplyEnvelope {
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebKitBridge {
  messageHandlers?: Record<string, MessageHandler | undefined>;
}

const HANDLER_NAME = "trevalune";

function channel(): MessageHandler | undefined {
  const webkit = (globalThis as { webkit?: WebKitBridge }).webkit;
  return webkit?.messageHandlers?.[HANDLER_NAME];
}

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** Calls a command by name with one argument object; resolves with its JSON value,
 * rejects with the shell's error text as a plain string. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = channel();
  if (!handler) throw `Command ${cmd} not found`;
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw errorText(reason);
  }
  const envelope = JSON.parse(String(reply)) as ReplyEnvelope;
  if (!envelope.ok) throw envelope.error ?? "";
  return (envelope.value ?? null) as T;
}

type AnyHandler = (event: ShellEvent<unknown>) => void;

interface Registration {
  event: string;
  handler: AnyHandler;
}

const registrations = new Map<number, Registration>();
let nextHandlerId = 1;

function receive(message: string): void {
  const { event, payload } = JSON.parse(message) as ShellEvent<unknown>;
  // Copy first: a handler may unlisten (or listen) while we dispatch.
  for (const registration of [...registrations.values()]) {
    if (registration.event !== event) continue;
    try {
      registration.handler({ event, payload });
    } catch (error) {
      console.error(error);
    }
  }
}

/** Registers a handler for every emission of `event` from the back end; resolves to
 * the function that removes it again. */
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
    void invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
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

/** The native open dialog (used as the folder picker): the chosen path, a list of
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

/** Shows a native message box; resolves once it is closed. An alert does not await it. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke<boolean>("plugin:dialog|message", { message: text, ...options, buttons: "Ok" });
}

/** Asks a yes/no question with OK and Cancel; true only for OK (a closed box is no). */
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
    __TREVALUNE__?: { invoke: typeof invoke; listen: typeof listen };
    __TREVALUNE_IPC__?: { receive: (message: string) => void };
  }
}

if (typeof window !== "undefined") {
  window.__TREVALUNE_IPC__ = { receive };
  window.__TREVALUNE__ = { invoke, listen };
}
