import { describe, expect, it } from "vitest";
import type { BundledCliStatus, TrevaluneUpdateInfo } from "../types/records";
import { activeCliLine, appUpdateLine, cliSourceLine, hasPublishedInstaller, shippedCliAction } from "./settingsLines";

describe("CLI source line", () => {
  it.each([
    ["custom", "/opt/corventis", "/usr/bin/corventis", "Using custom CLI path.", true],
    ["custom, none detected", "/opt/corventis", null, "Using custom CLI path.", true],
    ["detected", "", "/usr/bin/corventis", "CLI detected automatically.", true],
    ["detected, path unset", undefined, "/usr/bin/corventis", "CLI detected automatically.", true],
    ["none", null, null, "CLI not found on PATH.", false],
  ])("%s", (_, custom, detected, text, ok) => {
    expect(cliSourceLine(custom, detected)).toEqual({ text, ok });
  });
});

describe("shipped CLI", () => {
  const status = (overrides: Partial<BundledCliStatus>): BundledCliStatus => ({
    version: "1.13.39",
    available: true,
    installed: true,
    installedVersion: "1.13.39",
    installedPath: "/home/ada/.local/bin/corventis",
    current: true,
    packagePath: "/opt/trevalune/corventis-cli-1.13.39.tgz",
    ...overrides,
  });

  it.each([
    ["current", {}, "Active CLI v1.13.39 — /home/ada/.local/bin/corventis (verified current)", true, "Repair verified CLI 1.13.39"],
    [
      "older installed",
      { installedVersion: "1.12.0", current: false },
      "Active CLI v1.12.0 — /home/ada/.local/bin/corventis (verified bundle is v1.13.39)",
      false,
      "Upgrade / repair verified CLI 1.13.39",
    ],
    [
      "installed, version and path unknown",
      { installedVersion: null, installedPath: null, current: false },
      "Active CLI version unknown (verified bundle is v1.13.39)",
      false,
      "Upgrade / repair verified CLI 1.13.39",
    ],
    ["current, path unknown", { installedPath: null }, "Active CLI v1.13.39 (verified current)", true, "Repair verified CLI 1.13.39"],
    ["not installed", { installed: false, installedVersion: null, installedPath: null, current: false }, null, null, "Install verified CLI 1.13.39"],
    ["no shipped package", { available: false }, "Active CLI v1.13.39 — /home/ada/.local/bin/corventis (verified current)", true, null],
  ])("%s", (_, overrides, line, ok, action) => {
    const given = status(overrides);
    expect(activeCliLine(given)).toEqual(line === null ? null : { text: line, ok });
    expect(shippedCliAction(given)).toBe(action);
  });
});

describe("self-update", () => {
  const info = (overrides: Partial<TrevaluneUpdateInfo>): TrevaluneUpdateInfo => ({
    currentVersion: "1.3.28",
    latestVersion: "1.4.0",
    updateAvailable: true,
    notes: "",
    artifactKind: "linux-setup",
    downloadUrl: "https://releases.example/t.bin",
    sha256: "ab".repeat(32),
    signatureUrl: "https://releases.example/t.bin.sig",
    ...overrides,
  });

  it.each([
    ["checking", info({}), true, "Checking for updates…", true],
    ["available", info({}), false, "Update available: v1.4.0", true],
    ["available without a signature", info({ signatureUrl: null }), false, "Update available: v1.4.0", false],
    ["available without a digest", info({ sha256: "" }), false, "Update available: v1.4.0", false],
    ["up to date", info({ updateAvailable: false, latestVersion: "1.3.28" }), false, "Trevalune is up to date.", false],
    ["never checked", null, false, "Not checked yet.", false],
  ])("%s", (_, given, checking, line, installable) => {
    expect(appUpdateLine(given, checking)).toBe(line);
    expect(hasPublishedInstaller(given)).toBe(installable);
  });
});
