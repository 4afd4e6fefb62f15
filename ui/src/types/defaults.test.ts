import { describe, expect, it } from "vitest";
import { defaultSettings, initialAuthStatus } from "./defaults";

describe("built-in values", () => {
  it("match the back end's settings defaults, without the optional keys", () => {
    expect(defaultSettings).toEqual({
      theme: "corventis-dark",
      showReportPanel: true,
      veltraneUrl: "https://veltrane.corventis.io",
      templateUrl: "https://account.corventis.io/api/template-service",
      comfortPromptEnabled: true,
      kivAutoRoute: true,
      toolsTab: "report",
    });
  });

  it("show the sign-in status as being checked before the first answer", () => {
    expect(initialAuthStatus).toEqual({
      cliInstalled: false,
      hasToken: false,
      authenticated: false,
      apiUrl: "https://account.corventis.io",
      modelsApiUrl: "https://models.corventis.io",
      message: "Checking login\u2026",
    });
  });
});
