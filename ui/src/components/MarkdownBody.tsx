import type { MouseEvent } from "react";
import { openExternal } from "../bridge";
import { externalLinkTarget } from "../markdown";

interface MarkdownBodyProps {
  /** Markup from `renderMarkdown`, which has sanitised it. */
  html: string;
  className: string;
}

/**
 * Rendered Markdown. A link never navigates the window: web and mail links go to the system's
 * opener, anything else does nothing.
 */
export function MarkdownBody({ html, className }: MarkdownBodyProps) {
  const followLink = (event: MouseEvent<HTMLDivElement>) => {
    const link = (event.target as Element).closest("a");
    if (link === null) return;
    event.preventDefault();
    const target = externalLinkTarget(link.getAttribute("href"), document.baseURI);
    if (target !== null) openExternal(target);
  };
  return <div className={`${className} markdown-body`} onClick={followLink} dangerouslySetInnerHTML={{ __html: html }} />;
}
