// Checks that every preset's terminals fit their panes at given window sizes, with the tools panel
// shown or hidden: each widget is no wider than its box (or exactly the smallest grid, 30 columns,
// in a box narrower than that), each session is as large as its widget, a narrow pane's session
// starts at its box's size, and the panes left open follow the window to its next size without
// anything scrolling sideways. Nothing the program writes to standard error meanwhile is a GLib,
// GTK or WebKit warning.
import assert from "node:assert/strict";
import {
  ENTER,
  click,
  createWorkspace,
  makeProject,
  paneScreen,
  recordCalls,
  recordedCalls,
  requireDisplay,
  snapshot,
  startWindowSession,
  typeInPane,
  waitFor,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

const MIN_COLS = 30;
// The widget keeps this much of its box for its scroll bar; a fit leaves less than a cell beside it.
const SCROLLBAR = 14;
const TOOLS_LABEL = "Show tools panel (Report · Creative · Veltrane · Templates)";

// Full Stack last: its panes are the ones shown when the window changes size.
const presets = [
  ["agentSolo", 1],
  ["agentDev", 2],
  ["analysis", 2],
  ["v4Operating", 1],
  ["fullStack", 3],
];

let asked = 0;

/**
 * What one pane shows of its size: the widget's grid (a row of 400 "x" wraps at its columns), its
 * box, and the session's size as the shell reports it.
 */
async function measurePane(session, pane) {
  const mark = `size-${++asked}`;
  const answer = new RegExp(`^${mark} (\\d+) (\\d+)$`);
  await typeInPane(session, pane, `clear; printf 'x%.0s' $(seq 1 400); echo; echo ${mark} $(stty size)${ENTER}`);
  const screen = await waitFor(`pane ${pane} to answer ${mark}`, async () => {
    const shown = await paneScreen(session, pane);
    return shown !== null && shown.split("\n").some((line) => answer.test(line)) ? shown : undefined;
  });
  const lines = screen.split("\n");
  const [, rows, cols] = lines.map((line) => answer.exec(line)).find((match) => match !== null);
  const layout = await session.execute(
    `const pane = document.querySelector('[data-pane-id="' + arguments[0] + '"]');
     const box = pane.querySelector(".xterm-pane__terminal");
     const style = getComputedStyle(box);
     const scrolled = [];
     for (let at = box; at; at = at.parentElement) if (at.scrollLeft !== 0) scrolled.push(at.className);
     return {
       boxWidth: box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
       screenWidth: pane.querySelector(".xterm-screen").getBoundingClientRect().width,
       widgetRows: pane.querySelector(".xterm-rows").children.length,
       scrolled,
     };`,
    pane,
  );
  const widgetCols = /^x+/.exec(lines.find((line) => line.startsWith("x")) ?? "")?.[0].length ?? 0;
  return { ...layout, widgetCols, session: { cols: Number(cols), rows: Number(rows) } };
}

/** Checks that the pane's widget fits its box and its session has the widget's size. */
async function checkPane(session, pane, where) {
  await waitUntilPaneTakesKeys(session, pane);
  const seen = await measurePane(session, pane);
  const what = `${where}, pane ${pane}: ${JSON.stringify(seen)}`;
  assert.equal(seen.session.cols, seen.widgetCols, `the session has the widget's columns; ${what}`);
  assert.equal(seen.session.rows, seen.widgetRows, `the session has the widget's rows; ${what}`);
  assert.ok(seen.widgetCols >= MIN_COLS, `never below the smallest grid; ${what}`);
  const cell = seen.screenWidth / seen.widgetCols;
  if (seen.screenWidth > seen.boxWidth) {
    assert.equal(seen.widgetCols, MIN_COLS, `only the smallest grid is wider than its box; ${what}`);
  } else {
    assert.ok(seen.widgetCols === MIN_COLS || seen.boxWidth - seen.screenWidth < cell + SCROLLBAR, `the widget fills its box; ${what}`);
  }
  assert.deepEqual(seen.scrolled, [], `nothing around the terminal scrolls sideways; ${what}`);
  return seen;
}

async function setWindow(session, width, height) {
  await session.command("POST", "/window/rect", { width, height });
  await waitFor(`the window to be ${width} × ${height}`, async () => {
    const size = await session.execute("return [window.outerWidth, window.outerHeight];");
    return size[0] === width && size[1] === height ? true : undefined;
  });
}

async function showTools(session, shown) {
  const isShown = () => session.execute("return !!document.querySelector('.services-panel');");
  if ((await isShown()) === shown) return;
  await click(session, ".sidebar__settings");
  await waitFor("the settings dialog", async () =>
    (await session.execute(
      "const row = [...document.querySelectorAll('.modal label.settings-row')].find((r) => r.textContent === arguments[0]); if (!row) return false; row.querySelector('input').click(); return true;",
      TOOLS_LABEL,
    )) || undefined,
  );
  await click(session, ".modal__close");
  await waitFor(`the tools panel to be ${shown ? "shown" : "hidden"}`, async () => ((await isShown()) === shown ? true : undefined));
}

/** Opens the workspace named `name` and checks every pane; its sessions must start at their size. */
async function openAndCheck(session, name, count, where) {
  const spawnsBefore = (await recordedCalls(session, "pty_spawn")).length;
  await session.execute(
    "[...document.querySelectorAll('.sidebar__item')].find((item) => item.querySelector('.sidebar__item-name').textContent === arguments[0]).click();",
    name,
  );
  const spawned = await waitFor(`the ${count} sessions of ${name}`, async () => {
    const calls = (await recordedCalls(session, "pty_spawn")).slice(spawnsBefore);
    return calls.length >= count ? calls : undefined;
  });
  const panes = await waitForPanes(session, count, `the panes of ${name}`);
  const sizes = [];
  for (const pane of panes) sizes.push(await checkPane(session, pane, `${where}, ${name}`));
  // Each session started at its widget's size: a narrow pane with its box's, not 80 × 24 after a wait.
  const key = ({ cols, rows }) => `${cols}x${rows}`;
  assert.deepEqual(
    spawned.map((call) => key(call.options)).sort(),
    sizes.map((seen) => key({ cols: seen.widgetCols, rows: seen.widgetRows })).sort(),
    `${where}, ${name}: the sessions started at their panes' sizes`,
  );
  return panes;
}

/**
 * Makes a workspace of every preset, then, for each [width, height, tools shown] in turn, sets the
 * window and checks the panes left open and every preset's panes opened afresh. `name` names the
 * screenshots, one per preset at each 1400 × 900 size with the tools shown.
 */
export async function checkPaneSizes(name, sizes) {
  requireDisplay();
  const session = await startWindowSession();
  try {
    await recordCalls(session, "pty_spawn");
    await setWindow(session, 1400, 900);
    for (const [presetId] of presets) {
      await createWorkspace(session, { presetId, name: presetId, root: makeProject(session, presetId) });
      await waitFor(`workspace ${presetId} to open`, async () =>
        (await session.execute("return document.querySelector('.sidebar__item.is-active .sidebar__item-name')?.textContent;")) === presetId
          ? true
          : undefined,
      );
    }
    let last = null;
    for (const [width, height, tools] of sizes) {
      await setWindow(session, width, height);
      await showTools(session, tools);
      const where = `${width} × ${height}, tools ${tools ? "shown" : "hidden"}`;
      // The panes of the workspace left open follow the window's new size.
      if (last !== null) for (const pane of last) await checkPane(session, pane, `${where}, after the resize`);
      for (const [presetId, count] of presets) {
        last = await openAndCheck(session, presetId, count, where);
        if (width === 1400 && height === 900 && tools) await snapshot(session, `${name}-${presetId}-1400x900`);
      }
    }
  } catch (error) {
    await snapshot(session, `${name}-failure`).catch(() => undefined);
    console.error(error);
    process.exitCode = 1;
  }
  await session.close();
  const warnings = session.toolkitWarnings();
  if (warnings.length > 0) {
    console.error(`the program warned on standard error:\n${warnings.join("\n")}`);
    process.exitCode = 1;
  }
  if (!process.exitCode) console.log(`${name}: ok`);
}
