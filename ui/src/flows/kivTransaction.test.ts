import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeProject } from "../store/testing/fakeProject";
import { fakeShell, type Args } from "../store/testing/fakeShell";
import { kivRunContext, okReply as ok } from "../store/testing/fixtures";
import { formatKivRunLog } from "../kiv/runLog";
import { compilerErrorReflex, runKivTransaction } from "./kivTransaction";
import type { KivExecutionPayload, KivRunContext } from "../kiv/types";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

const context = (overrides: Partial<KivRunContext> = {}) => kivRunContext({ userPrompt: "a bakery page", ...overrides });
const plan = (...instructions: unknown[]): KivExecutionPayload => ({ workspace_type: "BROWNFIELD", instructions });
const code = (sequence: unknown, file_path: string, extra: Record<string, unknown> = {}) => ({
  sequence, engine: "AST_TRANSFORMER", command: "EXECUTE_AST_MUTATION",
  payload: { file_path, operation: "INSERT_BEFORE", target_node: "", code_payload: `// step ${String(sequence)}`, ...extra },
});
const template = (payload: Record<string, unknown> = {}) => ({ sequence: 1, engine: "CLI_TEMPLATE", command: "EXECUTE_TEMPLATE_INJECTION", payload });
const check = (sequence = 9) => ({ sequence, engine: "STABILIZATION", command: "RUN_STABILIZATION_CHECK", payload: {} });

function templateService(match: unknown, scaffold: unknown = ok({})) {
  fakeShell.answer("corventis_http_proxy", ({ url }: Args) => {
    const reply = (url as string).endsWith("/match") ? match : scaffold;
    return typeof reply === "function" ? reply() : reply;
  });
}

const failingCheck = (output = "lint failed") => fakeShell.answer("run_workspace_stabilize_sandbox_cmd", { success: false, output });
const passingCheck = () => fakeShell.answer("run_workspace_stabilize_sandbox_cmd", { success: true, output: "No lint/typecheck script in package.json — skipped" });

describe("run order and dispatch", () => {
  it("runs by sequence, keeps equal sequences in plan order, puts missing ones last and goes on after failures", async () => {
    new FakeProject().with({ "a.ts": "" }).serve(fakeShell);
    passingCheck();
    const steps = [
      code("x", "a.ts"), code(3, "a.ts"), code(1, "a.ts"), code(2, "a.ts", { code_payload: "// second two" }), code(2, "a.ts"),
      { sequence: 0, engine: "CLI_TEMPLATE", command: "EXECUTE_AST_MUTATION", payload: {} },
      { sequence: 0.5, engine: "AST_TRANSFORMER", command: "X", payload: "no object" },
      { sequence: 0.7, engine: "STABILIZATION", command: "ANY" },
    ];
    const results = await runKivTransaction(plan(...steps), context());
    expect(results.map((result) => result.error ?? result.output)).toEqual([
      "Unknown instruction: CLI_TEMPLATE/EXECUTE_AST_MUTATION",
      "Instruction payload must be an object",
      "No lint/typecheck script in package.json — skipped",
      "Local AST INSERT_BEFORE applied to a.ts", "Local AST INSERT_BEFORE applied to a.ts", "Local AST INSERT_BEFORE applied to a.ts",
      "Local AST INSERT_BEFORE applied to a.ts", "Local AST INSERT_BEFORE applied to a.ts",
      "Transaction rolled back 1 changed file(s).",
    ]);
    expect(fakeShell.callsOf("write_workspace_file").slice(0, 5).map((args) => (args.payload as { content: string }).content.split("\n")[0])).toEqual([
      "// step 1", "// second two", "// step 2", "// step 3", "// step x",
    ]);
    expect(results.every((result) => result.payload.instructions === steps || result.payload.instructions.length === 8)).toBe(true);
  });

  it("fails as a whole only for instructions that are not records", async () => {
    await expect(runKivTransaction(plan(1), context())).rejects.toThrow("The execution plan's instructions must be a list of objects.");
  });
});

describe("rollback", () => {
  it.each([" src/app.ts", "src\\app.ts", "./src//app.ts"])("gives back an existing file addressed as %j byte for byte", async (address) => {
    const original = "export const app = 1;\r\n// ünïcode\n";
    const project = new FakeProject().with({ "src/app.ts": original }).serve(fakeShell);
    failingCheck();
    const results = await runKivTransaction(plan(code(1, address), check()), context());
    expect(results.map((result) => result.success)).toEqual([true, false, true]);
    expect(project.files.get("src/app.ts")).toBe(original);
    expect(results[2].raw).toEqual({ rolledBack: true, changedFiles: ["src/app.ts"] });
  });

  it("deletes a new file but keeps its folder, and gives a file written twice its first text", async () => {
    const project = new FakeProject().with({ "a.ts": "first" }).serve(fakeShell);
    templateService(ok({ html: "<p>{{TITLE}}</p>", success: true }));
    failingCheck();
    const results = await runKivTransaction(
      plan(template({ target_dir: "site/pages/", variables: { TITLE: "Hi" } }), code(2, "a.ts"), code(3, "a.ts"), check()),
      context(),
    );
    expect(results.at(-1)).toMatchObject({ success: true, output: "Transaction rolled back 2 changed file(s).", raw: { changedFiles: ["site/pages/index.html", "a.ts"] } });
    expect(project.files.has("site/pages/index.html")).toBe(false);
    expect(project.folders.has("site/pages")).toBe(true);
    expect(project.files.get("a.ts")).toBe("first");
    // Newest first: a.ts is restored before the page is removed.
    expect(fakeShell.commands().slice(-2)).toEqual(["write_workspace_file", "delete_workspace_file"]);
  });

  it("reports a restore that failed and goes on with the others", async () => {
    const project = new FakeProject().with({ "a.ts": "a", "b.ts": "b" }).fail("write", "b.ts", "Read-only file system (os error 30)").serve(fakeShell);
    const results = await runKivTransaction(plan(code(1, "a.ts"), code(2, "b.ts")), context());
    expect(results.map((result) => result.error ?? result.output)).toEqual([
      "Local AST INSERT_BEFORE applied to a.ts",
      "Read-only file system (os error 30)",
      "Rollback incomplete:\nb.ts: Read-only file system (os error 30)",
    ]);
    expect(results[2]).toMatchObject({ success: false, raw: { rolledBack: false, changedFiles: ["a.ts", "b.ts"] } });
    expect(project.files.get("a.ts")).toBe("a");
  });

  it("runs no rollback without a failure or without a recorded file", async () => {
    new FakeProject().with({ "a.ts": "a" }).serve(fakeShell);
    passingCheck();
    expect(await runKivTransaction(plan(code(1, "a.ts"), check()), context())).toHaveLength(2);
    failingCheck();
    expect(await runKivTransaction(plan(check(), { engine: "X", command: "Y" }), context())).toHaveLength(2);
  });

  it("fails a step before it writes when the prior state cannot be read", async () => {
    const project = new FakeProject().with({ "index.html": "\xff" }).fail("read", "index.html", "stream did not contain valid UTF-8").serve(fakeShell);
    templateService(ok({ html: "<p>x</p>", success: true }));
    const results = await runKivTransaction(plan(template()), context());
    expect(results).toEqual([expect.objectContaining({ success: false, error: "stream did not contain valid UTF-8" })]);
    expect(project.files.get("index.html")).toBe("\xff");
    expect(fakeShell.commands()).not.toContain("write_workspace_file");
  });
});

describe("the template step", () => {
  it("merges an existing index.html, stubs entries two to six and skips existing targets silently", async () => {
    const project = new FakeProject().with({ "index.html": "<html><body>old</body></html>", "c.html": "kept" }).serve(fakeShell);
    const filePlan = ["index.html", "b.html", "c.html", "", "e.htm", "f.HTML", "g.html", "h.html"];
    templateService(ok({ html: "<body>{{TITLE}} {{COMPANY_NAME}}</body>", success: "yes" }), ok({ scaffold: { file_plan: filePlan } }));
    const results = await runKivTransaction(
      plan(template({ template_id: "saas_landing-v2", variables: { TITLE: "Bakery", COMPANY_NAME: "Acme" } })),
      context({ userPrompt: "" }),
    );
    expect(results).toEqual([
      expect.objectContaining({
        layer: "execution",
        success: true,
        output: "Merged index.html\nScaffold stub b.html\nScaffold stub saaslanding-v2.html\nScaffold stub e.htm\nScaffold stub f.HTML",
      }),
    ]);
    expect(project.files.get("index.html")).toContain("Bakery Acme");
    expect(project.files.get("c.html")).toBe("kept");
    expect(project.files.get("b.html")).toBe("<!DOCTYPE html><html><head><title>Bakery</title></head><body><!-- KIV scaffold stub: b.html --></body></html>");
    expect(project.files.has("g.html")).toBe(false);
    expect(fakeShell.callsOf("corventis_http_proxy").map((args) => JSON.parse(args.body as string).vision)).toEqual([
      "template:saas_landing-v2\nTITLE=Bakery COMPANY_NAME=Acme", "template:saas_landing-v2\nTITLE=Bakery COMPANY_NAME=Acme",
    ]);
  });

  it.each<[string, unknown, unknown, Record<string, unknown>]>([
    ["writes with a false success and keeps the scaffold failure out", ok({ html: "<p/>", success: 0 }), { ok: false, status: 500, body: "" },
      { success: false, output: "Wrote index.html", raw: { match: { html: "<p/>", success: 0 } } }],
    ["shows the message when no HTML came", ok({ message: "No template", success: false }), ok({ scaffold: { file_plan: ["x.html"] } }),
      { success: false, output: "No template", raw: { match: { message: "No template", success: false }, scaffold: { scaffold: { file_plan: ["x.html"] } } } }],
    ["fails with the match's error", { ok: false, status: 503, body: '{"error":"down"}' }, ok({}), { success: false, error: "down" }],
  ])("%s", async (_, match, scaffold, expected) => {
    new FakeProject().serve(fakeShell);
    templateService(match, scaffold);
    const [first] = await runKivTransaction(plan(template()), context());
    expect(first).toEqual({ payload: expect.anything(), layer: "execution", ...expected });
  });

  it.each(["../x.html", "package.json", ".env.html", "a/b.html", "a\\b.html", "x\u0007.html"])("refuses a file plan naming %j", async (entry) => {
    const project = new FakeProject().serve(fakeShell);
    templateService(ok({ html: "<p/>", success: true }), ok({ scaffold: { file_plan: ["index.html", entry] } }));
    const [first] = await runKivTransaction(plan(template()), context());
    expect(first).toMatchObject({ success: false, error: `Template file plan names an unsafe file: ${entry}` });
    expect(project.files.size).toBe(0);
  });
});

describe("refusals and the values their texts quote", () => {
  const long = "x".repeat(250);
  const shown = `${"x".repeat(200)}…`;

  it.each(["/etc/site", "  /abs", "\\\\server\\share", "\\site", "C:/site", "c:site"])("refuses the absolute target folder %j before anything is asked or written", async (targetDir) => {
    const project = new FakeProject().serve(fakeShell);
    templateService(ok({ html: "<p/>", success: true }));
    const [first] = await runKivTransaction(plan(template({ target_dir: targetDir })), context());
    expect(first).toMatchObject({
      success: false,
      error: `Template target folder must be a folder inside the project, not an absolute path: ${targetDir}`,
    });
    expect(fakeShell.callsOf("corventis_http_proxy")).toEqual([]);
    expect(project.files.size).toBe(0);
  });

  it("quotes at most the first 200 characters of a value", async () => {
    const project = new FakeProject().with({ [`${long}.ts`]: "kept" }).serve(fakeShell);
    templateService(ok({ html: "<p/>", success: true }), ok({ scaffold: { file_plan: ["index.html", `${long}/.html`] } }));
    const results = await runKivTransaction(
      plan(
        template({ target_dir: `/${long}` }),
        { sequence: 2, engine: long, command: "RUN" },
        code(3, `${long}.ts`, { operation: long }),
        { ...template({ target_dir: "site" }), sequence: 4 },
      ),
      context(),
    );
    expect(results.map((result) => result.error)).toEqual([
      `Template target folder must be a folder inside the project, not an absolute path: /${"x".repeat(199)}…`,
      `Unknown instruction: ${shown}/RUN`,
      `Local AST ${shown} made no changes in ${shown}`,
      `Template file plan names an unsafe file: ${shown}`,
    ]);
    expect(project.files.get(`${long}.ts`)).toBe("kept");
  });
});

describe("the check step and the run log", () => {
  it("adds parsed diagnostics, and logs a template step, a failed check and the rollback", async () => {
    new FakeProject().serve(fakeShell);
    templateService(ok({ html: "<p/>", success: true }));
    failingCheck("[sandbox] $ npm run lint\nsrc/a.ts(3,7): error TS2304: Cannot find name 'x'.");
    const results = await runKivTransaction(plan(template(), check(2)), context());
    expect(results[1]).toMatchObject({
      layer: "stabilization",
      success: false,
      error: "[sandbox] $ npm run lint\nsrc/a.ts(3,7): error TS2304: Cannot find name 'x'.",
      raw: { diagnostics: [{ file: "src/a.ts", line: 3, message: "Cannot find name 'x'." }] },
    });
    expect(formatKivRunLog(results)).toBe(
      [
        "[1] EXECUTION — OK\nWrote index.html",
        "[2] STABILIZATION — FAIL\n[sandbox] $ npm run lint\nsrc/a.ts(3,7): error TS2304: Cannot find name 'x'.\n\n--- Parsed diagnostics ---\nsrc/a.ts:3 Cannot find name 'x'.",
        "[3] EXECUTION — OK\nTransaction rolled back 1 changed file(s).",
      ].join("\n\n"),
    );
  });

  it("makes a rejected check an execution failure", async () => {
    fakeShell.reject("run_workspace_stabilize_sandbox_cmd", "Invalid package.json: expected value");
    const results = await runKivTransaction(plan(check()), context());
    expect(results).toEqual([{ payload: expect.anything(), layer: "execution", success: false, error: "Invalid package.json: expected value" }]);
    expect(formatKivRunLog(results)).toBe("[1] EXECUTION — FAIL\nInvalid package.json: expected value");
  });
});

describe("compilerErrorReflex", () => {
  const failing = plan(check(), code(1, "a.ts"));
  const repaired = { workspace_type: "BROWNFIELD", instructions: [] };

  it("asks for a repair with the diagnostics, the failed step and a cut excerpt", async () => {
    let sent: Args = {};
    fakeShell.answer("corventis_http_proxy", (args: Args) => ((sent = args), ok({ result: `Fixed: ${JSON.stringify(repaired)} done` })));
    const error = "src/a.ts:1:2: bad\n" + "x".repeat(5000);
    await expect(compilerErrorReflex(failing, error, context({ token: "tok" }))).resolves.toEqual(repaired);
    expect(sent).toMatchObject({ url: "https://veltrane.example/api/veltrane/process", token: "tok" });
    const body = JSON.parse(sent.body as string);
    expect(body.context).toEqual({ project_path: "/projects/site" });
    expect(body.request).toBe(
      [
        "COMPILER ERROR REFLEX — output ONLY valid JSON KivExecutionPayload.",
        "Fix the failed AST instruction properties only.",
        'Diagnostics: [{"file":"src/a.ts","line":1,"message":"bad"}]',
        `Failed instruction: ${JSON.stringify(failing.instructions[1])}`,
        `Error excerpt:\n${error.slice(0, 2000)}`,
        `Current payload:\n${JSON.stringify(failing)}`,
      ].join("\n\n"),
    );
  });

  it.each<[string, string | null, () => unknown]>([
    ["without a token", null, () => ok({ result: JSON.stringify(repaired) })],
    ["for a failed request", "tok", () => ({ ok: false, status: 500, body: "" })],
    ["for a reply without a plan", "tok", () => ok({ result: "{\"a\":1}" })],
    ["for a span that does not parse", "tok", () => ok({ result: '{"workspace_type": } }' })],
  ])("answers nothing %s", async (_, token, answer) => {
    fakeShell.answer("corventis_http_proxy", answer);
    await expect(compilerErrorReflex(plan(check()), "e", context({ token }))).resolves.toBeUndefined();
  });

  it("names no failed instruction when the plan has no code step", async () => {
    let request = "";
    fakeShell.answer("corventis_http_proxy", ({ body }: Args) => ((request = JSON.parse(body as string).request), ok(repaired)));
    await expect(compilerErrorReflex(plan(check()), "e", context({ token: "tok" }))).resolves.toEqual(repaired);
    expect(request).toContain("\n\nFailed instruction: undefined\n\n");
  });
});
