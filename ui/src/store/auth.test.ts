import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAuthStatus } from "../types/defaults";
import { createAppStore } from ".";
import { authStatus, storedSettings } from "./testing/fixtures";
import { deferred, fakeShell } from "./testing/fakeShell";
import type { CorventisAuthStatus } from "../types/records";

vi.mock("../shell-api", async () => (await import("./testing/fakeShell")).fakeShellApi);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  fakeShell.reset();
  vi.useRealTimers();
});

const expired = authStatus({ authenticated: false, message: "Session expired or invalid. Run corventis login again." });
const LOGIN_MESSAGE = "Login window opened. Complete login there, then click Refresh status.";

/** Answers the sign-in check from a variable the test changes. */
function signInAnswers(first: CorventisAuthStatus) {
  const current = { status: first };
  fakeShell
    .answer("corventis_auth_status", () => current.status)
    .answer("launch_corventis_login", LOGIN_MESSAGE);
  return current;
}

const launches = () => fakeShell.callsOf("launch_corventis_login").length;
const checks = () => fakeShell.callsOf("corventis_auth_status").length;

describe("refreshAuth", () => {
  it("stores the status and is checking only while the answer is out", async () => {
    const answer = deferred<CorventisAuthStatus>();
    fakeShell.answer("corventis_auth_status", () => answer.promise);
    const store = createAppStore();
    const refreshing = store.getState().refreshAuth(false);
    expect(store.getState().authChecking).toBe(true);
    answer.resolve(authStatus());
    await refreshing;
    expect(store.getState()).toMatchObject({ auth: authStatus(), authChecking: false, settingsOpen: false });
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: false }]);
  });

  it("shows an unreadable status as its own message and never fails", async () => {
    // In this build the command is not there yet: the same road.
    const store = createAppStore();
    await expect(store.getState().refreshAuth()).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({
      authChecking: false,
      auth: { ...initialAuthStatus, message: "Could not read CLI auth status." },
    });
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: true }]);
  });

  it("opens the dialog and launches one login per expired session", async () => {
    const answer = signInAnswers(expired);
    const store = createAppStore();
    await store.getState().refreshAuth();
    expect(store.getState()).toMatchObject({ settingsOpen: true, authAutoLoginTriggered: true });
    await vi.waitFor(() => expect(launches()).toBe(1));

    store.setState({ settingsOpen: false });
    await store.getState().refreshAuth();
    expect(launches()).toBe(1);
    expect(store.getState().settingsOpen).toBe(false);

    answer.status = authStatus();
    await store.getState().refreshAuth();
    expect(store.getState().authAutoLoginTriggered).toBe(false);

    answer.status = expired;
    await store.getState().refreshAuth();
    await vi.waitFor(() => expect(launches()).toBe(2));
  });

  it("launches nothing without a stored session", async () => {
    signInAnswers(authStatus({ hasToken: false, authenticated: false }));
    const store = createAppStore();
    await store.getState().refreshAuth();
    expect(store.getState()).toMatchObject({ settingsOpen: false, authAutoLoginTriggered: false });
    expect(launches()).toBe(0);
  });

  it("ignores an automatic login that cannot start", async () => {
    fakeShell.answer("corventis_auth_status", expired).reject("launch_corventis_login", "Failed to open login terminal: none");
    const store = createAppStore();
    await store.getState().refreshAuth();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(launches()).toBe(1);
    expect(checks()).toBe(1);
  });
});

describe("startLogin", () => {
  it.each([
    ["the custom path first", "/custom/corventis", "/detected/corventis", "/custom/corventis"],
    ["else the detected one", "", "/detected/corventis", "/detected/corventis"],
    ["else none", null, null, null],
  ])("uses %s", async (_, custom, detected, sent) => {
    signInAnswers(authStatus());
    const store = createAppStore();
    store.setState({ settings: storedSettings({ corventisCliPath: custom }), corventisCliPath: detected });
    await expect(store.getState().startLogin()).resolves.toBe(LOGIN_MESSAGE);
    expect(fakeShell.callsOf("launch_corventis_login")).toEqual([{ cliPath: sent }]);
  });

  it("polls every 2 s after each check until the user is signed in", async () => {
    const answer = signInAnswers(expired);
    const store = createAppStore();
    await store.getState().startLogin();
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(checks()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(1);
    answer.status = authStatus();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(checks()).toBe(2);
  });

  it("waits for each check before timing the next one", async () => {
    const slow = deferred<CorventisAuthStatus>();
    fakeShell.answer("launch_corventis_login", LOGIN_MESSAGE).answer("corventis_auth_status", () => slow.promise);
    const store = createAppStore();
    store.setState({ authAutoLoginTriggered: true });
    await store.getState().startLogin();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(checks()).toBe(1);
    slow.resolve(expired);
    await vi.advanceTimersByTimeAsync(1_999);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toBe(2);
  });

  it("stops after 150 checks when the login never completes", async () => {
    signInAnswers(expired);
    const store = createAppStore();
    store.setState({ authAutoLoginTriggered: true });
    await store.getState().startLogin();
    await vi.advanceTimersByTimeAsync(150 * 2_000);
    expect(checks()).toBe(150);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(checks()).toBe(150);
  });

  it("leaves one poll when started twice, also when the older poll's check is under way", async () => {
    const first = deferred<CorventisAuthStatus>();
    let answered = 0;
    fakeShell.answer("launch_corventis_login", LOGIN_MESSAGE).answer("corventis_auth_status", () => (answered++ === 0 ? first.promise : expired));
    const store = createAppStore();
    store.setState({ authAutoLoginTriggered: true });
    await store.getState().startLogin();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(checks()).toBe(1);
    await store.getState().startLogin();
    first.resolve(expired);
    await vi.advanceTimersByTimeAsync(2_000 * 10);
    // One check of the abandoned poll, then ten of the new one.
    expect(checks()).toBe(11);
  });

  it("passes a launch failure to the caller and starts no poll", async () => {
    fakeShell.reject("launch_corventis_login", "Corventis CLI not found. Install it first with: npm install -g corventis-cli");
    const store = createAppStore();
    await expect(store.getState().startLogin()).rejects.toBe("Corventis CLI not found. Install it first with: npm install -g corventis-cli");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(checks()).toBe(0);
  });
});

describe("CLI detection and the token", () => {
  it("restarts the terminals only when the detected path changes", async () => {
    let path: string | null = "/a/corventis";
    fakeShell.answer("detect_corventis_cli", () => path);
    const store = createAppStore();
    await expect(store.getState().refreshCli()).resolves.toBe("/a/corventis");
    expect(store.getState()).toMatchObject({ corventisCliPath: "/a/corventis", terminalEpoch: 1 });
    await store.getState().refreshCli();
    expect(store.getState().terminalEpoch).toBe(1);
    path = null;
    await store.getState().refreshCli();
    expect(store.getState()).toMatchObject({ corventisCliPath: null, terminalEpoch: 2 });
  });

  it("passes a detection failure to the caller and changes nothing", async () => {
    const store = createAppStore();
    store.setState({ corventisCliPath: "/a/corventis" });
    await expect(store.getState().refreshCli()).rejects.toBe("Command detect_corventis_cli not found");
    expect(store.getState()).toMatchObject({ corventisCliPath: "/a/corventis", terminalEpoch: 0 });
  });

  it("answers the token, or null when it cannot be read", async () => {
    const store = createAppStore();
    await expect(store.getState().getAuthToken()).resolves.toBeNull();
    fakeShell.answer("corventis_auth_token", "tok-123");
    await expect(store.getState().getAuthToken()).resolves.toBe("tok-123");
  });
});
