// The interface's built-in values: the maker's service addresses (the same ones the
// back end builds in), the settings defaults and the sign-in status before any check.

import type { AppSettings, CorventisAuthStatus } from "../types/records";

export const serviceUrls = {
  account: "https://account.corventis.dev",
  modelRouter: "https://models.corventis.dev",
  veltrane: "https://veltrane.corventis.dev",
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
