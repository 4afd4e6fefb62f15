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

/** Safe HTML for `text` rendered as Markdown; the empty text for none or blanks. */
export function renderMarkdown(text: string | null | undefined): string {
  const source = trimWhiteSpace(text ?? "");
  if (source === "") return "";
  const fragment = purifier.sanitize(markdown.parse(source) as string, policy);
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
