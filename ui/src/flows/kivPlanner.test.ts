import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeProject } from "../store/testing/fakeProject";
import { fakeShell, type Args } from "../store/testing/fakeShell";
import { kivRunContext, okReply as ok } from "../store/testing/fixtures";
import { architectPlan, planKivPayload, planOnly } from "./kivPlanner";
import { buildLocalPlan, formatPayloadJson } from "../kiv/planRules";
import { collectSourceFiles, scanProjectMetadata } from "./projectScan";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());



/** Answers the two services by address; what each answers comes from the test. */
function services(answers: { match?: () => unknown; process?: (args: Args) => unknown }) {
  fakeShell.answer("corventis_http_proxy", (args: Args) => {
    const url = args.url as string;
    if (url.endsWith("/match")) return answers.match ? answers.match() : ok({});
    if (url.endsWith("/api/veltrane/process")) return answers.process ? answers.process(args) : ok({});
    throw `unexpected request ${url}`;
  });
}

const request = { userPrompt: "fix it", workspaceRoot: "/projects/site", isExistingProject: true };
const servicePlan = { workspace_type: "BROWNFIELD", instructions: [{ sequence: 1, engine: "STABILIZATION", command: "RUN_STABILIZATION_CHECK", payload: {} }], extra: 1 };

describe("architectPlan", () => {
  it.each<[string, unknown, boolean]>([
    ["a result text that is the plan", { result: JSON.stringify(servicePlan) }, true],
    ["the plan fenced in the output", { output: "```json\n" + JSON.stringify(servicePlan) + "\n```" }, true],
    ["a reply that is the plan itself", servicePlan, true],
    ["a result object holding the plan", { result: servicePlan }, true],
    ["a plan nested one level deeper", { result: { plan: servicePlan } }, false],
    ["prose around braces", { result: `Here is {the plan}: ${JSON.stringify(servicePlan)}` }, false],
    ["instructions before the workspace type", { result: '{"instructions":[],"x":{"workspace_type":"B"}}' }, false],
    ["a stretch that fails the check", { result: '{"workspace_type":"","instructions":[]}' }, false],
  ])("takes %s", async (_, reply, usesService) => {
    services({ process: () => ok(reply) });
    const plan = await architectPlan(request, "https://veltrane.example", "tok");
    expect(plan).toEqual(usesService ? servicePlan : buildLocalPlan(request));
  });

  it.each<[string, () => unknown]>([
    ["a service error", () => ({ ok: false, status: 500, body: "" })],
    ["a transport failure", () => { throw "Request failed: reset"; }],
    ["a reply that is not JSON", () => ({ ok: true, status: 200, body: "<html>" })],
  ])("falls back silently on %s", async (_, answer) => {
    services({ process: answer });
    await expect(architectPlan(request, "https://veltrane.example", "tok")).resolves.toEqual(buildLocalPlan(request));
  });

  it("asks nothing without a token", async () => {
    await expect(architectPlan(request, "https://veltrane.example", "")).resolves.toEqual(buildLocalPlan(request));
    expect(fakeShell.calls).toEqual([]);
  });
});

describe("planKivPayload", () => {
  it("plans a folder that is no project: match asked without a token, no scan, no architect", async () => {
    new FakeProject("/projects/other").serve(fakeShell);
    services({ match: () => ok({ template: { id: "saas-startup-hero", category: "landing-pages" }, confidence: 0.7 }) });
    const result = await planOnly(kivRunContext());
    expect(fakeShell.commands()).toEqual(["is_valid_project_root", "corventis_http_proxy"]);
    expect(fakeShell.callsOf("corventis_http_proxy")[0]).toMatchObject({ url: "https://templates.example/match", token: null });
    expect(result.payload.instructions[0]).toMatchObject({ payload: { template_id: "saas-startup-hero" } });
    expect(result).toMatchObject({ results: [], executed: false, summary: "Plan ready: GREENFIELD · 2 instruction(s). No files changed." });
    expect(result.payloadJson).toBe(formatPayloadJson(result.payload));
  });

  it("fails with the template service's error", async () => {
    new FakeProject("/projects/other").serve(fakeShell);
    services({ match: () => ({ ok: false, status: 503, body: "" }) });
    await expect(planKivPayload(kivRunContext())).rejects.toThrow("Template service error (503)");
  });

  it("with a token but no project: the architect sees no scan", async () => {
    new FakeProject("/projects/other").serve(fakeShell);
    let sent = "";
    services({ process: ({ body }) => ((sent = JSON.parse(body as string).request), ok({})) });
    await planKivPayload(kivRunContext({ token: "tok" }));
    expect(sent).toContain("IS_EXISTING_PROJECT: false\n\nTEMPLATE_MATCH: none\n\nAST_METADATA_TREE:\n{}\n\n");
    expect(fakeShell.commands()).not.toContain("list_directory");
  });

  it("scans an existing project with a token and asks the match only for template words", async () => {
    new FakeProject().with({ "src/main.ts": "export function main() {}", "package.json": '{"dependencies":{"react":"19"}}' }).serve(fakeShell);
    let sent: Args = {};
    services({ process: (args) => ((sent = JSON.parse(args.body as string)), ok({})) });
    const { payload } = await planKivPayload(kivRunContext({ token: "tok", userPrompt: "fix the main entry" }));
    expect(fakeShell.commands().filter((command) => command === "corventis_http_proxy")).toHaveLength(1);
    expect(sent.context).toEqual({ project_path: "/projects/site" });
    expect(payload.analysis).toMatchObject({ detected_framework: "React", target_files: ["src/main.ts"], metadata_summary: "AST symbols: 2 · deps: 2 files · framework: React" });
  });
});

describe("the project scan", () => {
  it("appends a subfolder's list whole before the level's cap", async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i < 100; i++) files[`a/f${String(i).padStart(3, "0")}.ts`] = "";
    for (let i = 0; i < 130; i++) files[`b/g${String(i).padStart(3, "0")}.ts`] = "";
    files["c/late.ts"] = "";
    new FakeProject().with(files).serve(fakeShell);
    const scan = await scanProjectMetadata("/projects/site", "x");
    expect(scan.dependency_graph.file_count).toBe(220);
    expect(fakeShell.callsOf("list_directory").map((args) => args.path)).toEqual(["/projects/site", "/projects/site/a", "/projects/site/b"]);
  });

  it("collects sources by exact extension, below skipped folders and four levels", async () => {
    new FakeProject()
      .with({
        "App.TSX": "", "notes.md": "", "server.py": "", "src/index.tsx": "", "lib/index.tsx": "", "dist/x.js": "", "node_modules/y/index.js": "",
        "a/b/c/d/in.ts": "", "a/b/c/d/e/out.ts": "",
      })
      .serve(fakeShell);
    const collected = await collectSourceFiles("/projects/site");
    expect(collected).toEqual(["a/b/c/d/in.ts", "lib/index.tsx", "src/index.tsx", "server.py"]);
    expect(fakeShell.callsOf("list_directory")[1]).toEqual({ path: "/projects/site/a", limit: 200 });
    const scan = await scanProjectMetadata("/projects/site", "no words");
    expect(scan.dependency_graph.entrypoints).toEqual(["src/index.tsx", "server.py"]);
  });

  it("reads the files a request names, their imports and symbols, and the framework", async () => {
    new FakeProject()
      .with({
        "src/auth.ts": "import { a } from './a';\nimport b from \"b\"\nconst c = require( 'c' );\nexport function login() {}\nexport class Session {}",
        "src/authz.py": "from os import path\nimport sys\ndef check():\n  pass",
        "src/auth.go": "package auth",
        "src/other.ts": "export const x = 1;",
        "package.json": '{"dependencies":{"react":"19","vite":""},"devDependencies":{"vite":"7"}}',
      })
      .fail("read", "src/auth.go", "stream did not contain valid UTF-8")
      .serve(fakeShell);
    const scan = await scanProjectMetadata("/projects/site", "Fix the AUTH flow");
    expect(scan).toEqual({
      framework: "Vite",
      target_files: ["src/auth.go", "src/auth.ts", "src/authz.py"],
      files_matched: ["src/auth.go", "src/auth.ts", "src/authz.py"],
      symbols_extracted: 5,
      dependency_graph: { file_count: 5, imports: { "src/auth.ts": ["./a", "b", "c"], "src/authz.py": ["os", "sys"] }, entrypoints: [] },
    });
  });

  it("fails with a failed listing and gives Unknown for an unreadable package.json", async () => {
    new FakeProject().with({ "package.json": "{", "a/x.ts": "" }).fail("read", "package.json", "x").serve(fakeShell);
    await expect(scanProjectMetadata("/projects/site", "x")).resolves.toMatchObject({ framework: "Unknown" });
    await expect(scanProjectMetadata("/projects/missing", "x")).rejects.toBe("Path does not exist: /projects/missing");
  });
});
