// One instance per profile: a second start on the same HOME brings the running window to the
// front and ends with exit code 0 and a line on standard error, without touching the profile;
// the first goes on and loses nothing. A first instance killed with SIGKILL leaves nothing that
// blocks the next start.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { programPid, requireDisplay, startSession, waitFor } from "./harness.mjs";

requireDisplay();

const workspace = (id, name) => ({
  id,
  name,
  rootPath: "/p",
  layout: { direction: "horizontal", panes: [{ id: "main", role: "mainAgent", title: "Main Agent", cwd: ".", isMain: true, sizeWeight: 1 }] },
  corventis: { debugMode: false, autoApprove: false, autoSave: true },
  updatedAt: "0",
});
const storedNames = (home) =>
  JSON.parse(readFileSync(join(home, ".local/share/io.corventis.trevalune/workspaces.json"), "utf8")).map((entry) => entry.name);

// Starts the program itself (not through the driver) with the profile's environment, and waits
// for it to end; one that does not end within the wait is killed.
async function startAgain(home) {
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CONFIG_HOME: join(home, ".config") };
  env.CORVENTIS_TREVALUNE_RUNTIME_ROOT = join(home, "runtime-root");
  const child = spawn(process.env.TREVALUNE_BINARY, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  let ended;
  child.stderr.on("data", (chunk) => (stderr += chunk));
  child.on("close", (code) => (ended = { code, stderr }));
  try {
    return await waitFor("the second start to end", () => ended, 60000);
  } finally {
    if (ended === undefined) child.kill("SIGKILL");
  }
}

const save = async (session, id, name) => assert.equal((await session.invoke("workspace_save", { workspace: workspace(id, name) })).ok, true);

let first = await startSession();
let home = first.home;
let failed = false;
try {
  await save(first, "a1", "A1");
  assert.deepEqual(await startAgain(home), {
    code: 0,
    stderr: "Corventis Trevalune is already running for this profile; its window was brought to the front.\n",
  });
  // The first still answers, and what it saves after the second start stays with what it saved before.
  await save(first, "a2", "A2");
  assert.deepEqual(storedNames(home), ["A1", "A2"]);
  await waitFor("the first instance to hear of the second start", () =>
    first.diagnosticLog().includes("a later start on this profile: the main window is brought to the front") ? true : undefined,
  );

  // Killed outright: its lock goes with it and its socket file is replaced, so the next start runs.
  process.kill(programPid(first), "SIGKILL");
  await first.close({ keepHome: true });
  first = await startSession({ home });
  assert.deepEqual((await first.invoke("workspace_list")).value.map((entry) => entry.name), ["A1", "A2"]);
  console.log("single_instance: ok");
} catch (error) {
  console.error(error);
  failed = true;
} finally {
  await first.close();
}
if (failed) process.exitCode = 1;
