import { describe, expect, it } from "vitest";
import { extractErrorText, normalizeBaseUrl } from "./serviceRequests";

describe("base addresses and error texts", () => {
  it.each([
    ["  https://v.example///  ", "https://v.example"],
    ["https://v.example/api/", "https://v.example/api"],
    ["   ", "https://fallback"],
    [null, "https://fallback"],
    ["///", "https://fallback"],
  ])("%j → %s", (value, expected) => {
    expect(normalizeBaseUrl(value, "https://fallback")).toBe(expected);
  });

  it.each<[string, string | undefined]>([
    ['{"message":"","detail":"d"}', "d"],
    ['{"error":true}', "true"],
    ['{"error":7}', "7"],
    ['{"other":"x"}', undefined],
    ['"text"', undefined],
    ["null", "null"],
    ["   ", undefined],
    ["  plain words  ", "plain words"],
  ])("extractErrorText(%j)", (body, expected) => {
    expect(extractErrorText(body)).toBe(expected);
  });
});
