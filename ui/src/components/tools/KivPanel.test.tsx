import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../../store";
import { FakeProject } from "../../store/testing/fakeProject";
import { deferred, fakeShell, type Args } from "../../store/testing/fakeShell";
import { authStatus, okReply, storedSettings, workspaceRecord } from "../../store/testing/fixtures";
import { resetAfterEachTest } from "../../store/testing/resetAfterEach";
import { KivPanel } from "./KivPanel";

vi.mock("../../shell-api", async () => (await import("../../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();

const checkPlan = JSON.stringify({ workspace_type: "BROWNFIELD", instructions: [{ sequence: 1, engine: "STABILIZATION", command: "RUN_STABILIZATION_CHECK", payload: {} }] });

let project: FakeProject;
let proxied: (args: Args) => unknown;

beforeEach(() => {
  project = new FakeProject("/projects/other").serve(fakeShell);
  proxied = ({ url }) => ((url as string).endsWith("/match") ? okReply({}) : { ok: false, status: 404, body: "" });
  fakeShell.answer("corventis_http_proxy", (args: Args) => proxied(args));
  fakeShell.answer("run_workspace_stabilize_sandbox_cmd", { success: true, output: "checked" });
  fakeShell.answer("corventis_auth_token", "tok");
});

function show(options: { rootPath?: string; signedIn?: boolean } = {}) {
  const workspace = workspaceRecord("w1", options.rootPath ?? project.root);
  useAppStore.setState({
    settings: storedSettings({ templateUrl: "https://templates.example", veltraneUrl: "https://veltrane.example" }),
    workspaces: [workspace],
    activeWorkspaceId: "w1",
    auth: authStatus({ hasToken: options.signedIn ?? false }),
  });
  return render(<KivPanel />);
}

const architectButton = () => screen.getByRole("button", { name: /Architect/ }) as HTMLButtonElement;
const applyButton = () => screen.getByRole("button", { name: /Appl/ }) as HTMLButtonElement;
const approval = () => screen.getByRole("checkbox") as HTMLInputElement;
const planBox = () => screen.getByLabelText("Execution payload (JSON)") as HTMLTextAreaElement;
const promptBox = () => screen.getByLabelText("KIV request") as HTMLTextAreaElement;
const typePrompt = (text: string) => fireEvent.change(promptBox(), { target: { value: text } });
const typePlan = (text: string) => fireEvent.change(planBox(), { target: { value: text } });
const press = (button: HTMLElement) => act(async () => fireEvent.click(button));
const errorLine = () => document.querySelector(".services-panel__error")?.textContent ?? null;
const logBlock = () => document.querySelector(".kiv-panel__log")?.textContent ?? null;
const summary = () => document.querySelector(".kiv-panel__catalog summary")?.textContent;

async function approvedPlan(text = checkPlan) {
  typePlan(text);
  await act(async () => fireEvent.click(approval()));
}

describe("KivPanel", () => {
  it("enables each control only when it can act, and never disables the text boxes", async () => {
    show();
    await act(async () => undefined);
    expect(screen.getByText(/^KIV V1\.1 — Architect creates/)).toBeTruthy();
    expect(promptBox().placeholder).toBe("e.g. Add Stripe billing to my Express app / Build a SaaS landing with auth");
    expect(planBox().placeholder).toBe('{"workspace_type":"GREENFIELD","analysis":{...},"instructions":[...]}');
    expect([architectButton().disabled, applyButton().disabled, approval().disabled]).toEqual([true, true, true]);
    typePrompt("   ");
    expect(architectButton().disabled).toBe(true);
    typePrompt("Build a bakery page");
    typePlan("{}");
    expect([architectButton().disabled, applyButton().disabled, approval().disabled]).toEqual([false, true, false]);
    await act(async () => fireEvent.click(approval()));
    expect(applyButton().disabled).toBe(false);
    expect(summary()).toBe("Template catalog (static, 188 total · 5 KIV categories)");
  });

  it("does nothing without a workspace root, with both buttons enabled", async () => {
    show({ rootPath: "" });
    typePrompt("Build a bakery page");
    await approvedPlan();
    const before = fakeShell.calls.length;
    await press(architectButton());
    await press(applyButton());
    expect(fakeShell.calls.length).toBe(before);
    expect([architectButton().disabled, applyButton().disabled]).toEqual([false, false]);
  });

  it("architects a plan, clearing the approval, and shows a planning failure without touching the plan", async () => {
    show({ rootPath: "/projects/new" });
    const match = deferred<unknown>();
    proxied = ({ url }) => ((url as string).endsWith("/match") ? match.promise : { ok: false, status: 404, body: "" });
    await approvedPlan("keep me");
    typePrompt("Build a simple landing page for my bakery");
    await press(architectButton());
    expect(architectButton().textContent).toBe("Architect…");
    expect([applyButton().disabled, approval().checked, approval().disabled]).toEqual([true, false, true]);
    await act(async () => match.resolve(okReply({})));
    expect(planBox().value).toMatch(/^\{\n {2}"workspace_type": "GREENFIELD",\n {2}"analysis": \{/);
    expect(logBlock()).toBe("Architect: GREENFIELD · Unknown · 2 instruction(s)");
    expect(architectButton().textContent).toBe("1. Architect JSON");

    typePlan("my own plan");
    proxied = () => ({ ok: false, status: 503, body: "" });
    await press(architectButton());
    expect(errorLine()).toBe("Template service error (503)");
    expect(planBox().value).toBe("my own plan");
    expect(logBlock()).toBeNull();
  });

  it("logs Unknown for a plan without a framework, and keeps plan and approval across a workspace switch", async () => {
    show({ signedIn: true });
    proxied = ({ url }) =>
      (url as string).endsWith("/api/veltrane/process") ? okReply({ result: '{"workspace_type":"GREENFIELD","instructions":[]}' }) : { ok: false, status: 404, body: "" };
    typePrompt("fix the header");
    await press(architectButton());
    expect(logBlock()).toBe("Architect: GREENFIELD · Unknown · 0 instruction(s)");
    await approvedPlan();
    const other = new FakeProject("/projects/second").serve(fakeShell);
    act(() => useAppStore.setState({ workspaces: [...useAppStore.getState().workspaces, workspaceRecord("w2", other.root)], activeWorkspaceId: "w2" }));
    expect([promptBox().value, planBox().value, approval().checked]).toEqual(["fix the header", checkPlan, true]);
    await press(applyButton());
    expect(fakeShell.callsOf("run_workspace_stabilize_sandbox_cmd")).toEqual([{ rootPath: "/projects/second" }]);
  });

  it("keeps the approval for an invalid plan and prompt typing, clears it for plan typing and after a run", async () => {
    show();
    await act(async () => undefined);
    await approvedPlan("not json");
    typePrompt("changed");
    expect(approval().checked).toBe(true);
    await press(applyButton());
    expect(errorLine()).toBe("The execution plan is not a valid KIV payload.");
    expect([approval().checked, logBlock()]).toEqual([true, null]);

    typePlan("```json\n" + checkPlan + "\n```");
    expect(approval().checked).toBe(false);
    await act(async () => fireEvent.click(approval()));
    await press(applyButton());
    expect([errorLine(), logBlock(), approval().checked]).toEqual([null, "[1] STABILIZATION — OK\nchecked", false]);
  });

  it("runs the plan approved at the press although it is edited while the token is awaited", async () => {
    show({ signedIn: true });
    await act(async () => undefined);
    const token = deferred<string>();
    fakeShell.answer("corventis_auth_token", () => token.promise);
    await approvedPlan();
    await press(applyButton());
    expect(applyButton().textContent).toBe("Applying…");
    typePlan("edited, not a plan");
    await act(async () => token.resolve("tok"));
    expect(fakeShell.commands()).toContain("run_workspace_stabilize_sandbox_cmd");
    expect([logBlock(), errorLine(), planBox().value, approval().checked]).toEqual(["[1] STABILIZATION — OK\nchecked", null, "edited, not a plan", false]);
  });

  it("asks for one repair after a failed check and shows it unapplied", async () => {
    show({ signedIn: true });
    await act(async () => undefined);
    fakeShell.answer("run_workspace_stabilize_sandbox_cmd", { success: false, output: "src/a.ts:1:1: broken" });
    const repaired = { workspace_type: "BROWNFIELD", instructions: [] };
    proxied = ({ url }) => ((url as string).endsWith("/api/veltrane/process") ? okReply({ result: JSON.stringify(repaired) }) : { ok: false, status: 404, body: "" });
    await approvedPlan();
    await press(applyButton());
    expect(planBox().value).toBe(JSON.stringify(repaired, null, 2));
    expect(logBlock()).toBe("[1] STABILIZATION — FAIL\nsrc/a.ts:1:1: broken\n\n--- Parsed diagnostics ---\nsrc/a.ts:1 broken");
    expect([approval().checked, applyButton().disabled]).toEqual([false, true]);
    expect(fakeShell.callsOf("corventis_http_proxy").filter((args) => (args.url as string).endsWith("/process"))).toHaveLength(1);
    expect(fakeShell.callsOf("run_workspace_stabilize_sandbox_cmd")).toHaveLength(1);
  });

  it("starts afresh when shown again, and a run that outlives the tab still rolls back", async () => {
    project.put("a.ts", "original");
    const view = show();
    await act(async () => undefined);
    const check = deferred<unknown>();
    fakeShell.answer("run_workspace_stabilize_sandbox_cmd", () => check.promise);
    const plan = JSON.stringify({
      workspace_type: "BROWNFIELD",
      instructions: [
        { sequence: 1, engine: "AST_TRANSFORMER", command: "EXECUTE_AST_MUTATION", payload: { file_path: "a.ts", operation: "INSERT_BEFORE", target_node: "", code_payload: "new" } },
        { sequence: 2, engine: "STABILIZATION", command: "RUN_STABILIZATION_CHECK", payload: {} },
      ],
    });
    typePrompt("kept until hidden");
    await approvedPlan(plan);
    await press(applyButton());
    await vi.waitFor(() => expect(project.files.get("a.ts")).toBe("new\noriginal"));
    view.unmount();
    await act(async () => check.resolve({ success: false, output: "failed" }));
    await vi.waitFor(() => expect(project.files.get("a.ts")).toBe("original"));
    render(<KivPanel />);
    expect([promptBox().value, planBox().value, approval().checked, logBlock()]).toEqual(["", "", false, null]);
  });

  it("reloads the catalogue when the template address changes and drops a stale answer", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<unknown>>>();
    proxied = ({ url }) => {
      const answer = deferred<unknown>();
      answers.set(url as string, answer);
      return answer.promise;
    };
    show();
    await vi.waitFor(() => expect(answers.size).toBe(2));
    act(() => useAppStore.setState({ settings: storedSettings({ templateUrl: "https://other.example/" }) }));
    await vi.waitFor(() => expect(answers.size).toBe(4));
    const listing = (id: string) => okReply({ templates: [{ id, category: "forms" }], count: 7 });
    await act(async () => {
      answers.get("https://other.example/stats")!.resolve(okReply({}));
      answers.get("https://other.example/templates")!.resolve(listing("fresh"));
    });
    await act(async () => {
      answers.get("https://templates.example/stats")!.resolve(okReply({}));
      answers.get("https://templates.example/templates")!.resolve(listing("stale"));
    });
    expect(summary()).toBe("Template catalog (live, 7 total · 1 KIV categories)");
    expect(document.querySelector(".kiv-panel__catalog li")?.textContent).toBe("Auth & Forms (1)fresh — vars: TITLE, COMPANY_NAME, TAGLINE");
  });
});
