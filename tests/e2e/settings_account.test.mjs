// The settings dialog's calls that leave the page, in the real window on the program's test copy:
// signing in through the stand-in CLI (refused, then accepted, the password in no argv or
// environment) and out again, the provider key saved into and removed from config.yaml, the support file
// written (with what it must hold and without any secret), and the update check once the release
// server has stopped.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, rmdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startServicesRun } from "./fake_services.mjs";
import {
  click,
  clickButton,
  fillInLabelled,
  find,
  labelledValue,
  requireDisplay,
  run,
  snapshot,
  waitFor,
  waitForText,
} from "./workspace_window.mjs";

requireDisplay();

const EMAIL = "dana@example.test";
const PASSWORD = "pa55-Window-e2e";
const API_KEY = "sk-e2e-window-key-7f3a9c";
// The release manifest is missing while the service runs, so the check at start fails with 404.
const { cli, fake, end } = await startServicesRun("settings-account", { control: { password: PASSWORD } });

/** Every text and field value the page holds: no secret may be among them. */
const pageHolds = (session) =>
  session.execute("return document.body.innerText + '\\n' + [...document.querySelectorAll('input, textarea')].map((i) => i.value).join('\\n');");

const configYaml = (home) => join(home, ".config", "corventis", "config.yaml");

const prepare = (home) => {
  mkdirSync(join(home, "Downloads"));
  // A folder where the provider file belongs: the first save must fail.
  mkdirSync(configYaml(home), { recursive: true });
};

await run("settings_account", async (session) => {
  const home = session.home;
  await click(session, ".sidebar__settings");
  await find(session, ".modal");
  await waitForText(session, "Not logged in");
  await waitFor("the CLI to be detected", async () =>
    (await session.execute("return document.querySelector('.modal .settings-status')?.textContent;")) === "CLI detected automatically." ? true : undefined,
  );

  // A refused sign-in keeps both fields and shows the CLI's answer.
  await fillInLabelled(session, "Email", EMAIL);
  await fillInLabelled(session, "Password", "not-the-password");
  await clickButton(session, "Sign in");
  const refusal = await waitFor("the refusal", async () =>
    (await session.execute("return document.querySelector('.settings-login-form .settings-status')?.textContent;")) ?? undefined,
  );
  assert.equal(refusal, "Invalid email or password.");
  assert.equal(await labelledValue(session, "Email"), EMAIL);
  assert.equal(await labelledValue(session, "Password"), "not-the-password");

  // Accepted: the stand-in stores its token, which the fake account service takes.
  await fillInLabelled(session, "Password", PASSWORD);
  await clickButton(session, "Sign in");
  await waitForText(session, `Logged in as ${EMAIL}`).catch((error) => {
    throw new Error(`${error.message}; login runs: ${JSON.stringify(cli.runs().filter((entry) => entry.argv[0] === "login"))}`);
  });
  await waitForText(session, "Plan: pro. Trevalune can use Veltrane and account services.");
  const logins = cli.runs().filter((run) => run.argv[0] === "login");
  assert.deepEqual(
    logins.map(({ argv, stdin, passwordMatched, passwordInArgv, passwordInEnvironment }) => ({ argv, stdin, passwordMatched, passwordInArgv, passwordInEnvironment })),
    [false, true].map((passwordMatched) => ({ argv: ["login", "-e", EMAIL], stdin: "pipe", passwordMatched, passwordInArgv: false, passwordInEnvironment: false })),
  );
  const token = JSON.parse(readFileSync(join(home, ".corventis", "config.json"), "utf8")).authToken;
  await snapshot(session, "settings-account-signed-in");

  // The provider key: refused while a folder stands in the file's place, then saved, then removed.
  await fillInLabelled(session, "API Key", API_KEY);
  await fillInLabelled(session, "Base URL", "https://llm.example.test/v1");
  await fillInLabelled(session, "Model", "e2e-model");
  await clickButton(session, "Save BYOK settings");
  const failed = await waitForText(session, "Failed to save: ").then(() =>
    session.execute("return [...document.querySelectorAll('.modal .settings-hint')].find((p) => p.textContent.startsWith('Failed to save: ')).textContent;"),
  );
  assert.ok(!failed.includes(API_KEY), failed);
  assert.equal(await labelledValue(session, "API Key"), API_KEY, "a failed save keeps the typed key");

  rmdirSync(configYaml(home));
  writeFileSync(configYaml(home), 'version: 1\nnotes_for_other_tools: "kept"\n');
  await clickButton(session, "Save BYOK settings");
  await waitForText(session, "BYOK settings saved.");
  const saved = readFileSync(configYaml(home), "utf8");
  assert.match(saved, /^byok:\n {2}api_key: "sk-e2e-window-key-7f3a9c"\n {2}base_url: "https:\/\/llm\.example\.test\/v1"\n {2}model: "e2e-model"\n/m);
  assert.match(saved, /^notes_for_other_tools: "kept"$/m);
  assert.equal(statSync(configYaml(home)).mode & 0o777, 0o600);
  assert.deepEqual(readdirSync(join(home, ".config", "corventis")), ["config.yaml"]);
  assert.equal(await labelledValue(session, "API Key"), "");
  await waitForText(session, "API Key (currently set — leave blank to keep it)");
  assert.ok(!(await pageHolds(session)).includes(API_KEY));

  // The support file, while a key, a token and a signed-in CLI are all on this profile.
  await clickButton(session, "Export support file");
  const created = await waitFor("the support file", async () =>
    (await session.execute("return [...document.querySelectorAll('.modal .settings-log')].map((log) => log.textContent).find((text) => text.startsWith('Support file created: '));")) ?? undefined,
  );
  const file = created.slice("Support file created: ".length);
  const text = readFileSync(file, "utf8");
  const exported = JSON.parse(text);
  assert.match(file, new RegExp(`^${join(home, "Downloads")}/corventis-trevalune-support-${exported.createdAtUnix}\\.json$`));
  assert.match(exported.correlationId, new RegExp(`^tv-${exported.createdAtUnix}-[0-9a-f]{32}$`));
  assert.equal(text, JSON.stringify(exported, null, 2), "two-space pretty, nothing after the last brace");
  const sortedEverywhere = (value) =>
    typeof value !== "object" || value === null || Array.isArray(value) ||
    (Object.keys(value).join("\n") === Object.keys(value).sort().join("\n") && Object.values(value).every(sortedEverywhere));
  assert.ok(sortedEverywhere(exported), "keys in byte order at every level");
  assert.equal(exported.platform, "linux");
  assert.deepEqual(exported.cli, { detected: true, path: cli.path });
  assert.equal(exported.workspaceCount, 0);
  assert.equal(typeof exported.settings, "object");
  assert.ok(exported.diagnosticLog.length > 0 && session.diagnosticLog().includes(exported.diagnosticLog), "the log as it was");
  for (const secret of [API_KEY, PASSWORD, token]) assert.ok(!text.includes(secret), `${secret} in the support file`);
  const exportLines = session.diagnosticLog().split("\n").filter((line) => line.includes("diagnostics exported"));
  assert.equal(exportLines.length, 1);
  assert.ok(exportLines[0].endsWith(`diagnostics exported correlation_id=${exported.correlationId} path=${file}`), exportLines[0]);

  await clickButton(session, "Remove stored key");
  await waitForText(session, "API key removed.");
  const removed = readFileSync(configYaml(home), "utf8");
  assert.ok(!removed.includes(API_KEY), removed);
  assert.match(removed, /^ {2}api_key: ""$/m);
  assert.match(removed, /^notes_for_other_tools: "kept"$/m);
  await waitForText(session, "API Key (not set)");
  assert.equal(await session.execute("return [...document.querySelectorAll('.modal button')].some((b) => b.textContent === 'Remove stored key');"), false);

  // Signing out shows the CLI's answer; the form comes back with the e-mail and without the password.
  await clickButton(session, "Log out");
  await waitForText(session, "Not logged in");
  assert.equal(await session.execute("return document.querySelector('.modal .settings-status:not(.ok):not(.warn)')?.textContent ?? null;"), "Logged out.");
  assert.equal(await labelledValue(session, "Email"), EMAIL);
  assert.equal(await labelledValue(session, "Password"), "");

  // The update check with the release server gone: its own error text, and still nothing checked.
  const updateLog = () =>
    session.execute("return [...document.querySelectorAll('.modal .settings-log')].map((log) => log.textContent).find((text) => text.startsWith('All Trevalune update manifests failed: ')) ?? null;");
  const atStart = await waitFor("the check made at start", async () => (await updateLog()) ?? undefined);
  assert.match(atStart, /^All Trevalune update manifests failed: https:\/\/releases\.corventis\.io\/\S+: .*404/);
  await fake.stop();
  await clickButton(session, "Check for updates");
  const stopped = await waitFor("the check against the stopped server", async () => {
    const line = await updateLog();
    return line !== null && line !== atStart ? line : undefined;
  });
  assert.match(stopped, /^All Trevalune update manifests failed: https:\/\/releases\.corventis\.io\/\S+: \S/);
  assert.match(stopped, /[Cc]ouldn't connect|[Cc]onnection refused/);
  assert.equal(await session.execute("return [...document.querySelectorAll('.modal .settings-account span')].map((s) => s.textContent).includes('Not checked yet.');"), true);
  await snapshot(session, "settings-account-update-failed");
}, { prepare });
await end();
