// The interface's layering, held by import rules: components → store → bridge → shell-api, with
// logic/ below them all. Only the bridge talks to the shell; pure logic knows no React, store or bridge.
import tsParser from "@typescript-eslint/parser";

const sources = ["src/**/*.ts", "src/**/*.tsx"];
// Tests and the fake shell stand in for the shell itself, so they may name it.
const testCode = ["src/**/*.test.ts", "src/**/*.test.tsx", "src/store/testing/**"];

const shellApi = {
  group: ["**/shell-api", "**/shell-api/**"],
  message: "Only bridge.ts talks to the shell: call a bridge wrapper instead.",
};
const markdownLibraries = {
  group: ["marked", "dompurify"],
  message: "Only markdown.ts turns text into markup: call renderMarkdown.",
};
const aboveLogic = [
  { group: ["**/components", "**/components/**"], message: "logic/ is below the components." },
  { group: ["**/store", "**/store/**"], message: "logic/ is below the store: take values as arguments." },
  { group: ["**/bridge", "**/bridge.ts"], message: "logic/ calls no command: take a function as an argument." },
  { group: ["react", "react-dom", "react/**", "react-dom/**"], message: "logic/ is plain TypeScript, without React." },
];

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  {
    files: sources,
    languageOptions: { parser: tsParser, parserOptions: { ecmaFeatures: { jsx: true } } },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      "no-duplicate-imports": "error",
      "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries] }],
    },
  },
  {
    files: ["src/markdown.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi] }] },
  },
  {
    files: ["src/logic/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, ...aboveLogic] }] },
  },
  {
    // The pure halves of the service clients, the catalogue and KIV, like logic/.
    files: [
      "src/services/serviceRequests.ts",
      "src/services/formatServiceResult.ts",
      "src/catalog/templateCatalog.ts",
      "src/catalog/liveCatalogue.ts",
      "src/kiv/planRules.ts",
      "src/kiv/sourceImports.ts",
      "src/kiv/transforms.ts",
      "src/kiv/types.ts",
    ],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, ...aboveLogic] }] },
  },
  {
    files: ["src/bridge.ts", "src/shell-api/**", ...testCode],
    rules: { "no-restricted-imports": "off" },
  },
  {
    files: ["src/logic/**/*.test.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: aboveLogic }] },
  },
];
