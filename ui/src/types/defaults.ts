// The interface's built-in values: the maker's service addresses (the same ones the
// back end builds in), the settings defaults and the sign-in status before any check.

import type { AppSettings, CorventisAuthStatus } from "../types/records";

// Keep in step with the back end's built-in values: the five service hosts its proxy trusts with
// the sign-in token, and the release host (a build setting whose default this is).
export const serviceUrls = {
  account: "https://account.corventis.io",
  modelRouter: "https://models.corventis.io",
  gateway: "https://gateway.corventis.io",
  veltrane: "https://veltrane.corventis.io",
  ostrel: "https://ostrel.corventis.io",
  releases: "https://releases.corventis.io",
} as const;

/** The optional keys (`defaultShell`, `corventisCliPath`, `lastWorkspaceId`) are absent. */
export const defaultSettings: AppSettings = {
  theme: "corventis-dark",
  showReportPanel: true,
  veltraneUrl: serviceUrls.veltrane,
  templateUrl: `${serviceUrls.account}/api/template-service`,
  comfortPromptEnabled: true,
  kivAutoRoute: true,
  toolsTab: "report",
};

export const initialAuthStatus: CorventisAuthStatus = {
  cliInstalled: false,
  hasToken: false,
  authenticated: false,
  apiUrl: serviceUrls.account,
  modelsApiUrl: serviceUrls.modelRouter,
  message: "Checking login…",
};

export const AUTH_STATUS_UNREADABLE = "Could not read CLI auth status.";
