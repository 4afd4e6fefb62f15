import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { deferred } from "../store/testing/fakeShell";
import { useAction } from "./useAction";

describe("useAction", () => {
  it("is running with its task while the work is out, shows its texts on the way and ends with its answer", async () => {
    const { result } = renderHook(() => useAction<"push">("before"));
    expect([result.current.running, result.current.task, result.current.output]).toEqual([false, null, "before"]);
    const answer = deferred<string | null>();
    let done!: Promise<void>;
    act(() => {
      done = result.current.run(
        (show) => {
          show("on the way");
          return answer.promise;
        },
        { task: "push" },
      );
    });
    expect([result.current.running, result.current.task, result.current.output]).toEqual([true, "push", "on the way"]);
    await act(async () => {
      answer.resolve("answered");
      await done;
    });
    expect([result.current.running, result.current.task, result.current.output]).toEqual([false, null, "answered"]);
  });

  it.each<[string, () => Promise<string | null>, ((text: string) => string) | undefined, string | null]>([
    ["no final text", async () => null, undefined, null],
    ["a rejection with a text", () => Promise.reject("Request failed"), undefined, "Request failed"],
    ["an error, described", () => Promise.reject(new Error("disk full")), (text) => `Failed to save: ${text}`, "Failed to save: disk full"],
  ])("ends with %s", async (_, work, describeError, shown) => {
    const { result } = renderHook(() => useAction());
    await act(() => result.current.run(work, { describeError }));
    expect([result.current.running, result.current.output]).toEqual([false, shown]);
  });

  it("says why nothing started without running, and a new run clears it", async () => {
    const { result } = renderHook(() => useAction());
    act(() => result.current.say("Log in first."));
    expect([result.current.running, result.current.output]).toEqual([false, "Log in first."]);
    const answer = deferred<string | null>();
    act(() => void result.current.run(() => answer.promise));
    expect([result.current.running, result.current.task, result.current.output]).toEqual([true, null, null]);
    await act(async () => answer.resolve(null));
  });
});
