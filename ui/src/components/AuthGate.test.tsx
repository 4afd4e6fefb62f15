import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useAppStore } from "../store";
import { deferred, fakeShell } from "../store/testing/fakeShell";
import { authStatus } from "../store/testing/fixtures";
import { resetAfterEachTest } from "../store/testing/resetAfterEach";
import { AuthGate } from "./AuthGate";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

resetAfterEachTest();

const banner = () => document.querySelector(".auth-gate");
const detail = () => document.querySelector(".auth-gate__detail")?.textContent;

describe("sign-in banner", () => {
  it.each([
    ["warn", { cliInstalled: false, hasToken: true }],
    ["error", { cliInstalled: true, hasToken: true }],
    ["info", { cliInstalled: true, hasToken: false }],
  ])("takes the tone %s", (tone, flags) => {
    useAppStore.setState({ auth: authStatus({ authenticated: false, ...flags, message: "Not logged in." }) });
    render(<AuthGate />);
    expect(banner()?.className).toBe(`auth-gate auth-gate--${tone}`);
    expect(screen.getByText("Sign in required")).toBeTruthy();
    expect(detail()).toBe("Not logged in.");
  });

  it("is gone while the user is signed in", () => {
    useAppStore.setState({ auth: authStatus() });
    render(<AuthGate />);
    expect(banner()).toBeNull();
  });

  it("says it is checking while a check runs", () => {
    useAppStore.setState({ authChecking: true });
    render(<AuthGate />);
    expect(detail()).toBe("Checking session…");
  });

  it("shows what the login start answered, or its error, and is pressable again", async () => {
    const launch = deferred<string>();
    fakeShell.answer("launch_corventis_login", () => launch.promise);
    render(<AuthGate />);
    fireEvent.click(screen.getByText("Login"));
    const button = screen.getByText("Opening login…") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await act(async () => launch.resolve("Login window opened. Complete login there, then click Refresh status."));
    expect(detail()).toBe("Login window opened. Complete login there, then click Refresh status.");

    fakeShell.reject("launch_corventis_login", "Corventis CLI not found. Install it first with: npm install -g corventis-cli");
    await act(async () => fireEvent.click(screen.getByText("Login")));
    expect(detail()).toBe("Corventis CLI not found. Install it first with: npm install -g corventis-cli");
    expect((screen.getByText("Login") as HTMLButtonElement).disabled).toBe(false);
  });

  it("refreshes the status with verification", async () => {
    fakeShell.answer("corventis_auth_status", authStatus());
    render(<AuthGate />);
    await act(async () => fireEvent.click(screen.getByText("Refresh status")));
    expect(fakeShell.callsOf("corventis_auth_status")).toEqual([{ verify: true }]);
    expect(banner()).toBeNull();
  });
});
