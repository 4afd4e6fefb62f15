import { describe, expect, it } from "vitest";
import { FrameWriter, WRITE_PIECE } from "./frameWriter";
import type { TerminalWidget } from "./paneEnvironment";

// A widget that records its writes and parses when the test says so; frames come when the test
// says so too.
function harness() {
  const writes: string[] = [];
  const unparsed: ((() => void) | undefined)[] = []; // one per write, in order
  const widget = {
    write(data: string, parsed?: () => void) {
      writes.push(data);
      unparsed.push(parsed);
    },
  } as unknown as TerminalWidget;
  let frames: (() => void)[] = [];
  const writer = new FrameWriter(widget, (run) => {
    frames.push(run);
    return () => (frames = frames.filter((frame) => frame !== run));
  });
  const frame = () => {
    const due = frames;
    frames = [];
    for (const run of due) run();
  };
  const parse = () => unparsed.splice(0).forEach((parsed) => parsed?.());
  const parseNext = () => unparsed.shift()?.();
  return { writer, writes, frame, parse, parseNext };
}

describe("FrameWriter", () => {
  it("writes at once in a free frame, then what came meanwhile in one piece at the next", () => {
    const { writer, writes, frame, parse } = harness();
    const released: string[] = [];
    writer.write("a", () => released.push("a"));
    expect(writes).toEqual(["a"]);
    writer.write("b", () => released.push("b"));
    writer.write("\r\n[notice]\r\n"); // nothing to give back, still in order
    writer.write("c", () => released.push("c"));
    expect(writes).toEqual(["a"]);
    frame();
    expect(writes).toEqual(["a", "b\r\n[notice]\r\nc"]);
    expect(released).toEqual([]);
    parse();
    expect(released).toEqual(["a", "b", "c"]);
    frame(); // a frame with nothing waiting frees the next one
    writer.write("d");
    expect(writes.at(-1)).toBe("d");
  });

  it("hands a large frame to the widget in pieces, released once the last is parsed", () => {
    const { writer, writes, frame, parse } = harness();
    let released = 0;
    writer.write("x");
    const big = "a".repeat(WRITE_PIECE) + "b".repeat(WRITE_PIECE) + "c";
    writer.write(big, () => (released += 1));
    frame();
    expect(writes.slice(1)).toEqual(["a".repeat(WRITE_PIECE), "b".repeat(WRITE_PIECE), "c"]);
    parse();
    expect(released).toBe(1);
  });

  it("gives each piece's output back as soon as the widget has parsed that piece", () => {
    const { writer, writes, frame, parseNext } = harness();
    const released: string[] = [];
    writer.write("x");
    writer.write("a".repeat(WRITE_PIECE - 1), () => released.push("a"));
    writer.write("b", () => released.push("b")); // fills the first piece
    writer.write("c".repeat(WRITE_PIECE + 1), () => released.push("c")); // a piece of its own and one more
    writer.write("d", () => released.push("d")); // joins the rest of "c"
    frame();
    expect(writes.slice(1)).toEqual(["a".repeat(WRITE_PIECE - 1) + "b", "c".repeat(WRITE_PIECE), "cd"]);
    parseNext(); // "x"
    parseNext();
    expect(released).toEqual(["a", "b"]);
    parseNext();
    expect(released).toEqual(["a", "b"]);
    parseNext();
    expect(released).toEqual(["a", "b", "c", "d"]);
  });

  it("flushes ahead of a clear, and gives everything back, once, when disposed", () => {
    const { writer, writes, frame, parse } = harness();
    const released: string[] = [];
    writer.write("first", () => released.push("first"));
    writer.write("before", () => released.push("before"));
    writer.flush();
    expect(writes).toEqual(["first", "before"]);
    writer.write("queued", () => released.push("queued"));
    writer.dispose();
    expect(released.sort()).toEqual(["before", "first", "queued"]);
    parse(); // the widget's late callbacks count nothing twice
    writer.write("late", () => released.push("late"));
    frame();
    expect(released.sort()).toEqual(["before", "first", "late", "queued"]);
    expect(writes).toEqual(["first", "before"]);
  });
});
