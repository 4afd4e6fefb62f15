// How a message is typed into the main agent's terminal. The agent CLI reads these
// exact bytes: a multi-line message goes inside a {{{ … }}} block, every line ended by
// CR LF on every platform.

const CRLF = "\r\n";

export function frameMainAgentInput(text: string): string {
  if (!text.includes("\n")) return text + CRLF;
  return "{{{" + CRLF + text.replaceAll("\n", CRLF) + CRLF + "}}}" + CRLF;
}
