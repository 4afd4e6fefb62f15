// The KIV plan as it travels between planner, tab and executor, and the records of one run.

export type JsonObject = Record<string, unknown>;

export interface KivInstruction {
  sequence: number;
  engine: string;
  command: string;
  payload: JsonObject;
}

/** Built here with keys in this order; a plan from the service or the user may carry more. */
export interface KivExecutionPayload {
  workspace_type: unknown;
  analysis?: unknown;
  instructions: unknown[];
  [key: string]: unknown;
}

export interface TemplateMatch {
  id: string;
  category: string;
  confidence: number;
}

export interface ProjectMetadata {
  framework: string;
  target_files: string[];
  files_matched: string[];
  symbols_extracted: number;
  dependency_graph: { file_count: number; imports: Record<string, string[]>; entrypoints: string[] };
}

export interface KivPlanRequest {
  userPrompt: string;
  workspaceRoot: string;
  isExistingProject: boolean;
  astMetadata?: ProjectMetadata;
  templateMatch?: TemplateMatch;
}

export interface KivRunContext {
  veltraneUrl: string;
  templateUrl: string;
  token: string | null;
  workspaceRoot: string;
  userPrompt: string;
}

export interface KivPlanResult {
  payload: KivExecutionPayload;
  payloadJson: string;
}

export interface CompilerDiagnostic {
  file: string;
  line: number;
  message: string;
}

export interface KivStepResult {
  payload: KivExecutionPayload;
  layer: "execution" | "stabilization";
  success: boolean;
  output?: string;
  error?: string;
  raw?: JsonObject;
}

export interface KivRunResult extends KivPlanResult {
  results: KivStepResult[];
  summary: string;
  executed: boolean;
}

export const isJsonObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);
