// The sign-in banner reads the CLI's state: no CLI, then a CLI with no login stored on the profile.
import assert from "node:assert/strict";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { click, requireDisplay, run, snapshot, waitFor } from "./workspace_window.mjs";

const standIn = new URL("../../tools/corventis-cli/bin/corventis.js", import.meta.url).pathname;

const banner = (session) =>
  session.execute(`
    const gate = document.querySelector(".auth-gate");
    return gate && {
      tone: gate.className,
      title: gate.querySelector(".auth-gate__title").textContent,
      detail: gate.querySelector(".auth-gate__detail").textContent,
    };`);

const bannerSaying = (session, detail) =>
  waitFor(`the banner to say ${JSON.stringify(detail)}`, async () => {
    const shown = await banner(session);
    return shown?.detail === detail ? shown : undefined;
  });

requireDisplay();
await run("sign_in_banner", async (session) => {
  assert.deepEqual(await bannerSaying(session, "Corventis CLI not found. Install with: npm install -g corventis-cli"), {
    tone: "auth-gate auth-gate--warn",
    title: "Sign in required",
    detail: "Corventis CLI not found. Install with: npm install -g corventis-cli",
  });

  // A CLI where npm's per-user install puts it; the profile holds no login of it.
  const bin = join(session.home, ".local", "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "corventis"), `#!/bin/sh\nexec '${process.execPath}' '${standIn}' "$@"\n`);
  chmodSync(join(bin, "corventis"), 0o755);
  await click(session, ".auth-gate__refresh");
  assert.deepEqual(await bannerSaying(session, "Not logged in. Run corventis login in the Main Agent terminal."), {
    tone: "auth-gate auth-gate--info",
    title: "Sign in required",
    detail: "Not logged in. Run corventis login in the Main Agent terminal.",
  });
  await snapshot(session, "sign-in-banner");
});
