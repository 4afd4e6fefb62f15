// The stand-in Corventis CLI (tools/corventis-cli) for a real-window test: a `corventis` launcher in
// a folder of the test's own, the control file that scripts it, and the log of its runs.
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export function installStandInCli(folder, control = {}) {
  mkdirSync(folder, { recursive: true });
  const script = new URL("../../tools/corventis-cli/bin/corventis.js", import.meta.url).pathname;
  const path = join(folder, "corventis");
  writeFileSync(path, `#!/bin/sh\nexec "${process.execPath}" "${script}" "$@"\n`);
  chmodSync(path, 0o755);
  const controlFile = join(folder, "standin-control.json");
  writeFileSync(controlFile, JSON.stringify(control));
  const logFile = join(folder, "standin-runs.log");
  writeFileSync(logFile, "");
  return {
    path,
    /** For the program's environment: where the stand-in finds its script and writes its log. */
    environment: { CORVENTIS_STANDIN_CONTROL: controlFile, CORVENTIS_STANDIN_LOG: logFile },
    /** One entry per run so far (argv, cwd, behaviour, and for a login the password checks). */
    runs: () =>
      readFileSync(logFile, "utf8")
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => JSON.parse(line)),
  };
}
