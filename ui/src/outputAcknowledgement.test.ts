import { describe, expect, it, vi } from "vitest";
import * as bridge from "./bridge";
import { fakeShell } from "./store/testing/fakeShell";

vi.mock("./shell-api", async () => (await import("./store/testing/fakeShell")).fakeShellApi);

// A file of its own: the bridge's pending acknowledgements are module state.
describe("terminal output acknowledgement", () => {
  it("gives back each session's output once every handler is done with it, summed per session", async () => {
    vi.useFakeTimers();
    try {
      fakeShell.answer("pty_ack", null);
      const holds: (() => void)[] = [];
      await bridge.onPtyOutput((event, hold) => {
        if (event.id === "shown") holds.push(hold());
      });
      fakeShell.emit("pty-output", { id: "plain", data: "abc" });
      fakeShell.emit("pty-output", { id: "plain", data: "€😀" }); // 3 UTF-16 code units
      fakeShell.emit("pty-output", { id: "shown", data: "0123456789" });
      await vi.runAllTimersAsync();
      expect(fakeShell.callsOf("pty_ack")).toEqual([{ id: "plain", length: 6 }]);

      holds[0]();
      holds[0](); // a second release counts once
      await vi.runAllTimersAsync();
      expect(fakeShell.callsOf("pty_ack")).toEqual([{ id: "plain", length: 6 }, { id: "shown", length: 10 }]);
    } finally {
      vi.useRealTimers();
    }
  });
});
