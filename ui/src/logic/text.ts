// Text rules shared by the interface: Unicode white space (not JavaScript's own set,
// which trims U+FEFF and keeps U+0085), the text of a rejected command, and how much of an
// outside value an error text quotes.

export function isWhiteSpace(code: number): boolean {
  return (
    (code >= 0x09 && code <= 0x0d) ||
    code === 0x20 ||
    code === 0x85 ||
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000
  );
}

function leadingWhiteSpaceEnd(text: string): number {
  let start = 0;
  while (start < text.length && isWhiteSpace(text.charCodeAt(start))) start++;
  return start;
}

export function trimWhiteSpace(text: string): string {
  const start = leadingWhiteSpaceEnd(text);
  let end = text.length;
  while (end > start && isWhiteSpace(text.charCodeAt(end - 1))) end--;
  return text.slice(start, end);
}

export function trimStartWhiteSpace(text: string): string {
  return text.slice(leadingWhiteSpaceEnd(text));
}

/** What the user is shown for a rejection: an error object's message, else the value as text. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "object" && reason !== null && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/** How many characters of an outside value (a path, a name) an error text quotes. */
export const QUOTED_VALUE_LIMIT = 200;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** `value` when it has at most QUOTED_VALUE_LIMIT characters, else its first ones and "…"; never splits a character. */
export function shortenedForMessage(value: string): string {
  if (value.length <= QUOTED_VALUE_LIMIT) return value;
  let characters = 0;
  for (let at = 0; at < value.length; at++) {
    const code = value.charCodeAt(at);
    if (code >= 0xdc00 && code <= 0xdfff && at > 0 && isHighSurrogate(value.charCodeAt(at - 1))) continue;
    if (characters++ === QUOTED_VALUE_LIMIT) return `${value.slice(0, at)}\u2026`;
  }
  return value;
}
