import { describe, expect, it } from "vitest";
import {
  applyLocalAstOperation,
  detectSourceLanguage,
  fillTemplateVariables,
  parseCompilerDiagnostics,
  resolveTemplateTarget,
} from "./transforms";

type Case = [string, { source: string; operation: string; targetNode?: string; codePayload?: string; filePath: string }, string | null];

const ts = "src/a.ts";

describe("applyLocalAstOperation", () => {
  it.each<Case>([
    ["an import after the last import line", { source: "import a from 'a';\nexport import b = c;\nconst x = 1;", operation: "ADD_IMPORT", codePayload: " import d from 'd'; ", filePath: ts },
      "import a from 'a';\nexport import b = c;\nimport d from 'd';\nconst x = 1;"],
    ["an import before the first line when there is none", { source: "const x = 1;", operation: "ADD_IMPORT", targetNode: "import d from 'd';", filePath: "a.jsx" },
      "import d from 'd';\nconst x = 1;"],
    ["a python import after from lines", { source: "from os import path\nx = 1", operation: "ADD_IMPORT", codePayload: "import sys", filePath: "a.py" },
      "from os import path\nimport sys\nx = 1"],
    ["an import line in front of any other file", { source: "body", operation: "ADD_IMPORT", codePayload: "@import 'x';", filePath: "a.css" }, "@import 'x';\nbody"],
    ["an import the file already holds", { source: "import d from 'd';", operation: "ADD_IMPORT", codePayload: "import d from 'd';", filePath: ts }, null],
    ["an exported function's body", { source: "export async function main(a, b) {\n  old();\n}\nrest", operation: "REPLACE_BODY", targetNode: "function:main", codePayload: " fresh(); ", filePath: ts },
      "export async function main(a, b) {\nfresh();\n\n}\nrest"],
    ["an arrow function's body", { source: "const main = async (x) => {\n  old;\n}", operation: "REPLACE_BODY", targetNode: "main", codePayload: "neu;", filePath: ts },
      "const main = async (x) => {\nneu;\n\n}"],
    ["a name inside a longer identifier", { source: "const domain = () => {\n  old;\n}", operation: "REPLACE_BODY", targetNode: "main", codePayload: "neu;", filePath: ts }, null],
    ["a body with no closing line", { source: "function main() { return 1; }", operation: "REPLACE_BODY", targetNode: "main", codePayload: "neu;", filePath: ts }, null],
    ["a python function's body", { source: "import os\ndef main(x):\n    old()\n\n@decorator\ndef other(): pass", operation: "REPLACE_BODY", targetNode: "function:main", codePayload: "a()\n\nb()", filePath: "tool.py" },
      "import os\ndef main(x):\n    a()\n\n    b()\n\n@decorator\ndef other(): pass"],
    ["a body for a text file", { source: "main() {\n}", operation: "REPLACE_BODY", targetNode: "main", codePayload: "x", filePath: "a.md" }, null],
    ["a wrapper around the returned markup", { source: "function App() {\n  return (\n    <div/>\n  );\n}", operation: "INJECT_WRAPPER", codePayload: "Provider", filePath: "a.tsx" },
      "function App() {\n  return (Provider(\n        <div/>\n  \n    ));\n}"],
    ["a wrapper without a closing", { source: "return (x", operation: "INJECT_WRAPPER", targetNode: "Wrap", filePath: "a.tsx" }, "return (Wrap(\n    "],
    ["a wrapper with nothing to wrap", { source: "return x;", operation: "INJECT_WRAPPER", codePayload: "Wrap", filePath: "a.tsx" }, null],
    ["a boolean property", { source: '{"name":"a"}', operation: "APPEND_PROPERTY", codePayload: "private=true", filePath: "package.json" }, '{\n  "name": "a",\n  "private": true\n}\n'],
    ["a number property in place", { source: '{"port":1,"x":2}', operation: "APPEND_PROPERTY", codePayload: "port=8080", filePath: "config.ts" }, '{\n  "port": 8080,\n  "x": 2\n}\n'],
    ["digits that are no JSON", { source: "{}", operation: "APPEND_PROPERTY", codePayload: "code=007", filePath: "a.json" }, '{\n  "code": 7\n}\n'],
    ["a version text", { source: "{}", operation: "APPEND_PROPERTY", codePayload: "version=2.0.0", filePath: "a.json" }, '{\n  "version": "2.0.0"\n}\n'],
    ["a quoted text", { source: "{}", operation: "APPEND_PROPERTY", codePayload: "name='app'", filePath: "a.json" }, '{\n  "name": "app"\n}\n'],
    ["a key without a value", { source: "{}", operation: "APPEND_PROPERTY", targetNode: "flag", filePath: "a.json" }, '{\n  "flag": ""\n}\n'],
    ["a key named __proto__", { source: "{}", operation: "APPEND_PROPERTY", codePayload: '__proto__={"x":1}', filePath: "a.json" }, '{\n  "__proto__": {\n    "x": 1\n  }\n}\n'],
    ["a list root", { source: "[1]", operation: "APPEND_PROPERTY", codePayload: "a=1", filePath: "a.json" }, "[\n  1\n]\n"],
    ["a source that is no JSON", { source: "x", operation: "APPEND_PROPERTY", codePayload: "a=1", filePath: "a.json" }, null],
    ["text before an anchor", { source: "a\nb\n", operation: "INSERT_BEFORE", targetNode: "b", codePayload: "new", filePath: ts }, "a\nnew\nb\n"],
    ["text at the start for an empty anchor", { source: "a", operation: "INSERT_BEFORE", codePayload: "top\n", filePath: ts }, "top\na"],
    ["a missing anchor", { source: "a", operation: "INSERT_BEFORE", targetNode: "zz", codePayload: "x", filePath: ts }, null],
    ["an unknown operation", { source: "a", operation: "RENAME", codePayload: "x", filePath: ts }, null],
  ])("%s", (_, request, expected) => {
    const result = applyLocalAstOperation(request);
    expect(result).toEqual(expected === null ? { content: request.source, applied: false } : { content: expected, applied: true });
  });

  it("fails with the pattern's error for a name that is no pattern", () => {
    expect(() => applyLocalAstOperation({ source: "x", operation: "REPLACE_BODY", targetNode: "a(", codePayload: "b", filePath: ts })).toThrow(/Invalid regular expression/);
  });

  it.each([["a.TSX", "typescript"], ["x.mjs", "text"], ["a.b.JSON", "json"], ["py", "python"], ["Makefile", "text"]])("reads %s as %s", (path, language) => {
    expect(detectSourceLanguage(path)).toBe(language);
  });
});

describe("template fill and targets", () => {
  it("fills placeholders in one pass", () => {
    expect(
      fillTemplateVariables("{{TITLE}} {{A_1}} {{MISSING}} {{lower}} {{ TITLE }} {{N}} {{E}} {{O}} {{NUL}}", {
        TITLE: "{{A_1}}", A_1: "$&", N: 3, E: "", O: { a: 1 }, NUL: null,
      }),
    ).toBe('{{A_1}} $& {{MISSING}} {{lower}} {{ TITLE }} 3  {"a":1} {{NUL}}');
  });

  it.each([
    ["x", "./", "about.html", "about.html"],
    ["x", ".", "", "x.html"],
    ["x", undefined, "a.html", "a.html"],
    ["x", "site/pages/", "about.html", "site/pages/about.html"],
    ["x", "site\\pages\\", "about.html", "site/pages/about.html"],
    ["x", "./site", "a.html", "site/a.html"],
    ["saas_landing-v2", "", "", "saaslanding-v2.html"],
  ])("resolveTemplateTarget(%s, %j, %j) is %s", (id, folder, name, expected) => {
    expect(resolveTemplateTarget(id, folder, name)).toBe(expected);
  });
});

describe("parseCompilerDiagnostics", () => {
  it("reads both forms, skips CR-ended lines and keeps ten", () => {
    const text = [
      "src/a.ts(3,7): error TS2304: Cannot find name 'x'.",
      "src/b.jsx:10:5: Unexpected token",
      "src/c.ts:1:1: ends in CR\r",
      "src/d.py:1:1: not a script",
      "lib/with space.tsx:2:3:   spaced",
      ...Array.from({ length: 12 }, (_, i) => `e${i}.js:${i}:1: m${i}`),
    ].join("\n");
    const found = parseCompilerDiagnostics(text);
    expect(found).toHaveLength(10);
    expect(found.slice(0, 4)).toEqual([
      { file: "src/a.ts", line: 3, message: "Cannot find name 'x'." },
      { file: "src/b.jsx", line: 10, message: "Unexpected token" },
      { file: "lib/with space.tsx", line: 2, message: "spaced" },
      { file: "e0.js", line: 0, message: "m0" },
    ]);
  });
});
