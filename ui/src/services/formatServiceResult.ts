// Turns a service reply into the Markdown the tools panel shows. Service HTML is never rendered:
// only its length is named.

const JSON_LIMIT = 12_000;
const FENCE = "```";

type Fields = Record<string, unknown>;

const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null;
const isText = (value: unknown): value is string => typeof value === "string";
const isNumber = (value: unknown): value is number => typeof value === "number";
const nonEmptyText = (value: unknown): value is string => isText(value) && value !== "";

/** Halves round upward, as Math.round does. */
const rounded = (value: number) => Math.round(value);

const fencedJson = (value: unknown) =>
  `${FENCE}json\n${(JSON.stringify(value, null, 2) ?? "null").slice(0, JSON_LIMIT)}\n${FENCE}`;

export function formatServiceResult(reply: unknown): string {
  const lines: string[] = [];
  if (isObject(reply)) {
    const { status, task_id, module, route, template, confidence, summary, result, output, markdown, html } = reply;
    if (isText(status)) lines.push(`Status: ${status}`);
    if (isText(task_id)) lines.push(`Task: ${task_id}`);
    if (isText(module)) lines.push(`Module: ${module}`);
    if (isObject(route)) {
      if (isText(route.module)) lines.push(`Route module: ${route.module}`);
      if (isText(route.action)) lines.push(`Action: ${route.action}`);
    } else if (isText(route)) {
      lines.push(`Route: ${route}`);
    }
    if (isObject(template)) {
      if (isText(template.name)) lines.push(`Template: ${template.name}`);
      if (isText(template.category)) lines.push(`Category: ${template.category}`);
    } else if (isText(template)) {
      lines.push(`Template: ${template}`);
    }
    if (isNumber(confidence)) lines.push(`Confidence: ${rounded(confidence * 100)}%`);
    const time = isNumber(reply.time_ms) ? reply.time_ms : reply.processing_time;
    if (isNumber(time)) lines.push(`Time: ${rounded(time)}ms`);
    if (nonEmptyText(summary)) lines.push("", summary);
    if (nonEmptyText(result)) lines.push("", result);
    if (isObject(result)) lines.push("", fencedJson(isObject(result.result) ? result.result : result));
    if (nonEmptyText(output)) lines.push("", output);
    if (nonEmptyText(markdown)) lines.push("", markdown);
    if (nonEmptyText(html)) lines.push("", `[HTML output ${html.length} chars — open in browser from project if saved]`);
  }
  return lines.length === 0 ? fencedJson(reply) : lines.join("\n");
}
