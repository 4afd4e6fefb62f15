import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { KivRunResult } from "../kiv/types";
import { useAppStore } from "../store";
import { deferred, fakeShell, type Args } from "../store/testing/fakeShell";
import { answerLiveCommands, authStatus, storedSettings, workspaceRecord } from "../store/testing/fixtures";
import { resetAfterEachTest } from "../store/testing/resetAfterEach";
import { AgentPrompt } from "./AgentPrompt";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);
// The planner's own service calls are its tests' business; here it answers what each case needs.
const planner = vi.hoisted(() => ({ planOnly: vi.fn() }));
vi.mock("../flows/kivPlanner", () => planner);

resetAfterEachTest();

const plan = (): KivRunResult => ({
  payload: { workspace_type: "BROWNFIELD", analysis: "auth module", instructions: [{}, {}] } as KivRunResult["payload"],
  payloadJson: "{}",
  results: [],
  summary: "Plan ready: BROWNFIELD · 2 instruction(s). No files changed.",
  executed: false,
});
const MARKER = '@corventis-kiv:{"workspace_type":"BROWNFIELD","analysis":"auth module","instruction_count":2,"executed":false}';

let writes: string[];
beforeEach(() => {
  answerLiveCommands(fakeShell);
  writes = [];
  fakeShell.answer("pty_write", ({ payload }: Args) => {
    writes.push((payload as { data: string }).data);
    return null;
  });
  fakeShell.answer("corventis_auth_token", "tok-1");
  planner.planOnly.mockReset();
  planner.planOnly.mockResolvedValue(plan());
});

function showPrompt(state: Partial<ReturnType<typeof useAppStore.getState>> = {}) {
  useAppStore.setState({
    loading: false,
    bootstrapped: true,
    settings: storedSettings(),
    workspaces: [workspaceRecord("a", "/projects/site")],
    activeWorkspaceId: "a",
    auth: authStatus(),
    mainAgentPtyId: "pty-main",
    ...state,
  });
  return render(<AgentPrompt />);
}

const box = () => screen.getByLabelText("Prompt for the main agent") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const enter = (init: KeyboardEventInit = {}) => act(async () => void fireEvent.keyDown(box(), { key: "Enter", ...init }));

describe("sending", () => {
  it.each([
    ["one line, not routed", "hello world", true, ["hello world\r\n"], false],
    ["two lines, not routed", "a\nb", true, ["{{{\r\na\r\nb\r\n}}}\r\n"], false],
    ["routed, marker line first", "fix the login bug in src/auth.ts", true, [`{{{\r\n${MARKER}\r\nfix the login bug in src/auth.ts\r\n}}}\r\n`], true],
    ["routing switched off", "fix the login bug in src/auth.ts", false, ["fix the login bug in src/auth.ts\r\n"], false],
  ])("%s", async (_, text, kivAutoRoute, sent, planned) => {
    showPrompt({ settings: storedSettings({ kivAutoRoute }) });
    type(`  ${text}  `);
    await enter();
    expect(writes).toEqual(sent);
    expect(fakeShell.callsOf("pty_write")[0]).toEqual({ payload: { id: "pty-main", data: sent[0] } });
    expect(planner.planOnly.mock.calls.length).toBe(planned ? 1 : 0);
    expect(useAppStore.getState().promptHistory).toEqual([text]);
    expect(box().value).toBe("");
  });

  it("plans with the token and the built-in addresses, shows the tools panel's KIV tab, and reports progress", async () => {
    const planned = deferred<KivRunResult>();
    planner.planOnly.mockReturnValue(planned.promise);
    showPrompt({ settings: storedSettings({ veltraneUrl: "", templateUrl: "" }) });
    type("fix the login bug in src/auth.ts");
    await enter();
    expect(screen.getByRole("button", { name: "KIV pipeline running…" })).toHaveProperty("disabled", true);
    expect(box().disabled).toBe(true);
    expect(useAppStore.getState().toolsTab).toBe("kiv");
    expect(planner.planOnly).toHaveBeenCalledWith({
      veltraneUrl: "https://veltrane.corventis.io",
      templateUrl: "https://account.corventis.io/api/template-service",
      token: "tok-1",
      workspaceRoot: "/projects/site",
      userPrompt: "fix the login bug in src/auth.ts",
    });
    await act(async () => planned.resolve(plan()));
    expect(screen.getByRole("button", { name: "Send to agent" })).toBeTruthy();
    expect(document.activeElement).toBe(box());
  });

  it.each([
    ["the plan fails: the prompt goes alone", () => planner.planOnly.mockRejectedValue(new Error("Template service error (500)")), [true], ["fix the login bug in src/auth.ts\r\n"]],
    ["the framed write fails, then the plain one goes", () => undefined, [false, true], [`{{{\r\n${MARKER}\r\nfix the login bug in src/auth.ts\r\n}}}\r\n`, "fix the login bug in src/auth.ts\r\n"]],
  ])("falls back when %s", async (_, arrange, outcomes, attempted) => {
    arrange();
    const tries: string[] = [];
    fakeShell.answer("pty_write", ({ payload }: Args) => {
      tries.push((payload as { data: string }).data);
      if (!outcomes[tries.length - 1]) throw "Failed to write to PTY: Input/output error (os error 5)";
      return null;
    });
    showPrompt();
    type("fix the login bug in src/auth.ts");
    await enter();
    expect(tries).toEqual(attempted);
    expect(useAppStore.getState().promptHistory).toEqual(["fix the login bug in src/auth.ts"]);
    expect(box().value).toBe("");
  });

  it("keeps the text and says so when every write fails, until the next send", async () => {
    planner.planOnly.mockRejectedValue(new Error("offline"));
    fakeShell.reject("pty_write", "PTY session not found: pty-main");
    showPrompt();
    type("fix the login bug\nand the signup");
    await enter();
    expect(fakeShell.callsOf("pty_write").map((args) => (args.payload as { data: string }).data)).toEqual(["fix the login bug\nand the signup\r\n"]);
    expect(screen.getByRole("alert").textContent).toBe("Failed to send prompt to terminal: PTY session not found: pty-main");
    expect(box().value).toBe("fix the login bug\nand the signup");
    expect(useAppStore.getState().promptHistory).toEqual([]);
    fakeShell.answer("pty_write", null);
    await enter();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("keys and state", () => {
  it("breaks the line with Shift+Enter and never sends while an input method composes", async () => {
    showPrompt();
    type("hello");
    await enter({ shiftKey: true });
    await enter({ isComposing: true });
    expect(writes).toEqual([]);
    await enter();
    expect(writes).toEqual(["hello\r\n"]);
  });

  it.each([
    ["signed out", { auth: authStatus({ authenticated: false }) }, "Login first — prompts are disabled until authenticated."],
    ["without a main agent session", { mainAgentPtyId: null }, "KIV auto-route ON — build/repair prompts run pipeline first, then Main Agent."],
  ])("is disabled %s", (_, state, hint) => {
    showPrompt(state);
    expect(box().disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Send to agent" })).toHaveProperty("disabled", true);
    expect(document.querySelector(".agent-prompt__hint")?.textContent).toBe(hint);
  });

  it("shows only a note when switched off", () => {
    showPrompt({ settings: storedSettings({ comfortPromptEnabled: false }) });
    expect(document.querySelector(".agent-prompt")?.className).toBe("agent-prompt agent-prompt--disabled");
    expect(document.body.textContent).toBe("Comfort promptDisabled in Settings → enable “Comfort prompt”.");
  });

  it("offers the 12 newest prompts, cut at 60 characters, and restores a whole one", () => {
    const long = `${"x".repeat(61)} end`;
    const history = [long, ...Array.from({ length: 11 }, (_, index) => `prompt ${index}`)];
    showPrompt({ promptHistory: history });
    const select = screen.getByLabelText("Recent prompts") as HTMLSelectElement;
    expect(select.options).toHaveLength(13);
    expect([select.options[0].text, select.options[1].text]).toEqual(["Recent prompts…", `${"x".repeat(60)}…`]);
    fireEvent.change(select, { target: { value: long } });
    expect(box().value).toBe(long);
    expect(select.value).toBe("");
  });
});
