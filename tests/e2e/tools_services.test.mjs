// The tools panel and the prompt bar against running services, in the real window on the
// program's test copy with every service host sent to the fake HTTPS service and the stand-in CLI
// as the main agent. Signed out: Health's three row states, the Templates request exactly as the
// service receives it, a KIV plan whose last step fails rolled back on a real folder, a remote
// file plan naming an unsafe file refused. Signed in: the architect's request and plan, Ostrel's
// push question and Cancel, the exact bytes the prompt bar types into the main agent, routed or
// not, and "Debug mode" reaching the restarted agent's environment. Throughout, the preset's dev pane runs the project's `npm run dev` until the workspace
// is deleted.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { startServicesRun } from "./fake_services.mjs";
import { alive, descendants } from "./harness.mjs";
import { acceptDialog, dismissDialog, openDialogs } from "./x11_dialogs.mjs";
import {
  click,
  clickButton,
  createWorkspace,
  ENTER,
  fillInLabelled,
  find,
  makeProject,
  programPid,
  recordCalls,
  recordedCalls,
  requireDisplay,
  run,
  snapshot,
  waitFor,
  waitForPane,
  waitForPanes,
  waitForText,
} from "./workspace_window.mjs";

requireDisplay();

const SHIFT = "\uE008";
const TEMPLATES = "account.corventis.io/api/template-service";
const health = {
  "models.corventis.io/health": { status: 200, body: { status: "ok" } },
  "veltrane.corventis.io/health": { status: 401, body: { error: "token required" } },
  [`${TEMPLATES}/stats`]: { status: 403, body: { error: "forbidden" } },
  "ostrel.corventis.io/api/repo/my-repos": { status: 500, body: "broken" },
  "releases.corventis.io/downloads/trevalune-manifest.json": { status: 200, body: {} },
};
const { work, cli, fake, end } = await startServicesRun("tools-services", { answers: health });
const agentInput = join(work, "agent-input");
Object.assign(process.env, {
  CORVENTIS_STANDIN_AGENT_INPUT: agentInput,
  // npm runs the project's scripts offline: nothing is fetched.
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

/** The processes below the program (other tests run beside this one) whose argument vector passes `test`. */
function processes(program, test) {
  return descendants(program).filter((pid) => {
    try {
      return test(readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").filter((part) => part !== ""));
    } catch {
      return false; // gone meanwhile
    }
  });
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
  const program = programPid(session);
  const devServers = processes(program, (argv) => argv.includes("dev-server.js"));
  /** The stand-in agents the program runs, with the debug flag each was started with. */
  const agents = () =>
    processes(program, (argv) => argv.at(-1) === "agent" && argv.some((part) => part.endsWith("corventis.js"))).map((pid) => {
      const environment = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0");
      return { pid, debug: environment.find((entry) => entry.startsWith("CORVENTIS_DEBUG="))?.slice("CORVENTIS_DEBUG=".length) };
    });
  assert.equal(devServers.length, 1, "one dev server, started by the dev pane");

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

  // Signed in from here, through the dialog: the stand-in stores its token, the fake account service takes it.
  await click(session, ".sidebar__settings");
  await fillInLabelled(session, "Email", "kiv@example.test");
  await fillInLabelled(session, "Password", "any password");
  await clickButton(session, "Sign in");
  await waitForText(session, "Logged in as kiv@example.test");
  await click(session, ".modal__close");
  const token = JSON.parse(readFileSync(join(session.home, ".corventis", "config.json"), "utf8")).authToken;

  // The architect asks the code-analysis service with the token and shows the plan it answers.
  const architected = {
    workspace_type: "BROWNFIELD",
    analysis: { detected_framework: "express" },
    instructions: [plan.instructions[1], plan.instructions[0]],
  };
  fake.answer({ "veltrane.corventis.io/api/veltrane/process": { status: 200, body: { result: `Plan follows.\n${JSON.stringify(architected)}` } } });
  await setBox(session, '.kiv-panel textarea[aria-label="KIV request"]', "add billing to the shop");
  await clickButton(session, "1. Architect JSON");
  await waitFor("the architect's plan", async () => ((await kivState(session)).plan === JSON.stringify(architected, null, 2) ? true : undefined));
  assert.equal((await kivState(session)).log, "Architect: BROWNFIELD · express · 2 instruction(s)");
  const asked = requestsTo("veltrane.corventis.io", "/api/veltrane/process");
  assert.equal(asked.length, 1);
  assert.deepEqual(
    asked[0].headers.filter(([name]) => ["Authorization", "Cookie"].includes(name)),
    [["Authorization", `Bearer ${token}`], ["Cookie", `corventis-auth-token=${token}`]],
  );
  const architectBody = JSON.parse(asked[0].body);
  assert.deepEqual(Object.keys(architectBody), ["request", "context", "execution_mode"]);
  assert.deepEqual(architectBody.context, { project_path: root });
  assert.ok(architectBody.request.includes("add billing to the shop"), architectBody.request);

  // Ostrel asks before a push; Cancel runs nothing. A listing runs the CLI and shows its answer.
  await showTab(session, "Ostrel");
  await recordCalls(session, "plugin:dialog|message");
  const ostrelOutput = () => session.execute("return document.querySelector('.services-panel__terminal').textContent;");
  const initialOutput = await ostrelOutput();
  await clickButton(session, "Push to Ostrel");
  const [question] = await waitFor("the push question", async () => {
    const dialogs = await openDialogs(program);
    return dialogs.length === 1 ? dialogs : undefined;
  });
  assert.deepEqual(await recordedCalls(session, "plugin:dialog|message"), [
    { message: `Push “Shop” to Corventis Ostrel as private?\n\nThis uploads readable project files from ${root}.`, buttons: "OkCancel" },
  ]);
  await snapshot(session, "tools-services-ostrel-question");
  await dismissDialog(question);
  await waitFor("the question to close", async () => ((await openDialogs(program)).length === 0 ? true : undefined));
  assert.equal(await ostrelOutput(), initialOutput);
  assert.deepEqual(cli.runs().filter((entry) => entry.argv[0] === "repo"), []);
  await clickButton(session, "List repositories");
  await waitFor("the listing", async () => ((await ostrelOutput()) === "repo list: done" ? true : undefined));
  assert.deepEqual(cli.runs().filter((entry) => entry.argv[0] === "repo").map((entry) => entry.argv), [["repo", "list"]]);

  // The prompt bar: exactly these bytes reach the main agent (the stand-in reads its terminal raw).
  await waitFor("the stand-in agent to run", () => (agents().length === 1 ? true : undefined));
  const typed = () => {
    try {
      return readFileSync(agentInput, "latin1");
    } catch {
      return "";
    }
  };
  const promptBox = await find(session, ".agent-prompt__input");
  // Until someone types into the pane itself, a large resize of it may type the pane's startup
  // line again ("clear", then the agent's command line), also into a running agent: that line is
  // not the prompt bar's and is left out. Everything else the agent reads must be the prompt's bytes.
  const resentStartupLine = /clear\r|'[^'\r]*\/corventis' agent\r/g;
  const read = () => typed().replace(resentStartupLine, "");
  let expected = read();
  const readyForNext = () =>
    waitFor("the prompt box to be free again", async () =>
      (await session.execute("const box = document.querySelector('.agent-prompt__input'); return !box.disabled && box.value === '' && document.activeElement === box;"))
        ? true
        : undefined,
    );
  const send = async (keys, bytes) => {
    await session.command("POST", `/element/${promptBox}/value`, { text: keys });
    expected += bytes;
    await waitFor(`the agent to read ${JSON.stringify(bytes.slice(0, 80))}`, () => (read() === expected ? true : undefined)).catch((error) => {
      throw new Error(`${error.message}; it read ${JSON.stringify(read().slice(0, 400))}`);
    });
    await readyForNext();
  };
  await waitFor("the prompt box to take prompts", async () => ((await session.execute("return !document.querySelector('.agent-prompt__input').disabled;")) ? true : undefined));
  await send(`hello world${ENTER}`, "hello world\r\n");
  await session.command("POST", `/element/${promptBox}/value`, { text: "a" });
  await session.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [SHIFT, ENTER, ENTER, SHIFT].map((value, at) => ({ type: at < 2 ? "keyDown" : "keyUp", value })) }],
  });
  await session.command("DELETE", "/actions");
  await send(`b${ENTER}`, "{{{\r\na\r\nb\r\n}}}\r\n");

  // A build or repair prompt is planned first (the architect above answers again) and goes out as
  // one block, the plan's line first; the KIV tab is shown and stored.
  const marker = `@corventis-kiv:${JSON.stringify({ workspace_type: "BROWNFIELD", analysis: { detected_framework: "express" }, instruction_count: 2, executed: false })}`;
  await send(`fix the login bug in src/auth.ts${ENTER}`, `{{{\r\n${marker}\r\nfix the login bug in src/auth.ts\r\n}}}\r\n`);
  assert.equal(await session.execute("return document.querySelector('.services-panel__tab.is-active').textContent;"), "KIV");
  await waitFor("the KIV tab in settings.json", () => {
    try {
      return JSON.parse(readFileSync(join(session.home, ".local/share/io.corventis.trevalune/settings.json"), "utf8")).toolsTab === "kiv" ? true : undefined;
    } catch {
      return undefined;
    }
  });
  const long = `fix ${"0123456789".repeat(600)}`;
  await setBox(session, ".agent-prompt__input", long);
  await send(ENTER, `{{{\r\n${marker}\r\n${long}\r\n}}}\r\n`);
  await snapshot(session, "tools-services-prompt-sent");

  // "Debug mode" restarts the main agent with CORVENTIS_DEBUG=1.
  const [firstAgent] = agents();
  assert.deepEqual(agents(), [{ pid: firstAgent.pid, debug: "0" }]);
  await click(session, ".sidebar__settings");
  await session.execute(
    "[...document.querySelectorAll('.modal label.settings-row')].find((row) => row.textContent === 'Debug mode').querySelector('input').click();",
  );
  await click(session, ".modal__close");
  const restarted = await waitFor("the main agent to restart in debug mode", () => {
    const found = agents();
    return found.length === 1 && found[0].pid !== firstAgent.pid && found[0].debug === "1" ? found : undefined;
  });
  assert.equal(restarted.length, 1);

  // Deleting the workspace ends its dev server.
  await click(session, ".sidebar__workspace-delete");
  const [dialog] = await waitFor("the delete question", async () => {
    const dialogs = await openDialogs(program);
    return dialogs.length === 1 ? dialogs : undefined;
  });
  await acceptDialog(dialog);
  // Watched by its pid: a server that lost its parent would still count.
  await waitFor("the dev server to end with the workspace", () => (devServers.some(alive) ? undefined : true));
});
await end();
