// The one place where service and agent text becomes markup: GitHub-flavoured Markdown with line
// breaks, then sanitised. Over the sanitiser's default policy (no scripts, handlers or script links)
// styles, forms and form controls go too, so a report cannot restyle the window or post anything;
// only the check boxes of task lists stay, and they cannot be ticked.

import DOMPurify from "dompurify";
import { Marked } from "marked";
import { trimWhiteSpace } from "./logic/text";

const markdown = new Marked({ gfm: true, breaks: true, async: false });
const purifier = DOMPurify(window);

const policy = {
  FORBID_TAGS: ["style", "form", "button", "textarea", "select"],
  FORBID_ATTR: ["style"],
  // A control goes with what it holds (a button's words, a list's options); a form's text stays.
  ADD_FORBID_CONTENTS: ["button", "textarea", "select"],
  RETURN_DOM_FRAGMENT: true as const,
};

// The renderer's time grows with the square of its input under the window's script engine (a
// 64 KiB report took 1.2 s, 256 KiB 16 s, 1 MiB over four minutes; bench/report_window.mjs), so a
// long text is rendered in pieces of about this size, cut only where a new top-level block begins.
const PIECE_CHARS = 1024;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const CONTINUES = /^(\s|[-+*]\s|\d{1,9}[.)]\s|>)/;
const LINK_DEFINITION = /^ {0,3}\[(?:[^\]\\]|\\.)+\]:/;

/**
 * `source` cut at blank lines outside fenced code where the next line cannot continue the block
 * before it (no indent, list item or quote); every piece ends with the text's link definitions, so
 * a reference resolves wherever it stands.
 */
export function markdownPieces(source: string): string[] {
  const lines = source.split("\n");
  const definitions = lines.filter((line) => LINK_DEFINITION.test(line)).join("\n");
  const pieces: string[] = [];
  let piece: string[] = [];
  let size = 0;
  let fence: string | null = null;
  lines.forEach((line, index) => {
    const marker = FENCE.exec(line)?.[1];
    if (marker !== undefined) {
      if (fence === null) fence = marker;
      else if (marker[0] === fence[0] && marker.length >= fence.length) fence = null;
    }
    piece.push(line);
    size += line.length + 1;
    const next = lines[index + 1];
    if (size >= PIECE_CHARS && fence === null && line.trim() === "" && next !== undefined && next.trim() !== "" && !CONTINUES.test(next)) {
      pieces.push(piece.join("\n"));
      piece = [];
      size = 0;
    }
  });
  pieces.push(piece.join("\n"));
  return pieces.length === 1 || definitions === "" ? pieces : pieces.map((text) => `${text}\n\n${definitions}`);
}

/** Safe HTML for `text` rendered as Markdown; the empty text for none or blanks. */
export function renderMarkdown(text: string | null | undefined): string {
  const source = trimWhiteSpace(text ?? "");
  if (source === "") return "";
  const html = markdownPieces(source)
    .map((piece) => markdown.parse(piece) as string)
    .join("");
  const fragment = purifier.sanitize(html, policy);
  if (fragment === null) return "";
  // A task list's box is the one input kept, and it only shows its state.
  for (const input of fragment.querySelectorAll("input")) {
    if (input.type === "checkbox") input.setAttribute("disabled", "");
    else input.remove();
  }
  const holder = document.createElement("div");
  holder.append(fragment);
  return holder.innerHTML;
}

/** The targets a link click in rendered Markdown may hand to the system: web and mail links. */
export function externalLinkTarget(href: string | null, base: string): string | null {
  if (href === null) return null;
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" || url.protocol === "mailto:" ? url.href : null;
}
