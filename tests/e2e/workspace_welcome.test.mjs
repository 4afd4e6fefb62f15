// A fresh profile opens on the welcome screen: no workspace, no project folder, no terminals.
import assert from "node:assert/strict";
import { requireDisplay, run, snapshot, waitForText } from "./workspace_window.mjs";

requireDisplay();
await run("workspace_welcome", async (session) => {
  await waitForText(session, "Welcome to Corventis Trevalune");
  const screen = await session.execute(`
    const text = (css) => [...document.querySelectorAll(css)].map((element) => element.textContent);
    return {
      title: text(".workspace-header__title"),
      headerLine: text(".workspace-header__path"),
      welcome: text(".workspace-empty h2, .workspace-empty p"),
      list: text(".workspace-empty__list li"),
      sections: text(".sidebar__section-title"),
      sidebar: text(".sidebar__empty"),
      chips: text(".chip").length,
      panes: text(".xterm-pane").length,
      footer: text(".workspace-footer__right"),
      version: text(".workspace-footer__left"),
      meta: text(".sidebar__meta-label"),
      logo: document.querySelector(".workspace-empty__logo")?.naturalWidth ?? 0,
    };`);
  assert.deepEqual(screen, {
    title: ["Corventis Trevalune"],
    headerLine: ["Create a workspace to launch your agent terminals."],
    welcome: [
      "Welcome to Corventis Trevalune",
      "Pick a preset, choose your project folder, and launch multiple terminals with a starred Main Agent pane.",
    ],
    list: [
      "Agent + Dev — analysis + live preview",
      "Deep Analysis — agent + highlighted report panel",
      "Full Stack — agent, dev server, git shell",
    ],
    sections: ["Workspaces", "New workspace"],
    sidebar: ["No workspaces yet. Create one below."],
    chips: 0,
    panes: 0,
    footer: ["Ready"],
    version: ["Corventis Trevalune v1.3.28"],
    meta: ["Account", "CLI"],
    logo: 500,
  });
  await snapshot(session, "workspace-welcome");
});
