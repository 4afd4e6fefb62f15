import { describe, expect, it } from "vitest";
import { containsAuthHint } from "./authHints";

describe("containsAuthHint", () => {
  it.each([
    ["✔ Logged in successfully as ada", true],
    ["\x1b[32mLogged in as ada@example.com\x1b[0m", true],
    ["Account: ada", true],
    ["AUTHENTICATION FAILED", true],
    ["authentification failed", true],
    ["Your session expired.", true],
    ["Please log out and login again", true],
    ["Logged in", false],
    ["hello world", false],
    ["session exp", false],
  ])("%j → %s", (chunk, hit) => {
    expect(containsAuthHint(chunk)).toBe(hit);
  });
});
