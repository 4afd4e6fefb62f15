// The banner's Login on this machine as it is set up: a terminal program of the packages opens and
// runs the CLI's interactive login, and once the CLI has stored a login, Refresh status signs in.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { startServicesRun } from "./fake_services.mjs";
import { click, requireDisplay, run, snapshot, waitFor } from "./workspace_window.mjs";

requireDisplay();

const EMAIL = "kim@example.test";
const { cli, end } = await startServicesRun("login-window", {
  control: {
    commands: {
      login: {
        stdout: "Logged in successfully\n",
        writeFiles: [{ path: "$HOME/.corventis/config.json", content: JSON.stringify({ authToken: "t-window", email: EMAIL }) }],
      },
    },
  },
});

const bannerDetail = (session) =>
  session.execute("return document.querySelector('.auth-gate .auth-gate__detail')?.textContent ?? null;");

const bannerSaying = (session, detail) =>
  waitFor(`the banner to say ${JSON.stringify(detail)}`, async () => ((await bannerDetail(session)) === detail ? true : undefined));

/** The terminal programs started for this test: those whose environment names this test's CLI log. */
function loginTerminals() {
  const marker = `CORVENTIS_STANDIN_LOG=${cli.environment.CORVENTIS_STANDIN_LOG}`;
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe.endsWith("/xterm") && readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(marker))
        found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

try {
  await run("login_window", async (session) => {
    await bannerSaying(session, "Not logged in. Run corventis login in the Main Agent terminal.");
    await click(session, ".auth-gate__primary");
    await bannerSaying(session, "Login window opened. Complete login there, then click Refresh status.");

    await waitFor("the CLI's login in the window", () => (cli.runs().some((entry) => entry.argv.join(" ") === "login") ? true : undefined));
    const terminals = await waitFor("the terminal program", () => {
      const pids = loginTerminals();
      return pids.length ? pids : undefined;
    });
    assert.equal(terminals.length, 1, `one terminal: ${terminals}`);
    await snapshot(session, "login-window");

    await click(session, ".auth-gate__refresh");
    await waitFor("the banner to go", async () => ((await session.execute("return !document.querySelector('.auth-gate');")) ? true : undefined));
  });
} finally {
  // The program lets the window be, as a user would close it; the test closes it.
  for (const pid of loginTerminals()) process.kill(pid);
  await end();
}
