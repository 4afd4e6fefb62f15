// The tools panel's tab bodies scroll instead of squeezing their blocks: at the smallest window
// the Creative brief keeps its six rows, and the KIV request and plan boxes keep their four and
// twelve rows once a plan's log shows and the template catalogue is open.
import assert from "node:assert/strict";
import {
  click,
  clickButton,
  createWorkspace,
  find,
  makeProject,
  requireDisplay,
  run,
  snapshot,
  waitFor,
  waitForPanes,
} from "./workspace_window.mjs";

requireDisplay();

/** Each textarea of the shown tab body: its rows, its height and the height its rows need. */
const boxes = (session) =>
  session.execute(
    `const body = document.querySelector(".services-panel__body");
     return {
       scrolls: body.scrollHeight > body.clientHeight && getComputedStyle(body).overflowY === "auto",
       boxes: [...body.querySelectorAll("textarea")].map((box) => {
         const style = getComputedStyle(box);
         const chrome = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((sum, key) => sum + parseFloat(style[key]), 0);
         return { label: box.getAttribute("aria-label") ?? box.id, rows: box.rows, height: box.getBoundingClientRect().height, needed: box.rows * parseFloat(style.lineHeight) + chrome };
       }),
     };`,
  );

function assertRowsKept(seen, what) {
  for (const box of seen.boxes) {
    assert.ok(box.height >= box.needed - 1, `${what}: ${box.label} holds its ${box.rows} rows: ${JSON.stringify(box)}`);
  }
}

const openTab = (session, label) =>
  session.execute("[...document.querySelectorAll('.services-panel__tab')].find((tab) => tab.textContent === arguments[0]).click();", label);

await run("tools_tab_boxes", async (session) => {
  await session.command("POST", "/window/rect", { width: 960, height: 600 });
  // A package.json makes it a project: the plan is made locally once the architect cannot be reached.
  const root = makeProject(session, "boxes", { files: { "package.json": '{"name":"boxes","version":"1.0.0"}' } });
  await createWorkspace(session, { presetId: "agentSolo", name: "Boxes", root });
  await waitForPanes(session, 1, "the agent pane");

  await openTab(session, "Creative");
  await find(session, 'textarea[aria-label="Creative brief"]');
  assertRowsKept(await boxes(session), "Creative");

  await openTab(session, "KIV");
  const request = await find(session, 'textarea[aria-label="KIV request"]');
  await session.command("POST", `/element/${request}/value`, { text: "Fix the button colour in the header" });
  await clickButton(session, "1. Architect JSON");
  await waitFor("the plan's log", async () => ((await session.execute("return !!document.querySelector('.kiv-panel__log');")) ? true : undefined), 60000);
  assertRowsKept(await boxes(session), "KIV with a log");

  await click(session, ".kiv-panel__catalog summary");
  const opened = await boxes(session);
  assertRowsKept(opened, "KIV with the catalogue open");
  assert.ok(opened.scrolls, "the KIV body scrolls when its blocks are taller than the panel");
  await snapshot(session, "tools-tab-boxes-kiv");
});
