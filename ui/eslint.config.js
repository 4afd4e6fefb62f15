// The interface's layering, held by import rules: components → flows → store → bridge → shell-api,
// with the pure folders (logic/, types/, kiv/, catalog/, services/) below them all. Only the bridge
// talks to the shell; every sequence of commands is a flow, and components take from the bridge
// only the window's own powers. Pure code knows no React, store, flow or bridge.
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
const components = { group: ["**/components", "**/components/**"], message: "Components are the top floor." };
const flows = { group: ["**/flows", "**/flows/**"], message: "Flows are above the store and the pure folders." };
const react = { group: ["react", "react-dom", "react/**", "react-dom/**"], message: "Below the components is plain TypeScript, without React." };
const abovePure = [
  { ...components, message: "Pure code is below the components." },
  { ...flows, message: "Pure code runs no flow: take a function as an argument." },
  { group: ["**/store", "**/store/**"], message: "Pure code is below the store: take values as arguments." },
  { group: ["**/bridge", "**/bridge.ts"], message: "Pure code calls no command: take a function as an argument." },
  react,
];
const pureFolders = ["src/logic/**", "src/types/**", "src/kiv/**", "src/catalog/**", "src/services/**"];
// The window's own powers: what a component may ask of the bridge itself.
const windowPowers = {
  group: ["**/bridge", "**/bridge.ts"],
  allowImportNames: ["pickFolder", "askYesNo", "showAlert", "openExternal"],
  message: "Components take only the window's own powers from the bridge: put the calls in a flow.",
};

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
    files: pureFolders,
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, ...abovePure] }] },
  },
  {
    files: ["src/flows/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, components, react] }] },
  },
  {
    files: ["src/store/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, components, flows, react] }] },
  },
  {
    files: ["src/components/**"],
    // The terminal pane engine drives its sessions itself: output goes straight into the widget.
    ignores: ["src/components/terminal/**"],
    rules: { "no-restricted-imports": ["error", { patterns: [shellApi, markdownLibraries, windowPowers] }] },
  },
  {
    files: ["src/bridge.ts", "src/shell-api/**", ...testCode],
    rules: { "no-restricted-imports": "off" },
  },
  {
    files: pureFolders.map((folder) => `${folder}/*.test.ts`),
    rules: { "no-restricted-imports": ["error", { patterns: abovePure }] },
  },
];
