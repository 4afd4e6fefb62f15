// Helpers of the workspace-window tests on top of the harness: elements by CSS selector, clicks
// and typing through the driver, the terminal panes' screens, project folders on disk, and the
// shells the program has started.
import { mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { programPid, startSession, waitFor } from "./harness.mjs";

export { programPid, requireDisplay, waitFor } from "./harness.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const ENTER = "\uE007";
export const PROMPT = "e2e-prompt$ ";

/**
 * A session whose terminals run bash with a prompt of our own, so a pane's prompt can be told
 * from its output. Nothing starts a shell before a workspace exists, so the start-up file can be
 * written once the home folder is there.
 */
export async function startWindowSession(options) {
  process.env.SHELL = "/bin/bash";
  const session = await startSession(options);
  writeFileSync(join(session.home, ".bashrc"), `PS1='${PROMPT}'\nunset PROMPT_COMMAND\nHISTFILE=/dev/null\n`);
  await find(session, ".workspace-shell", 20000);
  return session;
}

/** The first element under `css`, once there is one. */
export async function find(session, css, timeoutMs = 10000) {
  return waitFor(`an element ${css}`, async () => {
    const found = await session.command("POST", "/elements", { using: "css selector", value: css });
    return found.length > 0 ? found[0][ELEMENT] : undefined;
  }, timeoutMs);
}

export async function findAll(session, css) {
  const found = await session.command("POST", "/elements", { using: "css selector", value: css });
  return found.map((element) => element[ELEMENT]);
}

export async function click(session, css) {
  await session.command("POST", `/element/${await find(session, css)}/click`, {});
}

/** An XPath string literal of `text`, whatever quotes it holds. */
const xpathLiteral = (text) =>
  !text.includes('"') ? `"${text}"` : !text.includes("'") ? `'${text}'` : `concat("${text.replaceAll('"', '", \'"\', "')}")`;

/**
 * Clicks the button whose text is exactly `text`. Found and clicked as one element, so buttons
 * that come and go meanwhile never shift the click onto another.
 */
export async function clickButton(session, text) {
  const element = await waitFor(`a button "${text}"`, async () => {
    const found = await session.command("POST", "/elements", { using: "xpath", value: `//button[. = ${xpathLiteral(text)}]` });
    return found.length > 0 ? found[0][ELEMENT] : undefined;
  });
  await session.command("POST", `/element/${element}/click`, {});
}

/** Replaces the text of the input under `css` with `text`, as typed keys. */
export async function fillIn(session, css, text) {
  const element = await find(session, css);
  await session.command("POST", `/element/${element}/clear`, {});
  await session.command("POST", `/element/${element}/value`, { text });
}

/** The field of the label whose text starts with `label`. */
export async function labelledField(session, label) {
  const id = await waitFor(`a field labelled ${label}`, async () =>
    (await session.execute(
      "const found = [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith(arguments[0]) && l.htmlFor); return found ? found.htmlFor : null;",
      label,
    )) ?? undefined,
  );
  return find(session, `[id="${id}"]`);
}

/** Replaces the text of the field labelled `label` with `text`, as typed keys. */
export async function fillInLabelled(session, label, text) {
  const element = await labelledField(session, label);
  await session.command("POST", `/element/${element}/clear`, {});
  if (text !== "") await session.command("POST", `/element/${element}/value`, { text });
}

export async function labelledValue(session, label) {
  return session.command("GET", `/element/${await labelledField(session, label)}/property/value`);
}

export function pageText(session) {
  return session.execute("return document.body.innerText;");
}

export async function waitForText(session, text, timeoutMs) {
  return waitFor(
    `the page to show ${JSON.stringify(text)}`,
    async () => ((await pageText(session)).includes(text) ? true : undefined),
    timeoutMs,
  );
}

/** Fills in the new-workspace form and creates the workspace. */
export async function createWorkspace(session, { presetId, name, root }) {
  // Clicking an option selects it, as WebDriver's element click does.
  await click(session, `.sidebar__form select option[value="${presetId}"]`);
  const inputs = await findAll(session, ".sidebar__form input[type=text]");
  for (const [element, text] of [
    [inputs[0], name],
    [inputs[1], root],
  ]) {
    await session.command("POST", `/element/${element}/clear`, {});
    await session.command("POST", `/element/${element}/value`, { text });
  }
  await clickButton(session, "Create workspace");
}

/** The ids of the terminal panes shown, in page order. */
export function paneIds(session) {
  return session.execute("return [...document.querySelectorAll('.xterm-pane')].map((pane) => pane.dataset.paneId);");
}

/** The ids of the terminal panes once `count` of them are shown; `what` names the wait. */
export function waitForPanes(session, count, what) {
  return waitFor(what, async () => {
    const ids = await paneIds(session);
    return ids.length === count ? ids : undefined;
  });
}

/** The visible screen of one pane's terminal, one line per row, trailing blanks removed. */
export function paneScreen(session, paneId) {
  return session.execute(
    `const rows = document.querySelector('[data-pane-id="' + arguments[0] + '"] .xterm-rows');
     return rows ? [...rows.children].map((row) => row.textContent.replace(/\\s+$/, "")).join("\\n") : null;`,
    paneId,
  );
}

export async function waitForPane(session, paneId, what, test, timeoutMs = 30000) {
  return waitFor(
    `pane ${paneId} to show ${what}`,
    async () => {
      const screen = await paneScreen(session, paneId);
      return screen !== null && test(screen) ? screen : undefined;
    },
    timeoutMs,
  );
}

/** Keys typed into a pane's terminal, the way a user types them. */
export async function typeInPane(session, paneId, text) {
  const input = await find(session, `[data-pane-id="${paneId}"] .xterm-helper-textarea`);
  await session.command("POST", `/element/${input}/value`, { text });
}

/**
 * Keys reach a pane's shell once its setup has finished; until then they are dropped. Presses
 * Enter until the shell answers with a prompt.
 */
export async function waitUntilPaneTakesKeys(session, paneId) {
  await waitFor(
    `pane ${paneId} to take keys`,
    async () => {
      await typeInPane(session, paneId, ENTER);
      const screen = (await paneScreen(session, paneId)) ?? "";
      return screen.split("\n").some((line) => line.startsWith(PROMPT.trimEnd())) ? true : undefined;
    },
    30000,
    500,
  );
}

/** A project folder under the session's home with the given sub-folders and files. */
export function makeProject(session, name, { dirs = [], files = {} } = {}) {
  const root = join(session.home, name);
  mkdirSync(root, { recursive: true });
  for (const dir of dirs) mkdirSync(join(root, dir), { recursive: true });
  for (const [file, content] of Object.entries(files)) writeFileSync(join(root, file), content);
  return root;
}

function processTable() {
  const table = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.push({ pid: Number(entry), ppid: Number(fields[1]), exe: readlinkSync(`/proc/${entry}/exe`) });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return table;
}

/** The executables of the program's child processes: the shells of its terminal sessions. */
export function programChildren(session) {
  const pid = programPid(session);
  if (pid === undefined) throw new Error("the program of this session is not running");
  return processTable()
    .filter((entry) => entry.ppid === pid)
    .map((entry) => entry.exe);
}

/**
 * From now on notes the arguments of every call of command `cmd` the page makes (each call
 * crosses the document as an event); `recordedCalls` reads them.
 */
export function recordCalls(session, cmd) {
  return session.execute(
    `const cmd = arguments[0];
     window.__calls ??= {};
     if (window.__calls[cmd]) return;
     window.__calls[cmd] = [];
     document.addEventListener("trevalune:call", (event) => {
       const call = JSON.parse(event.detail);
       if (call.cmd === cmd) window.__calls[cmd].push(call.args);
     });`,
    cmd,
  );
}

export function recordedCalls(session, cmd) {
  return session.execute("return window.__calls[arguments[0]];", cmd);
}

/** A screenshot once the page has painted what its DOM now holds (two frames later). */
export async function snapshot(session, name) {
  await session.executeAsync("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
  return session.screenshot(name);
}

/**
 * Runs `body` and keeps a screenshot of the window when it fails, then closes the session; the
 * run fails too when the program wrote a toolkit warning meanwhile.
 * `options` are those of `startWindowSession`.
 */
export async function run(name, body, options) {
  const session = await startWindowSession(options);
  try {
    await body(session);
    console.log(`${name}: ok`);
  } catch (error) {
    await snapshot(session, `${name}-failure`).catch(() => undefined);
    console.error(error);
    process.exitCode = 1;
  } finally {
    await session.close();
  }
  // From its start to its exit, the program writes no toolkit warning.
  const warnings = session.toolkitWarnings();
  if (warnings.length > 0) {
    console.error(`${name}: the program warned on standard error:\n${warnings.join("\n")}`);
    process.exitCode = 1;
  }
}
