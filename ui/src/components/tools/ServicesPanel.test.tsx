import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAgentRun, useAppStore } from "../../store";
import { deferred, fakeShell, type Args } from "../../store/testing/fakeShell";
import { answerLiveCommands, authStatus, storedSettings, workspaceRecord } from "../../store/testing/fixtures";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import type { CorventisHttpResponse } from "../../types/records";
import { healthChecks } from "../../flows/health";
import { ServicesPanel } from "./ServicesPanel";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);
const rendered = vi.hoisted(() => ({ count: 0 }));
vi.mock("../../markdown", async (original) => {
  const actual = await original<typeof import("../../markdown")>();
  return {
    ...actual,
    renderMarkdown: (text: string) => {
      rendered.count++;
      return actual.renderMarkdown(text);
    },
  };
});

resetAfterEachTest();

beforeEach(() => {
  rendered.count = 0;
  answerLiveCommands(fakeShell);
});

function showPanel(state: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  const workspace = workspaceRecord("a", "/projects/space");
  useAppStore.setState({
    loading: false,
    bootstrapped: true,
    settings: storedSettings(),
    workspaces: [workspace],
    activeWorkspaceId: "a",
    auth: authStatus(),
    ...state,
  });
  return render(<ServicesPanel />);
}

const press = (name: string | RegExp) => act(async () => fireEvent.click(screen.getByRole("button", { name })));
const tab = (label: string) => act(async () => fireEvent.click(screen.getByRole("tab", { name: label })));
const body = () => document.querySelector(".services-panel > :not(.services-panel__tabs)");

describe("tab strip", () => {
  it("lists the tabs in order and stores every press, also on the shown tab, clearing the result", async () => {
    showPanel({ toolsTab: "health", serviceResult: "old" });
    expect(screen.getAllByRole("tab").map((button) => button.textContent)).toEqual(["Report", "Ostrel", "Health", "Creative", "KIV", "Veltrane", "Templates"]);
    expect(screen.getByRole("tab", { name: "Health" }).className).toBe("services-panel__tab is-active");
    await tab("Health");
    expect(useAppStore.getState().serviceResult).toBeNull();
    await tab("Creative");
    expect(fakeShell.callsOf("settings_save").map((args) => (args.settings as { toolsTab: string }).toolsTab)).toEqual(["health", "creative"]);
    expect(screen.getByText(/^Plan video, storyboard/)).toBeTruthy();
  });

  it("starts a tab's body afresh each time it is shown", async () => {
    showPanel({ toolsTab: "ostrel" });
    fireEvent.change(screen.getByLabelText("Repository name (optional for push; required for pull)"), { target: { value: "keep?" } });
    await tab("Health");
    await tab("Ostrel");
    expect((screen.getByLabelText("Repository name (optional for push; required for pull)") as HTMLInputElement).value).toBe("");
  });
});

describe("report tab", () => {
  const report = { ...initialAgentRun, reportMarkdown: "# Findings\n\nAll **good**.", summaryTitle: "", summarySections: ["One", "Two", "Three", "Four", "Five", "Six"] };

  it.each([
    ["no report", { agentRun: initialAgentRun }],
    ["a blank report", { agentRun: { ...report, reportMarkdown: " \n " } }],
    ["the panel switched off", { agentRun: report, settings: storedSettings({ showReportPanel: false }) }],
  ])("stays empty with %s", (_, state) => {
    showPanel({ toolsTab: "report", ...state });
    expect(body()).toBeNull();
  });

  it("shows the title, five sections and the report, rendered again only when its text changes", () => {
    showPanel({ toolsTab: "report", agentRun: report });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("Agent Report");
    expect(screen.getByText("One · Two · Three · Four · Five")).toBeTruthy();
    expect(document.querySelector(".report-panel__body.markdown-body")?.innerHTML).toBe("<h1>Findings</h1>\n<p>All <strong>good</strong>.</p>\n");
    const renders = rendered.count;
    act(() => useAppStore.setState((state) => ({ agentRun: { ...state.agentRun, toolCount: 7, currentTool: "grep" } })));
    expect(rendered.count).toBe(renders);
    act(() => useAppStore.setState((state) => ({ agentRun: { ...state.agentRun, reportMarkdown: "new" } })));
    expect(rendered.count).toBe(renders + 1);
  });

  it("hands web links to the system opener and keeps the page where it is", async () => {
    fakeShell.answer("plugin:shell|open", null);
    showPanel({ toolsTab: "report", agentRun: { ...report, reportMarkdown: "[docs](https://example.com/docs) [bad](javascript:alert(1)) [mail](mailto:ada@example.com)" } });
    const links = [...document.querySelectorAll(".markdown-body a")];
    const clicks = links.map((link) => fireEvent.click(link));
    await act(async () => undefined);
    expect(clicks).toEqual([false, false, false]);
    expect(fakeShell.callsOf("plugin:shell|open")).toEqual([{ path: "https://example.com/docs" }, { path: "mailto:ada@example.com" }]);
  });
});

describe("Ostrel tab", () => {
  const output = () => document.querySelector(".services-panel__terminal")?.textContent;

  it("asks before a push and does nothing on Cancel", async () => {
    fakeShell.answer("plugin:dialog|message", false);
    showPanel({ toolsTab: "ostrel" });
    fireEvent.change(screen.getByLabelText("Push visibility"), { target: { value: "public" } });
    await press("Push to Ostrel");
    expect(fakeShell.callsOf("plugin:dialog|message")).toEqual([
      { message: "Push “Workspace a” to Corventis Ostrel as public?\n\nThis uploads readable project files from /projects/space.", buttons: "OkCancel" },
    ]);
    expect(fakeShell.commands()).not.toContain("run_ostrel_repo_command");
    expect(output()).toBe("Choose an operation to inspect or synchronize this workspace with Corventis Ostrel.");
  });

  it("pushes on yes with the visibility and the trimmed name, showing progress and the plain output", async () => {
    const answer = deferred<string>();
    fakeShell.answer("plugin:dialog|message", true).answer("run_ostrel_repo_command", () => answer.promise);
    showPanel({ toolsTab: "ostrel", settings: storedSettings({ corventisCliPath: "/opt/corventis" }) });
    fireEvent.change(screen.getByLabelText("Repository name (optional for push; required for pull)"), { target: { value: "  space  " } });
    await press("Push to Ostrel");
    expect(output()).toBe("Uploading Ostrel repository push…");
    expect(screen.getByRole("button", { name: "Pushing…" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Pull" })).toHaveProperty("disabled", true);
    await act(async () => answer.resolve("\u001b[32mPushed space\u001b[0m\n"));
    expect(fakeShell.callsOf("run_ostrel_repo_command")).toEqual([
      { action: "push", rootPath: "/projects/space", repositoryName: "space", visibility: "private", cliPath: "/opt/corventis" },
    ]);
    expect(output()).toBe("Pushed space");
  });

  it.each([
    ["colour codes only", "list", () => "\u001b[0m\n", "list completed."],
    ["a failed run", "status", () => {
      throw "\u001b[31mnot a repository\u001b[0m";
    }, "not a repository"],
  ])("shows %s", async (_, action, handler, shown) => {
    fakeShell.answer("run_ostrel_repo_command", handler);
    showPanel({ toolsTab: "ostrel" });
    await press(action === "list" ? "List repositories" : "Workspace status");
    expect(fakeShell.callsOf("run_ostrel_repo_command")[0]).toMatchObject({ action, repositoryName: null, visibility: null, cliPath: null });
    expect(output()).toBe(shown);
  });

  it.each([
    ["a pull without a name", authStatus(), "Pull", "Enter a Ostrel repository name before pulling."],
    ["any action signed out", authStatus({ authenticated: false }), "List repositories", "A valid Corventis login is required for Ostrel repository operations."],
  ])("refuses %s without calling the back end", async (_, auth, button, shown) => {
    showPanel({ toolsTab: "ostrel", auth });
    await press(button);
    expect(output()).toBe(shown);
    expect(fakeShell.commands()).toEqual([]);
  });

  it("asks for a workspace first", () => {
    showPanel({ toolsTab: "ostrel", activeWorkspaceId: null });
    expect(document.querySelector(".services-panel__error")?.textContent).toBe("Select a workspace first.");
  });
});

describe("health tab", () => {
  const response = (status: number): CorventisHttpResponse => ({ ok: status >= 200 && status < 300, status, body: "" });

  it("checks all seven at once and shows the results together", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<CorventisHttpResponse>>>();
    fakeShell.answer("corventis_http_proxy", ({ url }: Args) => {
      const answer = deferred<CorventisHttpResponse>();
      answers.set(url as string, answer);
      return answer.promise;
    });
    showPanel({ toolsTab: "health" });
    const rows = () => [...document.querySelectorAll(".service-health__row")].map((row) => [row.className, row.querySelector(".service-health__result span")?.textContent]);
    expect(rows().map(([, line]) => line)).toEqual(healthChecks.map((check) => check.url));
    await press("Run health checks");
    expect(answers.size).toBe(7);
    expect(screen.getByRole("button", { name: "Checking infrastructure…" })).toHaveProperty("disabled", true);
    const urls = [...answers.keys()];
    for (const url of urls.slice(0, 6)) await act(async () => answers.get(url)!.resolve(response(url.includes("subscription") ? 403 : 200)));
    expect(rows().every(([className]) => className === "service-health__row")).toBe(true);
    await act(async () => answers.get(urls[6])!.reject("Request failed: timeout"));
    expect(within(document.querySelector(".service-health")!).getAllByText("healthy")).toHaveLength(5);
    expect(rows()[0][0]).toBe("service-health__row is-protected");
    expect(rows()[6]).toEqual(["service-health__row is-unhealthy", expect.stringMatching(/^network · \d+ ms · Request failed: timeout$/)]);
    expect(healthChecks.map((check) => new URL(check.url).host)).toEqual([
      "account.corventis.io",
      "models.corventis.io",
      "veltrane.corventis.io",
      "account.corventis.io",
      "ostrel.corventis.io",
      "gateway.corventis.io",
      "releases.corventis.io",
    ]);
  });
});

describe("creative tab", () => {
  const brief = () => screen.getByLabelText("Creative brief");

  it("writes the framed request in one write, then records the prompt", async () => {
    fakeShell.answer("pty_write", null);
    showPanel({ toolsTab: "creative", mainAgentPtyId: "pty-main" });
    const button = () => screen.getByRole("button", { name: "Plan with Creative V2" });
    fireEvent.change(brief(), { target: { value: " 11 letters " } });
    expect(button()).toHaveProperty("disabled", true);
    fireEvent.change(brief(), { target: { value: "  A rocket launch at dawn  " } });
    fireEvent.change(screen.getByLabelText("Duration (seconds)"), { target: { value: "" } });
    await press("Plan with Creative V2");
    const [write] = fakeShell.callsOf("pty_write");
    const data = (write.payload as { id: string; data: string }).data;
    expect((write.payload as { id: string }).id).toBe("pty-main");
    expect(data.startsWith("{{{\r\nRoute this request through the native V2 Creative Agent workflow.\r\nCreate a scene-by-scene storyboard")).toBe(true);
    expect(data.endsWith(
      '@corventis-creative-v2:{"contract":"corventis-trevalune-creative-v2.v1","taxonomy":"v2_creative.video_project","target_runtime":"v2-creative-studio-core","phase":"plan_only","workflow":"storyboard","brief":"A rocket launch at dawn","duration_seconds":30,"aspect_ratio":"16:9","workspace_root":"/projects/space","safety":{"paid_render_approved":false,"identity_processing_approved":false,"require_preflight_and_quote":true}}\r\n}}}\r\n',
    )).toBe(true);
    expect(data.split("\r\n")).toHaveLength(7);
    expect(useAppStore.getState().promptHistory).toEqual(["[Creative V2/storyboard] A rocket launch at dawn"]);
    expect(screen.getByText("Plan request sent to the Main Agent with the native Creative V2 route and approval gates.").className).toBe("settings-status ok");
  });

  it("shows a failed write and records nothing", async () => {
    fakeShell.reject("pty_write", "PTY session not found: pty-main");
    showPanel({ toolsTab: "creative", mainAgentPtyId: "pty-main" });
    fireEvent.change(brief(), { target: { value: "A rocket launch at dawn" } });
    await press("Plan with Creative V2");
    expect(screen.getByText("PTY session not found: pty-main").className).toBe("services-panel__error");
    expect(useAppStore.getState().promptHistory).toEqual([]);
  });

  it.each([
    ["signed out", { auth: authStatus({ authenticated: false }), mainAgentPtyId: "p" }, "Log in to route Creative V2 workflows."],
    ["without a main agent terminal", { mainAgentPtyId: null }, "Start or restart the Main Agent terminal first."],
  ])("says what is missing %s", (_, state, line) => {
    showPanel({ toolsTab: "creative", ...state });
    fireEvent.change(brief(), { target: { value: "A rocket launch at dawn" } });
    expect(screen.getByText(line).className).toBe("services-panel__error");
    expect(screen.getByRole("button", { name: "Plan with Creative V2" })).toHaveProperty("disabled", true);
  });
});

describe("Veltrane and Templates tabs", () => {
  const requestBox = () => screen.getByLabelText("Request") as HTMLTextAreaElement;
  const errorLine = () => document.querySelector(".services-panel__error")?.textContent ?? null;
  const ok = (body: unknown): CorventisHttpResponse => ({ ok: true, status: 200, body: JSON.stringify(body) });

  it("sends a match without a token when signed out, and shows the service's failure", async () => {
    fakeShell.answer("corventis_http_proxy", () => ({ ok: false, status: 500, body: "" }));
    showPanel({ toolsTab: "templates", auth: authStatus({ authenticated: false, hasToken: false }) });
    fireEvent.change(requestBox(), { target: { value: " dark landing page " } });
    await press("Match template");
    expect(fakeShell.callsOf("corventis_http_proxy")).toEqual([
      { method: "POST", url: "https://account.example/api/template-service/match", token: null, body: '{"vision":" dark landing page "}' },
    ]);
    expect(fakeShell.commands()).not.toContain("corventis_auth_token");
    expect(errorLine()).toBe("Template service error (500)");
  });

  it("shares the request and the error line between the two tabs, and stores a late reply", async () => {
    const reply = deferred<CorventisHttpResponse>();
    fakeShell.answer("corventis_auth_token", "tok-1").answer("corventis_http_proxy", () => reply.promise);
    showPanel({ toolsTab: "veltrane" });
    fireEvent.change(requestBox(), { target: { value: "review src/" } });
    await press("Run Veltrane");
    expect(screen.getByRole("button", { name: "Running…" })).toHaveProperty("disabled", true);
    expect(fakeShell.callsOf("corventis_http_proxy")[0]).toMatchObject({ method: "POST", url: "https://veltrane.example/api/veltrane/process", token: "tok-1" });
    await tab("Templates");
    expect(requestBox().value).toBe("review src/");
    expect(screen.getByRole("button", { name: "Matching…" })).toHaveProperty("disabled", true);
    await act(async () => reply.resolve(ok({ summary: "All clear" })));
    expect(useAppStore.getState().serviceResult).not.toBeNull();
    expect(document.querySelector(".services-panel__result.markdown-body")?.textContent).toContain("All clear");
  });

  it.each([
    ["signed out", authStatus({ authenticated: false }), null, "Login required. Run corventis login in the Main Agent terminal."],
    ["with no token left in the CLI's files", authStatus(), "", "No auth token in CLI config."],
  ])("refuses a Veltrane request %s without sending it", async (_, auth, token, line) => {
    if (token !== null) fakeShell.answer("corventis_auth_token", token);
    showPanel({ toolsTab: "veltrane", auth, serviceResult: "kept" });
    fireEvent.change(requestBox(), { target: { value: "review src/" } });
    await press("Preflight");
    expect(errorLine()).toBe(line);
    expect(fakeShell.commands()).not.toContain("corventis_http_proxy");
    expect(useAppStore.getState().serviceResult).toBe("kept");
  });

  it("says so when the project holds no web sources to check", async () => {
    fakeShell.answer("corventis_auth_token", "tok-1").answer("list_directory", [{ name: "logo.png", path: "/projects/space/logo.png", isDir: false }]);
    showPanel({ toolsTab: "veltrane" });
    await press("Check Chromium / Firefox / WebKit");
    expect(errorLine()).toBe("No supported web source files found in the workspace.");
    expect(fakeShell.commands()).not.toContain("corventis_http_proxy");
  });
});
