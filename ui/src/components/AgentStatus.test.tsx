import { act, fireEvent, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { initialAgentRun, useAppStore } from "../store";
import { fakeShell } from "../store/testing/fakeShell";
import { authStatus } from "../store/testing/fixtures";
import { resetAfterEachTest } from "../store/testing/resetAfterEach";
import type { AgentRunState } from "../types/agent";
import { AgentStatus } from "./AgentStatus";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();

const groups = () =>
  [...document.querySelectorAll(".agent-status__group")].map((group) => [
    group.querySelector(".agent-status__label")?.textContent,
    group.querySelector(".agent-status__value, .agent-status__auth")?.textContent,
  ]);
const account = () => document.querySelector(".agent-status__auth") as HTMLButtonElement;

describe("agent status bar", () => {
  it.each([
    ["idle after a reset", initialAgentRun, "agent-status agent-status--idle", [["Agent", "Idle"], ["Tools", "0"]]],
    [
      "a tool running",
      { ...initialAgentRun, status: "running", toolCount: 3, currentTool: "read_file src/main.ts" },
      "agent-status agent-status--running",
      [["Agent", "Running"], ["Tools", "3"], ["Current", "read_file src/main.ts"]],
    ],
    [
      "a finished run with its report",
      { ...initialAgentRun, status: "complete", toolCount: 9, elapsed: "41.2s", summaryTitle: "Login fix" },
      "agent-status agent-status--complete",
      [["Agent", "Complete"], ["Tools", "9"], ["Elapsed", "41.2s"], ["Report", "Login fix"]],
    ],
    ["a failed run", { ...initialAgentRun, status: "failed", elapsed: 0 }, "agent-status agent-status--failed", [["Agent", "Failed"], ["Tools", "0"], ["Elapsed", "0"]]],
  ] as [string, AgentRunState, string, string[][]][])("shows %s", (_, agentRun, className, shown) => {
    useAppStore.setState({ agentRun, corventisCliPath: "/usr/bin/corventis", auth: authStatus() });
    render(<AgentStatus />);
    expect(document.querySelector(".agent-status")?.className).toBe(className);
    expect(groups()).toEqual([...shown, ["CLI", "ready"], ["Account", "ada@example.com"]]);
  });

  it.each([
    ["signed in without an address", authStatus({ email: null }), false, "logged in", "agent-status__auth ok"],
    ["an expired session", authStatus({ authenticated: false }), false, "session expired", "agent-status__auth warn"],
    ["signed out", authStatus({ authenticated: false, hasToken: false }), false, "not logged in", "agent-status__auth error"],
    ["a check under way", authStatus(), true, "checking…", "agent-status__auth ok"],
  ])("names the account %s", (_, auth, authChecking, text, className) => {
    useAppStore.setState({ auth, authChecking });
    render(<AgentStatus />);
    expect([account().textContent, account().className, account().title]).toEqual([text, className, auth.message]);
    expect(document.querySelector(".agent-status__value.warn")?.textContent).toBe("missing");
  });

  it.each([
    ["checks a held session only", authStatus({ authenticated: false }), ["corventis_auth_status"]],
    ["opens the login first when signed out, and checks even when it fails", authStatus({ authenticated: false, hasToken: false }), ["launch_corventis_login", "corventis_auth_status"]],
  ])("%s", async (_, auth, commands) => {
    fakeShell.answer("corventis_auth_status", auth);
    // The expired session's automatic login has already run.
    useAppStore.setState({ auth, authAutoLoginTriggered: true });
    render(<AgentStatus />);
    await act(async () => fireEvent.click(account()));
    expect(fakeShell.commands()).toEqual(commands);
  });
});
