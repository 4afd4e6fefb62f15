// What KIV's project access costs against the real back end: the command sequences of the planning
// scan of a 600-file project and of a 50-file plan whose last step fails (each file read once,
// written, then restored), and the sandboxed check of that project without and with a lint script
// (with the wait of a call sent meanwhile), timed in the page through its bridge. The interface's own share of the
// same runs is bench/kiv_apply.bench.ts. Needs a display and the real-window test environment:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     xvfb-run -a node bench/kiv_window.mjs
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { requireDisplay, startSession } from "../tests/e2e/harness.mjs";

requireDisplay();
const root = mkdtempSync(join(process.env.TREVALUNE_TEST_SCRATCH ?? tmpdir(), "kiv-bench-"));
writeFileSync(join(root, "package.json"), '{"dependencies":{"react":"19"}}');
for (let folder = 0; folder < 10; folder++) {
  mkdirSync(join(root, "src", `part${folder}`), { recursive: true });
  for (let file = 0; file < 60; file++) {
    writeFileSync(join(root, "src", `part${folder}`, `module${file}.ts`), `import { a } from "./a";\nexport function f${file}() {\n  return ${file};\n}\n`);
  }
}

const session = await startSession();
try {
  const result = await session.executeAsync(
    `const [root, done] = arguments;
    const { invoke } = window.__TREVALUNE__;
    (async () => {
      // The scan: folders depth first (listing limit 200, 120 paths a level), then the eight
      // target files and package.json.
      const collect = async (relative, depth) => {
        if (depth > 4) return [];
        const entries = await invoke("list_directory", { path: relative ? root + "/" + relative : root, limit: 200 });
        const paths = [];
        for (const entry of entries) {
          const path = relative ? relative + "/" + entry.name : entry.name;
          if (entry.isDir) paths.push(...(await collect(path, depth + 1)));
          else if (/\\.(ts|tsx|js|jsx|py|go|rs|json)$/.test(entry.name)) paths.push(path);
          else continue;
          if (paths.length >= 120) break;
        }
        return paths;
      };
      let started = performance.now();
      const collected = await collect("", 0);
      for (const path of collected.slice(0, 8)) await invoke("read_workspace_file", { workspaceRoot: root, relativePath: path });
      await invoke("read_workspace_file", { workspaceRoot: root, relativePath: "package.json" });
      const scanMs = performance.now() - started;

      // The 50-file plan: each file read once (its prior state), written, then all restored.
      const targets = Array.from({ length: 50 }, (_, i) => "src/part" + (i % 10) + "/module" + i + ".ts");
      const prior = new Map();
      started = performance.now();
      for (const path of targets) {
        const text = await invoke("read_workspace_file", { workspaceRoot: root, relativePath: path });
        prior.set(path, text);
        await invoke("write_workspace_file", { payload: { workspaceRoot: root, relativePath: path, content: "import { b } from './b';\\n" + text, mergeMode: "overwrite" } });
      }
      const writeMs = performance.now() - started;
      started = performance.now();
      for (const path of [...targets].reverse()) {
        await invoke("write_workspace_file", { payload: { workspaceRoot: root, relativePath: path, content: prior.get(path), mergeMode: "overwrite" } });
      }
      const restoreMs = performance.now() - started;
      let check;
      started = performance.now();
      try {
        check = await invoke("run_workspace_stabilize_sandbox_cmd", { rootPath: root });
      } catch (error) {
        check = String(error);
      }
      const checkMs = performance.now() - started;
      done({ collected: collected.length, scanMs, writeMs, restoreMs, checkMs, check });
    })().catch((error) => done({ error: String(error) }));`,
    root,
  );
  if (result.error) throw new Error(result.error);
  console.log(`scan of a 600-file project: ${result.scanMs.toFixed(1)} ms of commands (${result.collected} paths collected)`);
  console.log(`50-file plan: ${result.writeMs.toFixed(1)} ms for 50 reads + 50 writes, ${result.restoreMs.toFixed(1)} ms for 50 restores`);
  console.log(`sandboxed check (window thread waits): ${result.checkMs.toFixed(1)} ms, answer ${JSON.stringify(result.check).slice(0, 160)}`);

  // The same check once the project has a lint script, so npm runs in the copy; a second call sent
  // just after it shows how long the window keeps every other call waiting meanwhile.
  writeFileSync(join(root, "package.json"), '{"dependencies":{"react":"19"},"scripts":{"lint":"node -e \\"\\""}}');
  const linted = await session.executeAsync(
    `const [root, done] = arguments;
    const { invoke } = window.__TREVALUNE__;
    const started = performance.now();
    const check = invoke("run_workspace_stabilize_sandbox_cmd", { rootPath: root }).catch(String);
    const other = invoke("platform").then(() => performance.now() - started);
    Promise.all([check, other]).then(([answer, otherMs]) => done({ checkMs: performance.now() - started, otherMs, answer }));`,
    root,
  );
  console.log(
    `sandboxed check running npm run lint: ${linted.checkMs.toFixed(1)} ms; a call sent just after it answered after ${linted.otherMs.toFixed(1)} ms; answer ${JSON.stringify(linted.answer).slice(0, 120)}`,
  );
} finally {
  await session.close();
  rmSync(root, { recursive: true, force: true });
}
