// The local planning rules: what kind of change a request asks for, which files and symbols it
// names, the plan built from that, the architect request sent to the code-analysis service, the
// check of a plan text, and the one-line summary the main agent sees. Nothing here touches a file.

import { extractTemplateVariables, matchLocalTemplate, DEFAULT_TEMPLATE_ID } from "../catalog/templateCatalog";
import { trimWhiteSpace } from "../logic/text";
import { isJsonObject, type JsonObject, type KivExecutionPayload, type KivInstruction, type KivPlanRequest, type KivRunResult, type ProjectMetadata } from "./types";

export type WorkspaceType = "GREENFIELD" | "BROWNFIELD";

const BROWNFIELD_WORDS = /\b(fix|repair|bug|error|broken|legacy|refactor|hook|middleware|existing|my app|express|next\.js|vite)\b/i;

export function classifyWorkspace(request: string, isExistingProject: boolean): WorkspaceType {
  return isExistingProject || BROWNFIELD_WORDS.test(request) ? "BROWNFIELD" : "GREENFIELD";
}

export function detectFramework(request: string, scan?: ProjectMetadata): string {
  if (scan && typeof scan.framework === "string" && scan.framework !== "") return scan.framework;
  const lower = request.toLowerCase();
  if (lower.includes("next.js") || lower.includes("nextjs")) return "Next.js";
  if (lower.includes("express")) return "Express";
  if (lower.includes("vite")) return "Vite";
  if (lower.includes("react")) return "React";
  return "Unknown";
}

// Starts at a "." or "/" and has no closing boundary: "src/app.tsx" gives "/app.tsx" and
// "./package.json" gives "./package.js". Plans and their readers rely on this form.
const SCRIPT_PATH = /[./][\w./-]+\.(?:tsx?|jsx?|py|go|rs)/g;
const MAX_TARGET_FILES = 8;

export function findTargetFiles(request: string, scan?: ProjectMetadata): string[] {
  const named = [...new Set(request.match(SCRIPT_PATH) ?? [])];
  if (named.length > 0) return named.slice(0, MAX_TARGET_FILES);
  if (!scan) return [];
  const fields = scan as unknown as JsonObject;
  const listed = "target_files" in fields ? fields.target_files : fields.files_matched;
  return Array.isArray(listed) ? listed.slice(0, MAX_TARGET_FILES).map((path) => String(path)) : [];
}

const ANCHOR_SYMBOL = /\b(use[A-Z]\w+|handle[A-Z]\w+|auth\w*)\b/;
const ANCHOR_SCRIPT = /[\w./-]+\.(tsx?|jsx?)/;

export function findAnchorHint(request: string): string | undefined {
  return ANCHOR_SYMBOL.exec(request)?.[1] ?? ANCHOR_SCRIPT.exec(request)?.[0];
}

export type AstOperation = "ADD_IMPORT" | "REPLACE_BODY" | "INJECT_WRAPPER" | "APPEND_PROPERTY" | "INSERT_BEFORE";

export function pickAstOperation(request: string): AstOperation {
  const lower = request.toLowerCase();
  const has = (...words: string[]) => words.some((word) => lower.includes(word));
  if (has("import")) return "ADD_IMPORT";
  if (has("wrap", "hoc", "provider")) return "INJECT_WRAPPER";
  if (has("config", "package.json", "tailwind")) return "APPEND_PROPERTY";
  if (has("before", "insert")) return "INSERT_BEFORE";
  return "REPLACE_BODY";
}

export function summarizeMetadata(scan?: ProjectMetadata): string | undefined {
  if (!scan) return undefined;
  const fields = scan as unknown as JsonObject;
  const parts: string[] = [];
  if (typeof fields.symbols_extracted === "number") parts.push(`AST symbols: ${fields.symbols_extracted}`);
  if (isJsonObject(fields.dependency_graph)) {
    const count = fields.dependency_graph.file_count;
    parts.push(typeof count === "number" ? `deps: ${count} files` : "dependency graph attached");
  }
  if (typeof fields.framework === "string") parts.push(`framework: ${fields.framework}`);
  return parts.length > 0 ? parts.join(" · ") : undefined;
}

const instruction = (sequence: number, engine: string, command: string, payload: JsonObject): KivInstruction => ({
  sequence,
  engine,
  command,
  payload,
});

const TEMPLATE_STEP = ["CLI_TEMPLATE", "EXECUTE_TEMPLATE_INJECTION"] as const;
const AST_STEP = ["AST_TRANSFORMER", "EXECUTE_AST_MUTATION"] as const;
const CHECK_STEP = ["STABILIZATION", "RUN_STABILIZATION_CHECK"] as const;

/** TITLE and COMPANY_NAME first, then every other extracted variable in extraction order. */
function templateVariablesOf(extracted: Map<string, string>): Record<string, string> {
  const variables: Record<string, string> = {
    TITLE: extracted.get("TITLE") ?? extracted.get("COMPANY_NAME") ?? "Corventis Project",
    COMPANY_NAME: extracted.get("COMPANY_NAME") ?? "Corventis",
  };
  for (const [name, value] of extracted) {
    if (name !== "TITLE" && name !== "COMPANY_NAME") variables[name] = value;
  }
  return variables;
}

export function buildLocalPlan(request: KivPlanRequest): KivExecutionPayload {
  const { userPrompt: prompt, astMetadata: scan, templateMatch } = request;
  const workspaceType = classifyWorkspace(prompt, request.isExistingProject);
  const targets = findTargetFiles(prompt, scan);
  const anchor = findAnchorHint(prompt);
  const extracted = extractTemplateVariables(prompt);

  let instructions: KivInstruction[];
  if (workspaceType === "GREENFIELD") {
    const templateId = templateMatch?.id ?? matchLocalTemplate(prompt) ?? DEFAULT_TEMPLATE_ID;
    instructions = [
      instruction(1, ...TEMPLATE_STEP, {
        template_id: templateId,
        target_dir: "./",
        variables: templateVariablesOf(extracted),
        code_payload: prompt.slice(0, 500),
      }),
      instruction(2, ...CHECK_STEP, { file_path: "package.json" }),
    ];
  } else {
    instructions = [
      instruction(1, ...AST_STEP, {
        query: anchor ?? prompt.slice(0, 200),
        file_path: targets[0] ?? "",
        operation: pickAstOperation(prompt),
        target_node: anchor ?? "entry_export",
        code_payload: prompt.slice(0, 800),
      }),
    ];
    if (targets.length >= 2) {
      instructions.push(instruction(2, ...AST_STEP, { file_path: targets[1], operation: "ADD_IMPORT", target_node: "module_imports", code_payload: "" }));
    }
    instructions.push(instruction(instructions.length + 1, ...CHECK_STEP, { file_path: targets[0] ?? "package.json" }));
  }

  const analysis: JsonObject = { detected_framework: detectFramework(prompt, scan), target_files: targets };
  if (anchor !== undefined) analysis.anchor_hint = anchor;
  if (templateMatch) analysis.template_match = templateMatch.id;
  const summary = summarizeMetadata(scan);
  if (summary !== undefined) analysis.metadata_summary = summary;
  const graph = scan ? (scan as unknown as JsonObject).dependency_graph : undefined;
  if (isJsonObject(graph)) analysis.dependency_graph = graph;
  return { workspace_type: workspaceType, analysis, instructions };
}

export const architectSystemPrompt = [
  "# ROLE: CORVENTIS KIV CORE ORCHESTRATOR",
  "",
  "## 1. ABSOLUTE INPUT PARSING BOUNDARY",
  "Categorize the workspace:",
  "- IS_GREENFIELD: new feature/project matching template database",
  "- IS_BROWNFIELD: modifying/fixing existing repository",
  "",
  "## 2. METADATA-DRIVEN ANALYSIS",
  "Use ONLY the metadata tree provided. Never invent file paths.",
  "",
  "## 3. STRUCTURAL OUTPUT SPECIFICATION",
  "Output MUST be a single parsable JSON KivExecutionPayload object only.",
  "No markdown. No prose outside JSON.",
  "",
  "Schema:",
  "{",
  '  "workspace_type": "GREENFIELD | BROWNFIELD",',
  '  "analysis": {',
  '    "detected_framework": "string",',
  '    "target_files": ["path"]',
  "  },",
  '  "instructions": [',
  "    {",
  '      "sequence": 1,',
  '      "engine": "CLI_TEMPLATE | AST_TRANSFORMER | STABILIZATION",',
  '      "command": "EXECUTE_TEMPLATE_INJECTION | EXECUTE_AST_MUTATION | RUN_STABILIZATION_CHECK",',
  '      "payload": {',
  '        "template_id": "string_or_null",',
  '        "file_path": "string",',
  '        "operation": "ADD_IMPORT | REPLACE_BODY | INJECT_WRAPPER | APPEND_PROPERTY | INSERT_BEFORE",',
  '        "target_node": "string",',
  '        "variables": {},',
  '        "code_payload": "string"',
  "      }",
  "    }",
  "  ]",
  "}",
].join("\n");

const METADATA_LIMIT = 4_000;

export function architectRequestText(request: KivPlanRequest, localPlan: KivExecutionPayload): string {
  return [
    architectSystemPrompt,
    `USER PROMPT:\n${request.userPrompt}`,
    `IS_EXISTING_PROJECT: ${request.isExistingProject ? "true" : "false"}`,
    `TEMPLATE_MATCH: ${request.templateMatch?.id ?? "none"}`,
    `AST_METADATA_TREE:\n${(request.astMetadata ? formatPayloadJson(request.astMetadata) : "{}").slice(0, METADATA_LIMIT)}`,
    `FALLBACK_PAYLOAD (use as base, refine only):\n${JSON.stringify(localPlan)}`,
  ].join("\n\n");
}

/** The text a service reply carries: its `result` or `output` text, else JSON of what it holds. */
export function replyText(reply: unknown): string {
  const fields = isJsonObject(reply) ? reply : {};
  if (typeof fields.result === "string") return fields.result;
  if (typeof fields.output === "string") return fields.output;
  const result = fields.result;
  return JSON.stringify(result === undefined || result === null ? reply : result) ?? "";
}

/** From the first "{" to the last "}", when `required` keys stand in that order inside. */
export function payloadStretch(text: string, required: string[]): string | undefined {
  const start = text.indexOf("{");
  const end = text.lastIndexOf("}");
  if (start < 0 || end <= start) return undefined;
  const stretch = text.slice(start, end + 1);
  let from = 0;
  for (const key of required) {
    const at = stretch.indexOf(`"${key}"`, from);
    if (at < 0) return undefined;
    from = at + key.length + 2;
  }
  return stretch;
}

const OPENING_FENCE = /^```json\s*/i;
const CLOSING_FENCE = /```\s*$/;

/** A plan text as the executor takes it: an object with a `workspace_type` and an instruction list. */
export function parseKivPayload(text: string): KivExecutionPayload | undefined {
  const unfenced = trimWhiteSpace(text).replace(OPENING_FENCE, "").replace(CLOSING_FENCE, "");
  let value: unknown;
  try {
    value = JSON.parse(unfenced);
  } catch {
    return undefined;
  }
  if (!isJsonObject(value)) return undefined;
  const type = value.workspace_type;
  if (type === undefined || type === null || type === false || type === 0 || type === "") return undefined;
  if (!Array.isArray(value.instructions)) return undefined;
  return value as KivExecutionPayload;
}

/** Two-space indentation, keys in their stored order, no final line feed. */
export const formatPayloadJson = (value: unknown): string => JSON.stringify(value, null, 2);

const AUTO_ROUTE_MIN_LENGTH = 12;
export const KIV_MARKER = "@corventis-kiv:";
const AUTO_ROUTE_PATTERN =
  /\b(template|landing|auth|login|signup|dashboard|api docs|stripe|checkout|billing|fix|repair|bug|error|refactor|hook|middleware|express|next\.js|vite|build|create|scaffold|inject)\b/i;

/** Whether the comfort prompt bar plans a prompt before sending it. */
export function shouldAutoRoute(text: string): boolean {
  const trimmed = trimWhiteSpace(text);
  if (trimmed.length < AUTO_ROUTE_MIN_LENGTH || trimmed.startsWith(KIV_MARKER)) return false;
  return AUTO_ROUTE_PATTERN.test(trimmed) || matchLocalTemplate(trimmed) !== undefined;
}

export function planSummary(payload: KivExecutionPayload): string {
  return `Plan ready: ${String(payload.workspace_type)} · ${payload.instructions.length} instruction(s). No files changed.`;
}

/** The plan's one line for the main agent; the analysis goes in whole. */
export function kivMarkerLine(result: Pick<KivRunResult, "payload" | "executed">): string {
  const { payload } = result;
  const line: JsonObject = { workspace_type: payload.workspace_type };
  if (payload.analysis !== undefined) line.analysis = payload.analysis;
  line.instruction_count = payload.instructions.length;
  line.executed = result.executed;
  return KIV_MARKER + JSON.stringify(line);
}
