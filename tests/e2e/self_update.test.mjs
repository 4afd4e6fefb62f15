// Self-update end to end, on the program's test copy (which honours the test network switches and
// release key): check the fake release host, download a signed installer script, install it. The
// program ends and the script, in a session of its own, outlives it and records its arguments.
import assert from "node:assert/strict";
import { generateKeyPairSync, createHash, sign } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { startFakeServices } from "./fake_services.mjs";
import { programPid, requireDisplay, startSession, waitFor } from "./harness.mjs";

requireDisplay();
process.env.TREVALUNE_BINARY = process.env.TREVALUNE_TEST_BINARY;

const work = join(process.env.TREVALUNE_ARTIFACTS, "..", "test-scratch", `self-update-${process.pid}`);
const content = join(work, "content");
mkdirSync(join(content, "downloads"), { recursive: true, mode: 0o700 });
after(() => rmSync(work, { recursive: true, force: true }));

const fake = await startFakeServices(work, { content });
after(() => fake.stop());
const { publicKey, privateKey } = generateKeyPairSync("ed25519");
const rawKey = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
const out = join(work, "installer-args");
Object.assign(process.env, {
  ...fake.environment,
  CORVENTIS_TREVALUNE_TEST_RELEASE_KEY: rawKey.toString("hex"),
  TREVALUNE_INSTALLER_OUT: out,
});

// Waits (bounded) until the program that started it is gone, then writes its arguments.
const installer = [
  "#!/bin/sh",
  "parent=$PPID",
  "for i in $(seq 1 400); do",
  '  [ "$(cut -d" " -f4 /proc/$$/stat)" = "$parent" ] || break',
  "  sleep 0.05",
  "done",
  'printf "%s\\n" "$@" > "$TREVALUNE_INSTALLER_OUT.partial"',
  'mv "$TREVALUNE_INSTALLER_OUT.partial" "$TREVALUNE_INSTALLER_OUT"',
  "",
].join("\n");
writeFileSync(join(content, "downloads", "trevalune-setup.sh"), installer);
writeFileSync(join(content, "downloads", "trevalune-setup.sh.sig"), sign(null, Buffer.from(installer), privateKey).toString("base64") + "\n");
const digest = createHash("sha256").update(installer).digest("hex");
writeFileSync(
  join(content, "downloads", "trevalune-manifest.json"),
  JSON.stringify({
    channels: {
      stable: {
        version: "1.4.0",
        notes: "Test release",
        platforms: {
          "linux-setup": {
            url: "https://releases.corventis.io/downloads/trevalune-setup.sh",
            sha256: digest.toUpperCase(),
            signature: {
              algorithm: "Ed25519",
              keyId: "corventis-release-2026-02",
              url: "https://releases.corventis.io/downloads/trevalune-setup.sh.sig",
            },
          },
        },
      },
    },
  }),
);

const session = await startSession();
after(() => session.close());

test("check, download and install hand over to the installer and end the program", async () => {
  const checked = await session.invoke("check_trevalune_update");
  assert.equal(checked.ok, true, JSON.stringify(checked));
  assert.equal(checked.value.updateAvailable, true);
  assert.equal(checked.value.artifactKind, "linux-setup");
  assert.equal(checked.value.sha256, digest);

  const downloaded = await session.invoke("download_trevalune_update", {
    url: checked.value.downloadUrl,
    sha256: checked.value.sha256,
    signatureUrl: checked.value.signatureUrl,
  });
  assert.equal(downloaded.ok, true, JSON.stringify(downloaded));
  assert.ok(downloaded.value.startsWith(join(session.runtimeRoot, "updates")), downloaded.value);
  assert.equal(readFileSync(downloaded.value, "utf8"), installer);

  const pid = programPid(session);
  assert.ok(pid);
  // The call is never answered: the program ends. It is made after this script has returned, so
  // the driver hears back before the window thread goes.
  await session.execute(
    `setTimeout(() => window.__TREVALUNE__.invoke("install_trevalune_update", { path: arguments[0] }), 100); return true;`,
    downloaded.value,
  );
  const gone = () => {
    try {
      return /^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8")) ? true : undefined;
    } catch {
      return true;
    }
  };
  await waitFor("the program to end", gone, 10000);
  assert.match(session.diagnosticLog(), /Update installer started; exiting\n/);
  await waitFor("the installer to record its arguments", () => (existsSync(out) ? true : undefined), 20000);
  assert.equal(readFileSync(out, "utf8"), "/P\n/R\n");
});
