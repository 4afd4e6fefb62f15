import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeShell } from "../store/testing/fakeShell";
import type { CorventisHttpResponse } from "../types/records";
import { healthChecks, probeService } from "./health";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());

describe("probeService", () => {
  const response = (status: number): CorventisHttpResponse => ({ ok: status >= 200 && status < 300, status, body: "" });

  it.each([
    ["healthy", () => response(204), { state: "healthy", status: 204, detail: "Reachable" }],
    ["protected (401)", () => response(401), { state: "protected", status: 401, detail: "Reachable; authentication required" }],
    ["protected (403)", () => response(403), { state: "protected", status: 403, detail: "Reachable; authentication required" }],
    ["unhealthy", () => response(500), { state: "unhealthy", status: 500, detail: "Unexpected HTTP 500" }],
    ["down", () => {
      throw "Request failed: Could not connect to server";
    }, { state: "unhealthy", status: undefined, detail: "Request failed: Could not connect to server" }],
  ])("probes %s", async (_, handler, result) => {
    fakeShell.answer("corventis_http_proxy", handler);
    const clock = [1000.2, 1042.7];
    const checked = await probeService(healthChecks[0], () => clock.shift()!);
    expect(checked).toEqual({ ...healthChecks[0], latencyMs: 43, ...result });
    expect(fakeShell.callsOf("corventis_http_proxy")).toEqual([{ method: "GET", url: "https://account.corventis.io/api/user/subscription", token: null, body: null }]);
  });
});
