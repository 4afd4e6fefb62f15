// The status lines of the settings dialog, from the records the back end answers.

import type { BundledCliStatus, TrevaluneUpdateInfo } from "../types/records";

export interface StatusLine {
  text: string;
  ok: boolean;
}

/** Which CLI the program uses: the user's own path, else the detected one. */
export function cliSourceLine(customPath: string | null | undefined, detectedPath: string | null): StatusLine {
  if (customPath) return { text: "Using custom CLI path.", ok: true };
  if (detectedPath) return { text: "CLI detected automatically.", ok: true };
  return { text: "CLI not found on PATH.", ok: false };
}

/** The working CLI against the shipped package; none while no working CLI was found. */
export function activeCliLine(status: BundledCliStatus): StatusLine | null {
  if (!status.installed) return null;
  const version = status.installedVersion ? `v${status.installedVersion}` : "version unknown";
  const path = status.installedPath ? ` — ${status.installedPath}` : "";
  const verdict = status.current ? " (verified current)" : ` (verified bundle is v${status.version})`;
  return { text: `Active CLI ${version}${path}${verdict}`, ok: status.current };
}

/** The install button's text; none without a shipped package. */
export function shippedCliAction(status: BundledCliStatus): string | null {
  if (!status.available) return null;
  const verb = status.current ? "Repair" : status.installed ? "Upgrade / repair" : "Install";
  return `${verb} verified CLI ${status.version}`;
}

/** An installer can be fetched only with its address, digest and signature all published. */
export function hasPublishedInstaller(info: TrevaluneUpdateInfo | null): boolean {
  return info !== null && info.updateAvailable && !!info.downloadUrl && !!info.sha256 && !!info.signatureUrl;
}

/** The self-update box's second line. */
export function appUpdateLine(info: TrevaluneUpdateInfo | null, checking: boolean): string {
  if (checking) return "Checking for updates…";
  if (info === null) return "Not checked yet.";
  return info.updateAvailable ? `Update available: v${info.latestVersion}` : "Trevalune is up to date.";
}
