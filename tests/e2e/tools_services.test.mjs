// The tools panel against running services, in the real window on the program's test copy with
// every service host sent to the fake HTTPS service and the stand-in CLI as the main agent:
// Health's three row states, the Templates request exactly as the service receives it, a KIV plan
// whose last step fails rolled back on a real folder, a remote file plan naming an unsafe file
// refused, and the dev pane of the preset running the project's `npm run dev` until the workspace
// is deleted.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { startServicesRun } from "./fake_services.mjs";
import { acceptDialog, openDialogs } from "./x11_dialogs.mjs";
import {
  click,
  clickButton,
  createWorkspace,
  makeProject,
  programPid,
  requireDisplay,
  run,
  snapshot,
  waitFor,
  waitForPane,
  waitForPanes,
  waitForText,
} from "./workspace_window.mjs";

requireDisplay();

const TEMPLATES = "account.corventis.io/api/template-service";
const health = {
  "models.corventis.io/health": { status: 200, body: { status: "ok" } },
  "veltrane.corventis.io/health": { status: 401, body: { error: "token required" } },
  [`${TEMPLATES}/stats`]: { status: 403, body: { error: "forbidden" } },
  "ostrel.corventis.io/api/repo/my-repos": { status: 500, body: "broken" },
  "releases.corventis.io/downloads/trevalune-manifest.json": { status: 200, body: {} },
};
const { fake, end } = await startServicesRun("tools-services", { answers: health });
// npm runs the project's scripts offline: nothing is fetched.
Object.assign(process.env, {
  npm_config_offline: "true",
  npm_config_update_notifier: "false",
  npm_config_audit: "false",
  npm_config_fund: "false",
});

const projectFiles = {
  "package.json": JSON.stringify({ name: "kiv-fixture", version: "1.0.0", private: true, scripts: { dev: "node dev-server.js", lint: "node lint.js" } }, null, 2),
  "dev-server.js": 'console.log("fixture dev server listening on 5173");\nsetInterval(() => {}, 1 << 30);\n',
  "lint.js": 'console.log("src/app.ts:2:10: lint refuses this change");\nprocess.exit(1);\n',
  "src/app.ts": "export function main() {\n  return 1;\n}\n",
};

/** Every file under `root` with its bytes, by relative path. */
function tree(root) {
  const files = {};
  const visit = (folder) => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(folder, entry.name);
      if (entry.isDirectory()) visit(path);
      else files[relative(root, path)] = readFileSync(path, "latin1");
    }
  };
  visit(root);
  return files;
}

const showTab = (session, label) =>
  session.execute("[...document.querySelectorAll('.services-panel__tab')].find((tab) => tab.textContent === arguments[0]).click();", label);

/** Sets a React-controlled text box's value as one input event. */
const setBox = (session, css, text) =>
  session.execute(
    `const box = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, arguments[1]);
     box.dispatchEvent(new Event("input", { bubbles: true }));`,
    css,
    text,
  );

const requestsTo = (host, path) => fake.requests().filter((request) => request.host === host && request.url === path);

const kivState = (session) =>
  session.execute(
    `const panel = document.querySelector(".kiv-panel");
     return {
       plan: panel.querySelector("#kiv-panel-plan").value,
       approved: panel.querySelector("input[type=checkbox]").checked,
       applying: [...panel.querySelectorAll("button")].some((b) => b.textContent === "Applying…"),
       log: panel.querySelector(".kiv-panel__log")?.textContent ?? null,
     };`,
  );

/** Puts the plan in its box, ticks the approval, applies, and returns the new run log once the run has ended. */
async function applyPlan(session, plan) {
  const text = JSON.stringify(plan, null, 2);
  const { log: before } = await kivState(session);
  await setBox(session, "#kiv-panel-plan", text);
  await waitFor("the plan in its box", async () => ((await kivState(session)).plan === text ? true : undefined));
  await click(session, ".kiv-panel input[type=checkbox]");
  await waitFor("the approval", async () => ((await kivState(session)).approved ? true : undefined));
  await click(session, ".kiv-panel button.is-primary");
  return waitFor(
    "the KIV run to end",
    async () => {
      const { log, applying } = await kivState(session);
      return log !== null && log !== before && !applying ? log : undefined;
    },
    60000,
  );
}

await run("tools_services", async (session) => {
  const root = makeProject(session, "kiv-shop", { dirs: ["src"], files: projectFiles });
  await createWorkspace(session, { presetId: "agentDev", name: "Shop", root });
  const [, devPane] = await waitForPanes(session, 2, "the agent and dev panes");
  // A narrow pane wraps long lines: look at the screen's rows joined.
  await waitForPane(session, devPane, "the dev server's line", (screen) => screen.replaceAll("\n", "").includes("fixture dev server listening on 5173"));
  const devServers = () =>
    readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name))
      .filter((name) => {
        try {
          return readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").includes("dev-server.js");
        } catch {
          return false;
        }
      });
  assert.equal(devServers().length, 1, "one dev server, started by the dev pane");

  // Health: every row its own state from the fake's answers, all probes without a token.
  await showTab(session, "Health");
  await clickButton(session, "Run health checks");
  const rows = await waitFor("the health results", async () => {
    const found = await session.execute(
      "return [...document.querySelectorAll('.service-health__row')].map((row) => [row.querySelector('strong').textContent, row.className.replace('service-health__row ', ''), row.querySelector('.service-health__result span').textContent.replace(/ · \\d+ ms · /, ' · ')]);",
    );
    return found.every(([, state]) => state.startsWith("is-")) ? found : undefined;
  });
  assert.deepEqual(rows, [
    ["Dravo account", "is-healthy", "200 · Reachable"],
    ["Model Router", "is-healthy", "200 · Reachable"],
    ["Veltrane", "is-protected", "401 · Reachable; authentication required"],
    ["Template Service", "is-protected", "403 · Reachable; authentication required"],
    ["Ostrel repositories", "is-unhealthy", "500 · Unexpected HTTP 500"],
    ["V4 Gateway", "is-unhealthy", "404 · Unexpected HTTP 404"],
    ["Trevalune updates", "is-healthy", "200 · Reachable"],
  ]);
  await snapshot(session, "tools-services-health");

  // Templates, signed out: the request as the service receives it, and its error line.
  fake.answer({ [`${TEMPLATES}/match`]: { status: 500, body: "" } });
  await showTab(session, "Templates");
  await setBox(session, ".services-panel__input", "Bakery landing page with a menu");
  await clickButton(session, "Match template");
  await waitForText(session, "Template service error (500)");
  const [matched] = requestsTo("account.corventis.io", "/api/template-service/match");
  const body = JSON.stringify({ vision: "Bakery landing page with a menu" });
  assert.deepEqual(matched, {
    method: "POST",
    host: "account.corventis.io",
    url: "/api/template-service/match",
    headers: [
      ["Host", "account.corventis.io"],
      ["Accept", "application/json"],
      ["Content-Type", "application/json"],
      ["Content-Length", String(body.length)],
    ],
    body,
  });

  // KIV: an approved plan whose last step (the sandboxed check) fails leaves the folder as it was,
  // also the file the plan addresses with a backslash.
  fake.answer({
    [`${TEMPLATES}/match`]: { status: 200, body: { success: true, html: "<!DOCTYPE html><html><head><title>{{TITLE}}</title></head><body>Landing</body></html>" } },
    [`${TEMPLATES}/scaffold`]: { status: 200, body: { scaffold: { file_plan: ["index.html", "about.html"] } } },
  });
  await showTab(session, "KIV");
  const before = tree(root);
  const plan = {
    workspace_type: "brownfield",
    instructions: [
      { sequence: 3, engine: "STABILIZATION", command: "RUN_CHECKS", payload: {} },
      { sequence: 1, engine: "AST_TRANSFORMER", command: "MUTATE", payload: { file_path: "src\\app.ts", operation: "REPLACE_BODY", target_node: "main", code_payload: "return 2;" } },
      { sequence: 2, engine: "CLI_TEMPLATE", command: "EXECUTE_TEMPLATE_INJECTION", payload: { template_id: "landing-basic", target_dir: "landing", variables: { TITLE: "Shop" } } },
    ],
  };
  const log = await applyPlan(session, plan);
  const entries = log.split("\n\n[");
  assert.equal(entries.length, 4, log);
  assert.equal(entries[0], "[1] EXECUTION — OK\nLocal AST REPLACE_BODY applied to src/app.ts");
  assert.equal(entries[1], "2] EXECUTION — OK\nWrote landing/index.html\nScaffold stub landing/about.html");
  assert.match(entries[2], /^3\] STABILIZATION — FAIL\n\[sandbox\] \$ npm run lint\n[^]*src\/app\.ts:2:10: lint refuses this change[^]*--- Parsed diagnostics ---\nsrc\/app\.ts:2 lint refuses this change$/);
  assert.equal(entries[3], "4] EXECUTION — OK\nTransaction rolled back 3 changed file(s).");
  assert.deepEqual(tree(root), before, "every file as it was");
  assert.ok(statSync(join(root, "landing")).isDirectory(), "the folder made for new files stays");
  await snapshot(session, "tools-services-kiv-rolled-back");

  // A file plan from the service that names a file outside the HTML pages is refused before any write.
  fake.answer({
    [`${TEMPLATES}/match`]: { status: 200, body: { success: true, html: "<html><body>pwned</body></html>" } },
    [`${TEMPLATES}/scaffold`]: { status: 200, body: { scaffold: { file_plan: ["package.json"] } } },
  });
  const refused = await applyPlan(session, { workspace_type: "greenfield", instructions: [plan.instructions[2]] });
  assert.equal(refused, "[1] EXECUTION — FAIL\nTemplate file plan names an unsafe file: package.json");
  assert.deepEqual(tree(root), before);

  // Deleting the workspace ends its dev server.
  const program = programPid(session);
  await click(session, ".sidebar__workspace-delete");
  const [dialog] = await waitFor("the delete question", async () => {
    const dialogs = await openDialogs(program);
    return dialogs.length === 1 ? dialogs : undefined;
  });
  await acceptDialog(dialog);
  await waitFor("the dev server to end with the workspace", () => (devServers().length === 0 ? true : undefined));
});
await end();
