// Local code changes a plan step makes to one file, the template placeholder fill, where a
// template's files go, and compiler diagnostics read from a check's output. All pure: a transform
// answers the new text and whether it changed anything.

import { trimWhiteSpace } from "../logic/text";
import type { CompilerDiagnostic } from "./types";

export type SourceLanguage = "typescript" | "javascript" | "python" | "json" | "text";

export interface AstTransformResult {
  content: string;
  applied: boolean;
}

const unchanged = (source: string): AstTransformResult => ({ content: source, applied: false });
const changed = (content: string): AstTransformResult => ({ content, applied: true });

export function detectSourceLanguage(path: string): SourceLanguage {
  const dot = path.lastIndexOf(".");
  const extension = (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
  if (extension === "ts" || extension === "tsx") return "typescript";
  if (extension === "js" || extension === "jsx") return "javascript";
  if (extension === "py") return "python";
  if (extension === "json") return "json";
  return "text";
}

const isScript = (language: SourceLanguage) => language === "typescript" || language === "javascript";

export function addImportLine(source: string, line: string, language: SourceLanguage): AstTransformResult {
  const text = trimWhiteSpace(line);
  if (text === "" || source.includes(text)) return unchanged(source);
  if (!isScript(language) && language !== "python") return changed(`${text}\n${source}`);
  const leaders = language === "python" ? ["import ", "from "] : ["import ", "export import"];
  const lines = source.split("\n");
  let last = -1;
  lines.forEach((current, index) => {
    if (leaders.some((leader) => current.startsWith(leader))) last = index;
  });
  lines.splice(last + 1, 0, text);
  return changed(lines.join("\n"));
}

// The name goes into the patterns as it stands (its pattern characters keep their meaning); it
// must stand as a whole identifier, so "main" never finds "domain".
const BEFORE_NAME = "(?<![A-Za-z0-9_$])";

function scriptHeader(source: string, name: string): RegExpExecArray | null {
  const headers = [
    `export\\s+(?:async\\s+)?function\\s+${name}\\s*\\([^)]*\\)\\s*\\{`,
    `(?:async\\s+)?function\\s+${name}\\s*\\([^)]*\\)\\s*\\{`,
    `${BEFORE_NAME}${name}\\s*=\\s*(?:async\\s*)?\\([^)]*\\)\\s*=>\\s*\\{`,
  ];
  for (const header of headers) {
    const found = new RegExp(header).exec(source);
    if (found) return found;
  }
  return null;
}

/** Throws the pattern error's text when the name makes a pattern invalid. */
export function replaceFunctionBody(source: string, target: string, body: string, language: SourceLanguage): AstTransformResult {
  const name = trimWhiteSpace(target.startsWith("function:") ? target.slice("function:".length) : target);
  const newBody = trimWhiteSpace(body);
  if (name === "" || newBody === "") return unchanged(source);
  if (isScript(language)) {
    const header = scriptHeader(source, name);
    if (!header) return unchanged(source);
    const headerEnd = header.index + header[0].length;
    const close = source.indexOf("\n}", headerEnd);
    // No closing line: nothing to replace, rather than a splice into whatever follows.
    if (close < 0) return unchanged(source);
    return changed(`${source.slice(0, headerEnd)}\n${newBody}\n${source.slice(close)}`);
  }
  if (language === "python") {
    const header = new RegExp(`def\\s+${name}\\s*\\([^)]*\\)\\s*:`).exec(source);
    if (!header) return unchanged(source);
    const headerEnd = header.index + header[0].length;
    const next = /\n(?=def |class |@)/.exec(source.slice(headerEnd));
    const bodyEnd = next ? headerEnd + next.index : source.length;
    const indented = newBody
      .split("\n")
      .map((line) => (trimWhiteSpace(line) === "" ? line : `    ${line}`))
      .join("\n");
    return changed(`${source.slice(0, headerEnd)}\n${indented}\n${source.slice(bodyEnd)}`);
  }
  return unchanged(source);
}

export function injectReturnWrapper(source: string, wrapper: string): AstTransformResult {
  const name = trimWhiteSpace(wrapper);
  const marker = "return (";
  const at = source.indexOf(marker);
  if (name === "" || at < 0) return unchanged(source);
  let rest = source.slice(at + marker.length + 1);
  const closing = rest.lastIndexOf(");\n}");
  if (closing >= 0) rest = `${rest.slice(0, closing)}\n    ));\n}${rest.slice(closing + 4)}`;
  return changed(`${source.slice(0, at + marker.length)}${name}(\n    ${rest}`);
}

function propertyValue(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    // Not JSON: a boolean word, a run of digits ("007"), else the text without its quotes.
  }
  if (text === "true" || text === "false") return text === "true";
  if (/^[0-9]+$/.test(text)) return Number(text);
  return text.replace(/^["']/, "").replace(/["']$/, "");
}

export function setJsonProperty(source: string, assignment: string): AstTransformResult {
  const equals = assignment.indexOf("=");
  const key = trimWhiteSpace(equals < 0 ? assignment : assignment.slice(0, equals));
  const valueText = equals < 0 ? "" : trimWhiteSpace(assignment.slice(equals + 1));
  let document: unknown;
  try {
    document = JSON.parse(source);
  } catch {
    return unchanged(source);
  }
  if (typeof document !== "object" || document === null) return unchanged(source);
  if (!Array.isArray(document)) {
    // An own property also for "__proto__"; an existing key keeps its place.
    Object.defineProperty(document, key, { value: propertyValue(valueText), enumerable: true, writable: true, configurable: true });
  }
  return changed(`${JSON.stringify(document, null, 2)}\n`);
}

export function insertBeforeAnchor(source: string, anchor: string, text: string): AstTransformResult {
  const at = source.indexOf(anchor);
  if (at < 0 || trimWhiteSpace(text) === "") return unchanged(source);
  const block = text.endsWith("\n") ? text : `${text}\n`;
  return changed(source.slice(0, at) + block + source.slice(at));
}

export interface AstOperationRequest {
  source: string;
  operation: string;
  targetNode?: string;
  codePayload?: string;
  filePath: string;
}

export function applyLocalAstOperation(request: AstOperationRequest): AstTransformResult {
  const { source, operation } = request;
  const target = request.targetNode ?? "";
  const code = request.codePayload ?? "";
  const language = detectSourceLanguage(request.filePath);
  switch (operation) {
    case "ADD_IMPORT":
      return addImportLine(source, code || target, language);
    case "REPLACE_BODY":
      return replaceFunctionBody(source, target, code, language);
    case "INJECT_WRAPPER":
      return injectReturnWrapper(source, code || target);
    case "APPEND_PROPERTY":
      return setJsonProperty(source, code || target);
    case "INSERT_BEFORE":
      return insertBeforeAnchor(source, target, code);
    default:
      return unchanged(source);
  }
}

/** The text form of a variable's value: texts as they are, other values as JSON. */
export const variableText = (value: unknown): string => (typeof value === "string" ? value : JSON.stringify(value) ?? "");

const PLACEHOLDER = /\{\{([A-Z0-9_]+)\}\}/g;

/** One pass: inserted values are not searched again; a placeholder without a value stays. */
export function fillTemplateVariables(text: string, variables: Record<string, unknown>): string {
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    const value = Object.hasOwn(variables, name) ? variables[name] : undefined;
    return value === undefined || value === null ? placeholder : variableText(value);
  });
}

export function resolveTemplateTarget(templateId: string, targetDir: string | undefined, fileName: string | undefined): string {
  const folder = (targetDir || "./").replaceAll("\\", "/").replace(/\/+$/, "");
  const name = fileName || `${templateId.replace(/[^A-Za-z0-9-]/g, "")}.html`;
  if (folder === "" || folder === "." || folder === "./") return name;
  return `${folder.startsWith("./") ? folder.slice(2) : folder}/${name}`;
}

const COMPILER_FORM = /^(.+\.(?:ts|tsx|js|jsx))\((\d+),\d+\):\s+error\s+TS\d+:\s+(.+)$/;
const LOCATION_FORM = /^(.+\.(?:ts|tsx|js|jsx)):(\d+):\d+:\s+(.+)$/;
const MAX_DIAGNOSTICS = 10;

/** A line still ending in CR matches neither form: "." stops at every line terminator. */
export function parseCompilerDiagnostics(text: string): CompilerDiagnostic[] {
  const diagnostics: CompilerDiagnostic[] = [];
  for (const line of text.split("\n")) {
    if (diagnostics.length === MAX_DIAGNOSTICS) break;
    const found = COMPILER_FORM.exec(line) ?? LOCATION_FORM.exec(line);
    if (found) diagnostics.push({ file: found[1], line: Number(found[2]), message: found[3] });
  }
  return diagnostics;
}
