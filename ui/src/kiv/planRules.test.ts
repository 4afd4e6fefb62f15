import { describe, expect, it } from "vitest";
import {
  architectRequestText,
  architectSystemPrompt,
  buildLocalPlan,
  findTargetFiles,
  formatPayloadJson,
  kivMarkerLine,
  parseKivPayload,
  planSummary,
  shouldAutoRoute,
  summarizeMetadata,
} from "./planRules";
import type { KivPlanRequest, ProjectMetadata } from "./types";

const request = (userPrompt: string, overrides: Partial<KivPlanRequest> = {}): KivPlanRequest => ({
  userPrompt,
  workspaceRoot: "/projects/site",
  isExistingProject: false,
  ...overrides,
});

const scan: ProjectMetadata = {
  framework: "Vite",
  target_files: ["src/main.ts"],
  files_matched: ["src/main.ts", "src/app.ts"],
  symbols_extracted: 3,
  dependency_graph: { file_count: 2, imports: { "src/main.ts": ["./app"] }, entrypoints: ["src/main.ts"] },
};

const bakery = "Build a simple landing page for my bakery";

describe("local plans", () => {
  it.each<[string, KivPlanRequest, string]>([
    [
      "a greenfield bakery page",
      request(bakery),
      `{"workspace_type":"GREENFIELD","analysis":{"detected_framework":"Unknown","target_files":[]},"instructions":[` +
        `{"sequence":1,"engine":"CLI_TEMPLATE","command":"EXECUTE_TEMPLATE_INJECTION","payload":{"template_id":"hello-world-minimal","target_dir":"./","variables":{"TITLE":"Corventis Project","COMPANY_NAME":"Corventis"},"code_payload":"${bakery}"}},` +
        `{"sequence":2,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"package.json"}}]}`,
    ],
    [
      "a login fix without a scan",
      request("fix the login bug in src/auth.ts"),
      `{"workspace_type":"BROWNFIELD","analysis":{"detected_framework":"Unknown","target_files":["/auth.ts"],"anchor_hint":"auth"},"instructions":[` +
        `{"sequence":1,"engine":"AST_TRANSFORMER","command":"EXECUTE_AST_MUTATION","payload":{"query":"auth","file_path":"/auth.ts","operation":"REPLACE_BODY","target_node":"auth","code_payload":"fix the login bug in src/auth.ts"}},` +
        `{"sequence":2,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"/auth.ts"}}]}`,
    ],
    [
      "a two-file refactor",
      request("refactor ./src/a.ts and ./src/b.ts"),
      `{"workspace_type":"BROWNFIELD","analysis":{"detected_framework":"Unknown","target_files":["./src/a.ts","./src/b.ts"],"anchor_hint":"./src/a.ts"},"instructions":[` +
        `{"sequence":1,"engine":"AST_TRANSFORMER","command":"EXECUTE_AST_MUTATION","payload":{"query":"./src/a.ts","file_path":"./src/a.ts","operation":"REPLACE_BODY","target_node":"./src/a.ts","code_payload":"refactor ./src/a.ts and ./src/b.ts"}},` +
        `{"sequence":2,"engine":"AST_TRANSFORMER","command":"EXECUTE_AST_MUTATION","payload":{"file_path":"./src/b.ts","operation":"ADD_IMPORT","target_node":"module_imports","code_payload":""}},` +
        `{"sequence":3,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"./src/a.ts"}}]}`,
    ],
    [
      "a pricing page in an existing project, with the service's match and a scan",
      request("create a pricing page", { isExistingProject: true, astMetadata: scan, templateMatch: { id: "modern-clean-pricing", category: "pricing", confidence: 0.9 } }),
      `{"workspace_type":"BROWNFIELD","analysis":{"detected_framework":"Vite","target_files":["src/main.ts"],"template_match":"modern-clean-pricing","metadata_summary":"AST symbols: 3 · deps: 2 files · framework: Vite","dependency_graph":{"file_count":2,"imports":{"src/main.ts":["./app"]},"entrypoints":["src/main.ts"]}},"instructions":[` +
        `{"sequence":1,"engine":"AST_TRANSFORMER","command":"EXECUTE_AST_MUTATION","payload":{"query":"create a pricing page","file_path":"src/main.ts","operation":"REPLACE_BODY","target_node":"entry_export","code_payload":"create a pricing page"}},` +
        `{"sequence":2,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"src/main.ts"}}]}`,
    ],
    [
      "a brand only",
      request("brand=Zephyr"),
      `{"workspace_type":"GREENFIELD","analysis":{"detected_framework":"Unknown","target_files":[]},"instructions":[` +
        `{"sequence":1,"engine":"CLI_TEMPLATE","command":"EXECUTE_TEMPLATE_INJECTION","payload":{"template_id":"hello-world-minimal","target_dir":"./","variables":{"TITLE":"Zephyr","COMPANY_NAME":"Zephyr"},"code_payload":"brand=Zephyr"}},` +
        `{"sequence":2,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"package.json"}}]}`,
    ],
    [
      "a company named by its tag, with a price id",
      request("company: Acme Bakery price_id=p_1", { templateMatch: { id: "saas-startup-hero", category: "", confidence: 0 } }),
      `{"workspace_type":"GREENFIELD","analysis":{"detected_framework":"Unknown","target_files":[],"template_match":"saas-startup-hero"},"instructions":[` +
        `{"sequence":1,"engine":"CLI_TEMPLATE","command":"EXECUTE_TEMPLATE_INJECTION","payload":{"template_id":"saas-startup-hero","target_dir":"./","variables":{"TITLE":"Corventis Project","COMPANY_NAME":"Acme Bakery price_id=p_1","STRIPE_PRICE_ID":"p_1"},"code_payload":"company: Acme Bakery price_id=p_1"}},` +
        `{"sequence":2,"engine":"STABILIZATION","command":"RUN_STABILIZATION_CHECK","payload":{"file_path":"package.json"}}]}`,
    ],
  ])("%s", (_, planRequest, expected) => {
    expect(JSON.stringify(buildLocalPlan(planRequest))).toBe(expected);
  });

  it("cuts the request into the steps in UTF-16 units", () => {
    const long = "€".repeat(900);
    const [template] = buildLocalPlan(request(long)).instructions as { payload: { code_payload: string } }[];
    expect(template.payload.code_payload).toHaveLength(500);
    const [code] = buildLocalPlan(request(`fix ${long}`)).instructions as { payload: { query: string; code_payload: string } }[];
    expect([code.payload.query.length, code.payload.code_payload.length]).toEqual([200, 800]);
  });

  it("finds target files with the leading-separator form, and falls back to the scan", () => {
    expect(findTargetFiles("see src/app.tsx, ./package.json, ./src/app.tsx and src/app.tsx")).toEqual(["/app.tsx", "./package.js", "./src/app.tsx"]);
    expect(findTargetFiles("no paths", scan)).toEqual(["src/main.ts"]);
    const { target_files: _, ...withoutTargets } = scan;
    expect(findTargetFiles("no paths", withoutTargets as unknown as ProjectMetadata)).toEqual(["src/main.ts", "src/app.ts"]);
    expect(findTargetFiles(Array.from({ length: 10 }, (_, i) => `./f${i}.ts`).join(" "))).toHaveLength(8);
  });

  it("summarises a scan, or gives none", () => {
    expect(summarizeMetadata(undefined)).toBeUndefined();
    expect(summarizeMetadata({ ...scan, dependency_graph: { imports: {} } } as unknown as ProjectMetadata)).toBe("AST symbols: 3 · dependency graph attached · framework: Vite");
    expect(summarizeMetadata({} as ProjectMetadata)).toBeUndefined();
  });
});

describe("the architect request", () => {
  it("has the fixed system text", () => {
    expect(architectSystemPrompt.split("\n")).toHaveLength(37);
    expect(architectSystemPrompt).toHaveLength(1118);
    expect(architectSystemPrompt.split("\n")[10]).toBe("## 3. STRUCTURAL OUTPUT SPECIFICATION");
    expect(architectSystemPrompt.split("\n")[19]).toBe('    "target_files": ["path"]');
  });

  it("joins its six sections, the scan cut at 4,000 characters", () => {
    const big = { ...scan, files_matched: Array.from({ length: 400 }, (_, i) => `src/file${i}.ts`) };
    const planRequest = request("fix it", { isExistingProject: true, astMetadata: big });
    const local = buildLocalPlan(planRequest);
    const sections = architectRequestText(planRequest, local).split("\n\n");
    expect(sections.slice(-5).map((section) => section.split("\n")[0])).toEqual([
      "USER PROMPT:", "IS_EXISTING_PROJECT: true", "TEMPLATE_MATCH: none", "AST_METADATA_TREE:", "FALLBACK_PAYLOAD (use as base, refine only):",
    ]);
    const tree = sections.at(-2)!.slice("AST_METADATA_TREE:\n".length);
    expect(tree).toBe(formatPayloadJson(big).slice(0, 4000));
    expect(sections.at(-1)).toBe(`FALLBACK_PAYLOAD (use as base, refine only):\n${JSON.stringify(local)}`);
    const bare = architectRequestText(request("x"), local);
    expect(bare).toContain("IS_EXISTING_PROJECT: false\n\nTEMPLATE_MATCH: none\n\nAST_METADATA_TREE:\n{}\n\n");
  });
});

describe("plan texts", () => {
  const plan = '{"workspace_type":"GREENFIELD","instructions":[]}';
  it.each<[string, string, boolean]>([
    ["a plain plan", plan, true],
    ["a fenced plan", "```json\n" + plan + "\n```\n", true],
    ["a fence with JSON in capitals", "  ```JSON " + plan + "```", true],
    ["a fence without the word json", "```\n" + plan + "\n```", false],
    ["prose", "Here is the plan", false],
    ["instructions that are not a list", '{"workspace_type":"G","instructions":{}}', false],
    ["an empty workspace type", '{"workspace_type":"","instructions":[]}', false],
    ["a zero workspace type", '{"workspace_type":0,"instructions":[]}', false],
    ["any other workspace type", '{"workspace_type":true,"instructions":[1]}', true],
    ["a list", "[]", false],
  ])("%s", (_, text, passes) => {
    expect(parseKivPayload(text) !== undefined).toBe(passes);
  });

  it("formats with two spaces and no final line feed", () => {
    expect(formatPayloadJson({ a: [], b: {}, c: "é/x" })).toBe('{\n  "a": [],\n  "b": {},\n  "c": "é/x"\n}');
  });
});

describe("the prompt bar's hooks", () => {
  it.each([
    ["hello", false],
    ["please review this code", false],
    ["Explain the failing test", true],
    ["   rename the header component   ", false],
    ["the header needs a FIX soon", true],
    ['@corventis-kiv:{"workspace_type":"GREENFIELD"} build it', false],
  ])("shouldAutoRoute(%j) is %s", (text, expected) => {
    expect(shouldAutoRoute(text)).toBe(expected);
  });

  it("writes the summary and the marker line", () => {
    const payload = buildLocalPlan(request(bakery));
    expect(planSummary(payload)).toBe("Plan ready: GREENFIELD · 2 instruction(s). No files changed.");
    expect(kivMarkerLine({ payload, executed: false })).toBe(
      '@corventis-kiv:{"workspace_type":"GREENFIELD","analysis":{"detected_framework":"Unknown","target_files":[]},"instruction_count":2,"executed":false}',
    );
    expect(kivMarkerLine({ payload: { workspace_type: "BROWNFIELD", instructions: [{}] }, executed: false })).toBe(
      '@corventis-kiv:{"workspace_type":"BROWNFIELD","instruction_count":1,"executed":false}',
    );
    const multiline = kivMarkerLine({ payload: { workspace_type: "X", analysis: { note: "a\nb" }, instructions: [] }, executed: false });
    expect(multiline.includes("\n")).toBe(false);
  });
});
