// How long the window stops answering when the settings dialog opens: its shipped-CLI status runs
// a "--version" probe of every CLI installation on the window thread, timed here as the command's
// round trip. Stand-in installations (one
// in the per-user npm folder, the others on PATH) answer at once, so the figure is the probing's
// own cost. Needs a display and the real-window test environment:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     xvfb-run -a node bench/settings_open_window.mjs
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { click, requireDisplay, startWindowSession } from "../tests/e2e/workspace_window.mjs";

requireDisplay();
const originalPath = process.env.PATH;

async function measure(installations) {
  const folders = [];
  const prepare = (home) => {
    for (let index = 0; index < installations; index++) {
      const folder = index === 0 ? join(home, ".local/bin") : join(home, `cli-${index}`);
      mkdirSync(folder, { recursive: true });
      const cli = join(folder, "corventis");
      writeFileSync(cli, `#!/bin/sh\necho "corventis 1.13.${index}"\n`);
      chmodSync(cli, 0o755);
      if (index > 0) folders.push(folder);
    }
  };
  // The driver hands its environment to the program, PATH included.
  const session = await startWindowSession({
    prepare: (home) => {
      prepare(home);
      process.env.PATH = [...folders, originalPath].join(":");
    },
  });
  try {
    // The window thread answers nothing else while the probe runs: its duration is the freeze.
    await click(session, ".sidebar__settings");
    return await session.executeAsync(`const [installations, done] = arguments;
      (async () => {
        const times = [];
        for (let run = 0; run < 5; run++) {
          const started = performance.now();
          const status = await window.__TREVALUNE__.invoke("get_bundled_cli_status", {});
          times.push(Math.round(performance.now() - started));
          if (!status.installed) throw new Error("no CLI detected");
        }
        times.sort((a, b) => a - b);
        done({ installations, medianMs: times[2], maxMs: times[4] });
      })().catch((error) => done({ installations, error: String(error) }));`, installations);
  } finally {
    process.env.PATH = originalPath;
    await session.close();
  }
}

const results = [];
for (const installations of (process.env.BENCH_CLIS ?? "1,3,1,3").split(",").map(Number)) results.push(await measure(installations));
console.log(JSON.stringify(results));
