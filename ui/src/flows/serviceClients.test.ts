import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../types/defaults";
import { fakeShell } from "../store/testing/fakeShell";
import { okReply } from "../store/testing/fixtures";
import { matchTemplate, scaffoldTemplate, veltraneExecute, veltranePreflight, veltraneProcess } from "./serviceClients";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());


describe("remote-service clients", () => {
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["preflight with a project", () => veltranePreflight(" https://v.example// ", "tok", " fix it ", "/p"),
      { method: "POST", url: "https://v.example/api/veltrane/preflight", token: "tok", body: '{"request":" fix it ","context":{"project_path":"/p"}}' }],
    ["preflight without a project", () => veltranePreflight("https://v.example", "", "x", ""),
      { method: "POST", url: "https://v.example/api/veltrane/preflight", token: "", body: '{"request":"x","context":{}}' }],
    ["process", () => veltraneProcess("", null, "plan", "/p"),
      { method: "POST", url: `${defaultSettings.veltraneUrl}/api/veltrane/process`, token: null, body: '{"request":"plan","context":{"project_path":"/p"},"execution_mode":"classic"}' }],
    ["execute", () => veltraneExecute("https://v.example/", "tok", "browser_compatibility_checker", { files: [], targets: ["webkit"] }, { source: "x" }),
      { method: "POST", url: "https://v.example/api/veltrane/execute", token: "tok", body: '{"module":"browser_compatibility_checker","payload":{"files":[],"targets":["webkit"]},"context":{"source":"x"}}' }],
    ["execute without a context", () => veltraneExecute("https://v.example", "tok", "m", {}),
      { method: "POST", url: "https://v.example/api/veltrane/execute", token: "tok", body: '{"module":"m","payload":{},"context":{}}' }],
    ["match with an empty token", () => matchTemplate("  ", "", "a bakery"),
      { method: "POST", url: `${defaultSettings.templateUrl}/match`, token: null, body: '{"vision":"a bakery"}' }],
    ["scaffold with a token", () => scaffoldTemplate("https://t.example/api/template-service/", "tok", "v"),
      { method: "POST", url: "https://t.example/api/template-service/scaffold", token: "tok", body: '{"vision":"v"}' }],
  ])("%s", async (_, request, args) => {
    fakeShell.answer("corventis_http_proxy", okReply({ status: "ok" }));
    await expect(request()).resolves.toEqual({ status: "ok" });
    expect(fakeShell.calls).toEqual([{ command: "corventis_http_proxy", args }]);
  });

  it.each<[string, () => unknown, string]>([
    ["401 with the service's error", () => ({ ok: false, status: 401, body: '{"error":"Unauthorized"}' }), "Unauthorized"],
    ["500 with an empty body", () => ({ ok: false, status: 500, body: "" }), "Veltrane error (500)"],
    ["502 with an HTML page", () => ({ ok: false, status: 502, body: `  <html>${"x".repeat(400)}</html>` }), `<html>${"x".repeat(234)}`],
    ["a zero error and a message", () => ({ ok: false, status: 400, body: '{"error":0,"message":"m"}' }), "m"],
    ["an object as detail", () => ({ ok: false, status: 422, body: '{"error":false,"detail":{"field":"vision"}}' }), '{"field":"vision"}'],
    ["a list body", () => ({ ok: false, status: 503, body: '["busy"]' }), "Veltrane error (503)"],
    ["200 that is not JSON", () => ({ ok: true, status: 200, body: "<html>" }), "is not valid JSON"],
    ["a proxy refusal", () => { throw "Refusing to send Corventis auth token to a non-Corventis HTTPS host"; }, "Refusing to send Corventis auth token to a non-Corventis HTTPS host"],
    ["a transport failure", () => { throw "Request failed: connection refused"; }, "Request failed: connection refused"],
  ])("fails on %s with its text", async (_, answer, text) => {
    fakeShell.answer("corventis_http_proxy", answer);
    const failure = await veltraneProcess("https://v.example", "secret-token", "r").catch((error: Error) => error.message);
    expect(failure).toContain(text);
    expect(failure).not.toContain("secret-token");
  });

  it("names each client in its fixed failure text", async () => {
    fakeShell.answer("corventis_http_proxy", { ok: false, status: 404, body: "{}" });
    const texts = await Promise.all(
      [veltranePreflight("", "t", "r"), veltraneExecute("", "t", "m", {}), matchTemplate("", "t", "v"), scaffoldTemplate("", "t", "v")].map((call) =>
        call.catch((error: Error) => error.message),
      ),
    );
    expect(texts).toEqual(["Veltrane error (404)", "Veltrane execute error (404)", "Template service error (404)", "Template scaffold error (404)"]);
  });
});
