import { describe, expect, it } from "vitest";
import { StableSizeWatch, atLeastMinimum, changedEnoughToResend, gridForBox, narrowedForStartup, settledAcrossFrame } from "./terminalSize";

const size = (cols: number, rows: number) => ({ cols, rows });

describe("terminal size rules", () => {
  it.each([
    [size(10, 2), size(30, 4)],
    [size(80, 24), size(80, 24)],
    [size(29, 40), size(30, 40)],
  ])("raises the fallback %j to %j", (fallback, expected) => {
    expect(atLeastMinimum(fallback)).toEqual(expected);
  });

  it.each([
    ["a measurable box that fits the grid", 800, 400, size(100, 25), size(100, 25)],
    ["a measurable box below 30 columns", 200, 400, size(25, 25), size(30, 25)],
    ["a measurable box below 4 rows", 800, 48, size(100, 3), size(100, 4)],
    ["a measurable box below both", 200, 48, size(25, 3), size(30, 4)],
    ["a box 40 pixels wide, fit below the minimum", 40, 400, size(5, 25), size(80, 24)],
    ["a box 40 pixels high, fit below the minimum", 800, 40, size(100, 2), size(80, 24)],
    ["an unmeasurable box whose fit is usable", 800, 40, size(100, 4), size(100, 4)],
  ])("gives %s its grid", (_name, width, height, fitted, expected) => {
    expect(gridForBox({ width, height }, fitted, size(80, 24))).toEqual(expected);
  });

  it("raises a small fallback for an unmeasurable box", () => {
    expect(gridForBox({ width: 0, height: 0 }, size(2, 1), size(20, 2))).toEqual(size(30, 4));
  });

  it.each([
    [size(120, 30), size(114, 30)],
    [size(34, 10), size(30, 10)],
  ])("narrows %j to %j for the startup line", (from, to) => {
    expect(narrowedForStartup(from)).toEqual(to);
  });

  it.each([
    [size(80, 24), size(85, 25), false],
    [size(80, 24), size(86, 24), true],
    [size(80, 24), size(74, 24), true],
    [size(80, 24), size(80, 26), true],
    [size(80, 24), size(80, 22), true],
  ])("from %j to %j re-sends: %s", (previous, next, resend) => {
    expect(changedEnoughToResend(previous, next)).toBe(resend);
  });

  it.each([
    ["agreeing fits", size(90, 30), size(90, 30), size(80, 24), size(90, 30)],
    ["a layout still moving", size(90, 30), size(95, 31), size(80, 24), size(80, 24)],
    ["a moving layout without a usable last size", size(90, 30), size(95, 31), size(20, 2), size(95, 31)],
  ])("%s settle on the right size", (_name, first, second, last, expected) => {
    expect(settledAcrossFrame(first, second, last)).toEqual(expected);
  });
});

describe("StableSizeWatch", () => {
  const sample = (width: number, height: number, cols = 80, rows = 24) => ({ width, height, cols, rows });

  it("is stable once equal samples have lasted the stable time", () => {
    const watch = new StableSizeWatch(450);
    expect(watch.observe(sample(600, 400), 0)).toBe(false);
    expect(watch.observe(sample(600, 400), 16)).toBe(false);
    expect(watch.observe(sample(600, 400), 400)).toBe(false);
    expect(watch.observe(sample(600, 400), 466)).toBe(true);
  });

  it("starts over when the size moves", () => {
    const watch = new StableSizeWatch(450);
    watch.observe(sample(600, 400), 0);
    watch.observe(sample(600, 400), 16);
    expect(watch.observe(sample(620, 400), 300)).toBe(false);
    expect(watch.observe(sample(620, 400), 316)).toBe(false);
    expect(watch.observe(sample(620, 400), 700)).toBe(false);
    expect(watch.observe(sample(620, 400), 766)).toBe(true);
  });

  it.each([
    ["a container 40 pixels wide", sample(40, 400)],
    ["a container 40 pixels high", sample(600, 40)],
  ])("never settles on %s", (_name, small) => {
    const watch = new StableSizeWatch(450);
    for (let time = 0; time < 2_000; time += 16) expect(watch.observe(small, time)).toBe(false);
  });

  it.each([
    ["a grid below 30 columns", sample(200, 400, 30, 24)],
    ["a grid below 4 rows", sample(600, 48, 80, 4)],
  ])("settles on a measurable box holding %s", (_name, small) => {
    const watch = new StableSizeWatch(450);
    expect(watch.observe(small, 0)).toBe(false);
    expect(watch.observe(small, 16)).toBe(false);
    expect(watch.observe(small, 466)).toBe(true);
  });
});
