// What the interface takes out of the main agent's terminal output before the text
// reaches the terminal widget. Four stages run in order on every chunk; each holds back
// only what could still turn out to be one of its markers once more output arrives.

import type { DeckEvent, V4RuntimeEvent } from "../types/agent";
import { isWhiteSpace, trimStartWhiteSpace, trimWhiteSpace } from "./text";

export const DECK_MARKER = "@corventis-deck:";
export const KIV_MARKER = "@corventis-kiv:";
const THINK_OPEN = "<think>";
const THINK_CLOSE = "</think>";
const THINK_HOLD_MAX = THINK_CLOSE.length - 1;

export interface FilterResult {
  visible: string;
  carry: string;
}

export interface ThinkState {
  inside: boolean;
  carry: string;
}

export interface MainAgentOutputChain {
  deckCarry: string;
  kivCarry: string;
  think: ThinkState;
  v4Carry: string;
}

export function createMainAgentOutputChain(): MainAgentOutputChain {
  return { deckCarry: "", kivCarry: "", think: { inside: false, carry: "" }, v4Carry: "" };
}

/** Complete lines (split at LF only; a CR stays part of its line) and the unfinished tail. */
function splitLines(carry: string, text: string): { lines: string[]; tail: string } {
  const lines = (carry + text).split("\n");
  const tail = lines.pop() ?? "";
  return { lines, tail };
}

function joinLines(lines: string[]): string {
  return lines.length === 0 ? "" : lines.join("\n") + "\n";
}

const LF = 0x0a;

/** Whether a line of `text` (split at LF) starts with `start` once its leading white space is
 * trimmed: only such a line can be taken out, so a stage that finds none keeps the text whole,
 * without splitting it into lines and joining them again. */
function someLineStartsWith(text: string, start: string): boolean {
  for (let at = text.indexOf(start); at !== -1; at = text.indexOf(start, at + 1)) {
    let lineStart = at;
    while (lineStart > 0 && text.charCodeAt(lineStart - 1) !== LF && isWhiteSpace(text.charCodeAt(lineStart - 1))) lineStart--;
    if (lineStart === 0 || text.charCodeAt(lineStart - 1) === LF) return true;
  }
  return false;
}

/** The tail is held back while its trimmed form could still become a marker line, or already is one. */
function releaseMarkerTail(visible: string, tail: string, marker: string): FilterResult {
  const trimmed = trimWhiteSpace(tail);
  const couldBeMarker = (trimmed !== "" && marker.startsWith(trimmed)) || trimmed.startsWith(marker);
  if (tail !== "" && !couldBeMarker) return { visible: visible + tail, carry: "" };
  return { visible, carry: tail };
}

/** A marker stage's result when no line of `text` is a marker line: every complete line as it
 * stands (what joinLines gives back when all are kept), the tail held as usual; null otherwise. */
function withoutMarkerLines(text: string, marker: string): FilterResult | null {
  if (someLineStartsWith(text, marker)) return null;
  const end = text.lastIndexOf("\n") + 1;
  return releaseMarkerTail(text.slice(0, end), text.slice(end), marker);
}

export function isDeckMarkerPrefix(text: string): boolean {
  return text !== "" && DECK_MARKER.startsWith(text);
}

export function isKivMarkerPrefix(text: string): boolean {
  return text !== "" && KIV_MARKER.startsWith(text);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/** Keeps the fields a deck event may carry, each only with its own type. */
function deckEventFields(value: unknown): DeckEvent {
  const event: DeckEvent = {};
  if (!isPlainObject(value)) return event;
  const text = (key: string) => (typeof value[key] === "string" ? (value[key] as string) : undefined);
  const number = (key: string) => (typeof value[key] === "number" ? (value[key] as number) : undefined);
  const fields: DeckEvent = {
    type: text("type"),
    index: number("index"),
    tool: text("tool"),
    success: typeof value.success === "boolean" ? value.success : undefined,
    markdown: text("markdown"),
    tools: number("tools"),
    iterations: number("iterations"),
    elapsed: typeof value.elapsed === "string" || typeof value.elapsed === "number" ? value.elapsed : undefined,
    title: text("title"),
    sections: Array.isArray(value.sections)
      ? value.sections.filter((entry): entry is string => typeof entry === "string")
      : undefined,
  };
  for (const [key, field] of Object.entries(fields)) {
    if (field !== undefined) (event as Record<string, unknown>)[key] = field;
  }
  return event;
}

/** A deck event, or null when the line is not one (it then stays visible). */
export function parseDeckLine(line: string): DeckEvent | null {
  const trimmed = trimWhiteSpace(line);
  if (!trimmed.startsWith(DECK_MARKER)) return null;
  const parsed = parseJson(trimmed.slice(DECK_MARKER.length));
  if (!parsed.ok) return null;
  const value = parsed.value;
  if (value === null || value === false || value === 0 || value === "") return null;
  // Any other value is consumed; one that is no object carries no fields and changes nothing.
  return deckEventFields(value);
}

export function filterDeckEvents(chunk: string, carry: string, onDeckEvent: (event: DeckEvent) => void): FilterResult {
  const untouched = withoutMarkerLines(carry + chunk, DECK_MARKER);
  if (untouched !== null) return untouched;
  const { lines, tail } = splitLines(carry, chunk);
  const kept: string[] = [];
  for (const line of lines) {
    const event = parseDeckLine(line);
    if (event === null) kept.push(line);
    else onDeckEvent(event);
  }
  return releaseMarkerTail(joinLines(kept), tail, DECK_MARKER);
}

/** Hides plan-summary lines (ours echoed back, or the CLI's own). */
export function stripKivMarkers(text: string, carry: string): FilterResult {
  const untouched = withoutMarkerLines(carry + text, KIV_MARKER);
  if (untouched !== null) return untouched;
  const { lines, tail } = splitLines(carry, text);
  const kept = lines.filter((line) => !trimWhiteSpace(line).startsWith(KIV_MARKER));
  return releaseMarkerTail(joinLines(kept), tail, KIV_MARKER);
}

/** Length of the longest end of `text` (from `from`, at most 7 characters) that could begin a tag. */
function partialTagLength(text: string, from: number): number {
  const longest = Math.min(THINK_HOLD_MAX, text.length - from);
  for (let length = longest; length > 0; length--) {
    const suffix = text.slice(text.length - length);
    if (THINK_OPEN.startsWith(suffix) || THINK_CLOSE.startsWith(suffix)) return length;
  }
  return 0;
}

/** Removes reasoning blocks, tags included; updates `state` in place. */
export function stripThinkBlocks(text: string, state: ThinkState): string {
  const all = state.carry + text;
  let position = 0;
  let visible = "";
  while (position < all.length) {
    if (state.inside) {
      const close = all.indexOf(THINK_CLOSE, position);
      if (close < 0) {
        state.carry = all.slice(all.length - partialTagLength(all, position));
        return visible;
      }
      position = close + THINK_CLOSE.length;
      state.inside = false;
    } else {
      const open = all.indexOf(THINK_OPEN, position);
      if (open < 0) {
        const held = partialTagLength(all, position);
        visible += all.slice(position, all.length - held);
        state.carry = all.slice(all.length - held);
        return visible;
      }
      visible += all.slice(position, open);
      position = open + THINK_OPEN.length;
      state.inside = true;
    }
  }
  state.carry = "";
  return visible;
}

const V4_EVENT_NAMES: ReadonlySet<string> = new Set([
  "v4_runtime_start",
  "provider_switched",
  "sub_agent_spawn",
  "sub_agent_output",
  "sandbox_stdout",
  "sandbox_stderr",
  "sub_agent_finish",
  "sub_agent_error",
  "sub_agent_cancelled",
  "sub_agent_timeout",
]);

/** A V4 runtime event, or null when the line is not one (it then stays visible). */
export function parseV4RuntimeLine(line: string): V4RuntimeEvent | null {
  const trimmed = trimWhiteSpace(line);
  if (!trimmed.startsWith("{")) return null;
  const parsed = parseJson(trimmed);
  if (!parsed.ok || !isPlainObject(parsed.value)) return null;
  const value = parsed.value;
  if (typeof value.event !== "string" || !V4_EVENT_NAMES.has(value.event)) return null;
  const event: V4RuntimeEvent = {
    event: value.event,
    payload: isPlainObject(value.payload) ? value.payload : {},
  };
  if (typeof value.agent_id === "string") event.agent_id = value.agent_id;
  if (typeof value.task === "string") event.task = value.task;
  if (typeof value.ts === "number") event.ts = value.ts;
  return event;
}

export interface V4FilterResult extends FilterResult {
  events: V4RuntimeEvent[];
}

export function extractV4RuntimeEvents(text: string, carry: string): V4FilterResult {
  // No line opens with a brace: no event, and no unfinished line to hold.
  if (!someLineStartsWith(carry + text, "{")) return { visible: carry + text, carry: "", events: [] };
  const { lines, tail } = splitLines(carry, text);
  const kept: string[] = [];
  const events: V4RuntimeEvent[] = [];
  for (const line of lines) {
    const event = parseV4RuntimeLine(line);
    if (event === null) kept.push(line);
    else events.push(event);
  }
  const visible = joinLines(kept);
  // Any unfinished line that opens with a brace may still become an event: hold it until its LF.
  if (tail !== "" && !trimStartWhiteSpace(tail).startsWith("{")) {
    return { visible: visible + tail, carry: "", events };
  }
  return { visible, carry: tail, events };
}

/**
 * Runs one output chunk through the four stages, updating the session's chain.
 * Deck events reach their handler while stage 1 runs, V4 events after stage 4, so
 * a chunk's deck events always come before its V4 events, and both before its text.
 */
export function filterMainAgentOutput(
  chunk: string,
  chain: MainAgentOutputChain,
  onDeckEvent: (event: DeckEvent) => void,
  onV4Event: (event: V4RuntimeEvent) => void,
): string {
  const deck = filterDeckEvents(chunk, chain.deckCarry, onDeckEvent);
  chain.deckCarry = deck.carry;
  const kiv = stripKivMarkers(deck.visible, chain.kivCarry);
  chain.kivCarry = kiv.carry;
  const thought = stripThinkBlocks(kiv.visible, chain.think);
  const v4 = extractV4RuntimeEvents(thought, chain.v4Carry);
  chain.v4Carry = v4.carry;
  for (const event of v4.events) onV4Event(event);
  return v4.visible;
}
