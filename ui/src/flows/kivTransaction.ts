// Applies an approved plan to the project as one transaction: steps in sequence order, each
// file's prior state recorded before the run first writes it, and every recorded file restored,
// newest first, when any step failed. Also the repair request after a failed check.

import {
  deleteWorkspaceFile,
  readWorkspaceFile,
  runWorkspaceStabilizeSandboxCmd,
  writeWorkspaceFile,
} from "../bridge";
import { DEFAULT_TEMPLATE_ID } from "../catalog/templateCatalog";
import { isAbsoluteFolder, isSafePlanEntry, namesNoFile, normalizeRelativePath } from "../kiv/paths";
import { payloadStretch } from "../kiv/planRules";
import { applyLocalAstOperation, fillTemplateVariables, parseCompilerDiagnostics, resolveTemplateTarget, variableText } from "../kiv/transforms";
import { isJsonObject, type JsonObject, type KivExecutionPayload, type KivRunContext, type KivStepResult } from "../kiv/types";
import { errorText, shortenedForMessage } from "../logic/text";
import type { WriteWorkspaceFileResult } from "../types/records";
import { matchTemplate, scaffoldTemplate, veltraneProcess } from "./serviceClients";

const ABSENT = Symbol("absent");
type PriorState = string | typeof ABSENT;

const STUB = "<!DOCTYPE html><html><head><title>{{TITLE}}</title></head><body><!-- KIV scaffold stub: {entry} --></body></html>";
const MAX_PLAN_ENTRIES = 6;

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

class Transaction {
  private snapshots = new Map<string, PriorState>();
  readonly results: KivStepResult[] = [];

  constructor(
    private readonly plan: KivExecutionPayload,
    private readonly context: KivRunContext,
  ) {}

  /** The file as it is now; only "File not found" means there is none. */
  private async currentState(path: string): Promise<PriorState> {
    try {
      return await readWorkspaceFile(this.context.workspaceRoot, path);
    } catch (reason) {
      if (errorText(reason).startsWith("File not found: ")) return ABSENT;
      throw new Error(errorText(reason));
    }
  }

  /** Every write of the run: the prior state is recorded once, before the first write. */
  private async recordAndWrite(path: string, content: string, mergeMode: string, current?: PriorState): Promise<WriteWorkspaceFileResult> {
    if (!this.snapshots.has(path)) this.snapshots.set(path, current ?? (await this.currentState(path)));
    return writeWorkspaceFile({ workspaceRoot: this.context.workspaceRoot, relativePath: path, content, mergeMode });
  }

  private add(layer: KivStepResult["layer"], success: boolean, fields: Partial<KivStepResult> = {}): void {
    this.results.push({ payload: this.plan, layer, success, ...fields });
  }

  async run(instruction: JsonObject): Promise<void> {
    const { engine, command, payload } = instruction;
    try {
      if (engine === "CLI_TEMPLATE" && command === "EXECUTE_TEMPLATE_INJECTION") await this.templateStep(stepPayload(payload));
      else if (engine === "AST_TRANSFORMER") await this.codeStep(stepPayload(payload));
      else if (engine === "STABILIZATION") await this.checkStep();
      else throw new Error(`Unknown instruction: ${shortenedForMessage(String(engine))}/${shortenedForMessage(String(command))}`);
    } catch (reason) {
      this.add("execution", false, { error: errorText(reason) });
    }
  }

  private async templateStep(payload: JsonObject): Promise<void> {
    const templateId = text(payload.template_id) ?? DEFAULT_TEMPLATE_ID;
    const variables = isJsonObject(payload.variables) ? payload.variables : {};
    const targetDir = typeof payload.target_dir === "string" ? payload.target_dir : undefined;
    if (targetDir !== undefined && isAbsoluteFolder(targetDir)) {
      throw new Error(`Template target folder must be a folder inside the project, not an absolute path: ${shortenedForMessage(targetDir)}`);
    }
    const assignments = Object.entries(variables)
      .map(([name, value]) => `${name}=${variableText(value)}`)
      .join(" ");
    const vision = [this.context.userPrompt, `template:${templateId}`, assignments].filter((line) => line !== "").join("\n");
    const { templateUrl, token } = this.context;
    const [matched, scaffolded] = await Promise.allSettled([matchTemplate(templateUrl, token, vision), scaffoldTemplate(templateUrl, token, vision)]);
    if (matched.status === "rejected") throw matched.reason;
    const match = matched.value;
    const scaffold = scaffolded.status === "fulfilled" ? scaffolded.value : undefined;
    const reply = isJsonObject(match) ? match : {};

    const lines: string[] = [];
    const html = text(reply.html);
    if (html !== undefined) {
      const content = fillTemplateVariables(html, variables);
      const listed = isJsonObject(scaffold) && isJsonObject(scaffold.scaffold) ? scaffold.scaffold.file_plan : undefined;
      const plan: unknown[] = Array.isArray(listed) && listed.length > 0 ? listed : ["index.html"];
      const unsafe = plan.find((entry) => !isSafePlanEntry(entry));
      if (unsafe !== undefined) throw new Error(`Template file plan names an unsafe file: ${shortenedForMessage(variableText(unsafe))}`);
      const entries = plan as string[];

      const main = normalizeRelativePath(resolveTemplateTarget(templateId, targetDir, entries[0] || "index.html"));
      const current = await this.currentState(main);
      const mode = main.endsWith("index.html") && current !== ABSENT ? "merge_html_body" : "overwrite";
      const written = await this.recordAndWrite(main, content, mode, current);
      lines.push(`${written.merged ? "Merged" : "Wrote"} ${main}`);

      for (const entry of entries.slice(1, MAX_PLAN_ENTRIES)) {
        const target = normalizeRelativePath(resolveTemplateTarget(templateId, targetDir, entry));
        const state = await this.currentState(target);
        if (state !== ABSENT) continue;
        await this.recordAndWrite(target, fillTemplateVariables(STUB.replace("{entry}", () => entry), variables), "overwrite", state);
        lines.push(`Scaffold stub ${target}`);
      }
    }
    const output = lines.length > 0 ? lines.join("\n") : typeof reply.message === "string" ? reply.message : undefined;
    const raw: JsonObject = { match };
    if (scaffolded.status === "fulfilled") raw.scaffold = scaffold;
    this.add("execution", Boolean(reply.success), { ...(output !== undefined && { output }), raw });
  }

  private async codeStep(payload: JsonObject): Promise<void> {
    const given = typeof payload.file_path === "string" ? payload.file_path : "";
    if (namesNoFile(given)) throw new Error("AST mutation requires file_path");
    const path = normalizeRelativePath(given);
    const operation = text(payload.operation) ?? "REPLACE_BODY";
    const source = await readWorkspaceFile(this.context.workspaceRoot, path);
    const transformed = applyLocalAstOperation({
      source,
      operation,
      targetNode: typeof payload.target_node === "string" ? payload.target_node : undefined,
      codePayload: text(payload.code_payload) ?? (typeof payload.query === "string" ? payload.query : undefined),
      filePath: path,
    });
    if (!transformed.applied) throw new Error(`Local AST ${shortenedForMessage(operation)} made no changes in ${shortenedForMessage(path)}`);
    await this.recordAndWrite(path, transformed.content, "overwrite", source);
    this.add("execution", true, { output: `Local AST ${operation} applied to ${path}` });
  }

  private async checkStep(): Promise<void> {
    const answer = await runWorkspaceStabilizeSandboxCmd(this.context.workspaceRoot);
    const checkOutput = typeof answer.output === "string" ? answer.output : "";
    const diagnostics = parseCompilerDiagnostics(checkOutput);
    const listed = diagnostics.map((found) => `${found.file}:${found.line} ${found.message}`).join("\n");
    const output = diagnostics.length > 0 ? `${checkOutput}\n\n--- Parsed diagnostics ---\n${listed}` : checkOutput;
    const success = answer.success === true;
    this.add("stabilization", success, { output, ...(!success && { error: checkOutput }), raw: { diagnostics } });
  }

  /** Restores every recorded file, newest first, when any step failed. */
  async rollBackIfFailed(): Promise<void> {
    if (!this.results.some((result) => !result.success) || this.snapshots.size === 0) return;
    const { workspaceRoot } = this.context;
    const failures: string[] = [];
    for (const [path, prior] of [...this.snapshots].reverse()) {
      try {
        if (prior === ABSENT) await deleteWorkspaceFile(workspaceRoot, path);
        else await writeWorkspaceFile({ workspaceRoot, relativePath: path, content: prior, mergeMode: "overwrite" });
      } catch (reason) {
        failures.push(`${shortenedForMessage(path)}: ${errorText(reason)}`);
      }
    }
    const restored = failures.length === 0;
    this.add("execution", restored, {
      ...(restored ? { output: `Transaction rolled back ${this.snapshots.size} changed file(s).` } : { error: `Rollback incomplete:\n${failures.join("\n")}` }),
      raw: { rolledBack: restored, changedFiles: [...this.snapshots.keys()] },
    });
  }
}

function stepPayload(payload: unknown): JsonObject {
  if (!isJsonObject(payload)) throw new Error("Instruction payload must be an object");
  return payload;
}

const sequenceOf = (instruction: JsonObject) => (typeof instruction.sequence === "number" ? instruction.sequence : Infinity);

/** One result per instruction in run order, then one rollback entry when a rollback ran. */
export async function runKivTransaction(plan: KivExecutionPayload, context: KivRunContext): Promise<KivStepResult[]> {
  const { instructions } = plan;
  if (!Array.isArray(instructions) || !instructions.every(isJsonObject)) {
    throw new Error("The execution plan's instructions must be a list of objects.");
  }
  const ordered = [...instructions].sort((a, b) => sequenceOf(a) - sequenceOf(b) || 0);
  const transaction = new Transaction(plan, context);
  for (const instruction of ordered) await transaction.run(instruction);
  await transaction.rollBackIfFailed();
  return transaction.results;
}

const EXCERPT_LIMIT = 2_000;

/** A repaired plan from the code-analysis service after a failed check, or nothing; never fails. */
export async function compilerErrorReflex(
  plan: KivExecutionPayload,
  checkError: string,
  context: KivRunContext,
): Promise<KivExecutionPayload | undefined> {
  if (!context.token) return undefined;
  const instructions = Array.isArray(plan.instructions) ? plan.instructions : [];
  const failed = instructions.find((entry) => isJsonObject(entry) && entry.engine === "AST_TRANSFORMER");
  const request = [
    "COMPILER ERROR REFLEX — output ONLY valid JSON KivExecutionPayload.",
    "Fix the failed AST instruction properties only.",
    `Diagnostics: ${JSON.stringify(parseCompilerDiagnostics(checkError))}`,
    `Failed instruction: ${failed === undefined ? "undefined" : JSON.stringify(failed)}`,
    `Error excerpt:\n${checkError.slice(0, EXCERPT_LIMIT)}`,
    `Current payload:\n${JSON.stringify(plan)}`,
  ].join("\n\n");
  try {
    const reply = await veltraneProcess(context.veltraneUrl, context.token, request, context.workspaceRoot);
    const fields = isJsonObject(reply) ? reply : {};
    const replyText =
      typeof fields.result === "string" ? fields.result : JSON.stringify(fields.result !== undefined ? fields.result : reply) ?? "";
    const stretch = payloadStretch(replyText, ["workspace_type"]);
    return stretch === undefined ? undefined : (JSON.parse(stretch) as KivExecutionPayload);
  } catch {
    return undefined;
  }
}
