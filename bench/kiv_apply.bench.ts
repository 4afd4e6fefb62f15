// KIV's own work over a project, with the back end stood in for by the in-memory project (so the
// figures are the interface's share; bench/kiv_window.mjs measures the same command sequences
// against the real back end): the planning scan of a 600-file project, and a 50-file plan whose
// last step fails (50 writes, 50 restores).
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts
import { bench, describe, vi } from "vitest";
import { scanProjectMetadata } from "../ui/src/kiv/projectScan";
import { runKivTransaction } from "../ui/src/kiv/transaction";
import { FakeProject } from "../ui/src/store/testing/fakeProject";
import { fakeShell } from "../ui/src/store/testing/fakeShell";
import { kivRunContext } from "../ui/src/store/testing/fixtures";

vi.mock("../ui/src/shell-api", async () => (await import("../ui/src/store/testing/fakeShell")).fakeShellApi);

const source = (index: number) => `import { a${index} } from "./a${index}";\nexport function f${index}() {\n  return ${index};\n}\n`;

// 600 sources: src/ with ten folders of sixty files.
const files: Record<string, string> = { "package.json": '{"dependencies":{"react":"19"}}' };
for (let folder = 0; folder < 10; folder++) {
  for (let file = 0; file < 60; file++) files[`src/part${folder}/module${file}.ts`] = source(file);
}
const project = new FakeProject().with(files);

const plan = {
  workspace_type: "BROWNFIELD",
  instructions: [
    ...Array.from({ length: 50 }, (_, index) => ({
      sequence: index + 1,
      engine: "AST_TRANSFORMER",
      command: "EXECUTE_AST_MUTATION",
      payload: { file_path: `src/part${index % 10}/module${index}.ts`, operation: "ADD_IMPORT", code_payload: `import { b${index} } from "./b";` },
    })),
    { sequence: 51, engine: "STABILIZATION", command: "RUN_STABILIZATION_CHECK", payload: {} },
  ],
};

describe("KIV over a project", () => {
  bench("scan of a 600-file project", async () => {
    fakeShell.reset();
    project.serve(fakeShell);
    await scanProjectMetadata(project.root, "fix module12 in part2");
  });
  bench("50-file plan whose last step fails: 50 writes, 50 restores", async () => {
    fakeShell.reset();
    project.serve(fakeShell);
    fakeShell.answer("run_workspace_stabilize_sandbox_cmd", { success: false, output: "lint failed" });
    const results = await runKivTransaction(plan, kivRunContext());
    if (results.at(-1)?.output !== "Transaction rolled back 50 changed file(s).") throw new Error("the run did not roll back 50 files");
  });
});
