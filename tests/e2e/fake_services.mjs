// The fake HTTPS service (tests/fakes/https_service.mjs) for a real-window test: started in a work
// folder of the test's own, with the switches that send the program's test copy to it, the
// requests it has received, and a stop that waits until nothing listens any more. It also ends
// when the test's process does (its standard input closes).
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { installStandInCli } from "./standin_cli.mjs";

export async function startFakeServices(work, { content, answers = {} } = {}) {
  const script = new URL("../fakes/https_service.mjs", import.meta.url).pathname;
  const answersFile = join(work, "fake-answers.json");
  writeFileSync(answersFile, JSON.stringify(answers));
  const argv = [script, "--state", join(work, "fake"), "--answers", answersFile, ...(content ? ["--content", content] : [])];
  const child = spawn(process.execPath, argv, { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const ready = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(JSON.parse(text.slice(0, text.indexOf("\n"))));
    });
    exited.then(() => reject(new Error("the fake HTTPS service ended")));
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    await exited;
  };
  return {
    ...ready,
    /** What the program's test copy needs to reach every service host through this fake. */
    environment: {
      CORVENTIS_TREVALUNE_TEST_CA_FILE: ready.ca,
      CORVENTIS_TREVALUNE_TEST_CONNECT_TO: `:443:127.0.0.1:${ready.https}`,
    },
    /** "{host}{path}" → { status, body }; read by the fake at every request. */
    answer: (scripted) => writeFileSync(answersFile, JSON.stringify(scripted)),
    /** Every request so far: { method, host, url, headers: [[name, value]…], body }. */
    requests: () =>
      readFileSync(ready.log, "utf8")
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => JSON.parse(line)),
    stop,
  };
}

/**
 * Sets up a real-window test on the program's test copy with every service host sent to a fresh
 * fake and the stand-in CLI first on PATH (`control` scripts it): the test's work folder, the fake,
 * the stand-in, and `end()` that stops the fake and removes the folder.
 */
export async function startServicesRun(name, { answers, control } = {}) {
  process.env.TREVALUNE_BINARY = process.env.TREVALUNE_TEST_BINARY;
  const work = join(process.env.TREVALUNE_ARTIFACTS, "..", "test-scratch", `${name}-${process.pid}`);
  rmSync(work, { recursive: true, force: true });
  mkdirSync(work, { recursive: true, mode: 0o700 });
  const bin = join(work, "bin");
  const cli = installStandInCli(bin, control);
  const fake = await startFakeServices(work, { answers });
  Object.assign(process.env, { ...fake.environment, ...cli.environment, PATH: `${bin}:${process.env.PATH}` });
  return {
    work,
    cli,
    fake,
    end: async () => {
      await fake.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}
