// The shipped CLI package installs from the settings dialog through the real npm into the
// session's home, and the main agent pane then starts that CLI (the stand-in, whose agent mode
// prints a banner).
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import {
  clickButton,
  click,
  createWorkspace,
  makeProject,
  paneScreen,
  requireDisplay,
  run,
  snapshot,
  waitForPane,
  waitForPanes,
  waitFor,
  waitForText,
} from "./workspace_window.mjs";

/** The argument vectors of every process that can be read. */
function commandLines() {
  const lines = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      lines.push(readFileSync(`/proc/${name}/cmdline`, "utf8").split("\0").filter((part) => part !== ""));
    } catch {
      // gone meanwhile
    }
  }
  return lines;
}

requireDisplay();

// npm works offline here: the package has no dependencies and nothing else is fetched.
Object.assign(process.env, {
  npm_config_offline: "true",
  npm_config_update_notifier: "false",
  npm_config_audit: "false",
  npm_config_fund: "false",
});

await run("cli_install", async (session) => {
  process.env.npm_config_cache = join(session.home, ".npm");
  const root = makeProject(session, "rocket", { files: { "index.html": "<!doctype html>" } });
  await createWorkspace(session, { presetId: "analysis", name: "Rocket", root });
  await waitForPanes(session, 2, "both panes of the preset");

  await click(session, ".sidebar__settings");
  await clickButton(session, "Install verified CLI 1.13.39");
  const cli = join(session.home, ".local", "bin", "corventis");
  await waitForText(session, `Installed and verified Corventis CLI 1.13.39 at ${cli}.`, 90000);

  const [main, shell] = await waitForPanes(session, 2, "the panes after the restart");
  // A narrow pane wraps long lines: look at the screen's rows joined.
  const joined = (text) => text.replaceAll("\n", "");
  const screen = await waitForPane(session, main, "the installed CLI's agent banner", (text) =>
    joined(text).includes("Corventis agent 1.13.39 (stand-in)"),
  );
  const agents = await waitFor("a process running the installed CLI's agent", async () => {
    const found = commandLines().filter((argv) => argv.includes(cli) && argv.at(-1) === "agent");
    return found.length > 0 ? found : undefined;
  });
  assert.equal(agents.length, 1, `one agent, started by the installed CLI's path:\n${screen}`);
  assert.ok(!(await paneScreen(session, shell)).includes("stand-in"), "only the main agent pane runs the CLI");
  await snapshot(session, "cli-install");
});
