// Import specifiers of one source file, for the scan's dependency graph.

const PY_IMPORT = /^(?:from|import)\s+(\S+)/gm;
const ES_IMPORT = /import\s+.+?\s+from\s+['"]([^'"]+)['"]/g;
const REQUIRE = /require\s*\(\s*['"]([^'"]+)['"]\s*\)/g;
const MAX_IMPORTS = 20;

export function extractImports(path: string, text: string): string[] {
  const dot = path.lastIndexOf(".");
  const extension = dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
  const patterns = extension === "py" ? [PY_IMPORT] : [ES_IMPORT, REQUIRE];
  const found: string[] = [];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) found.push(match[1]);
  return found.filter((specifier) => specifier !== "").slice(0, MAX_IMPORTS);
}

const SYMBOL = /\b(function|class|def|export|interface)\b/g;

export const countSymbols = (text: string): number => text.match(SYMBOL)?.length ?? 0;

const ENTRYPOINT = /^(src\/)?(main|index|app|server)\.(tsx?|jsx?|py)$/;
export const isEntrypoint = (path: string): boolean => ENTRYPOINT.test(path);

/** Words of a request that count for file matching: more than three letters, digits or "_". */
export const countingWords = (request: string): string[] =>
  request
    .toLowerCase()
    .split(/[^a-z0-9_]+/)
    .filter((word) => word.length > 3);

type Dependencies = Record<string, unknown>;

/** The framework a package.json declares: the first of next, express, vite, react present. */
export function packageFramework(manifest: unknown): string {
  if (typeof manifest !== "object" || manifest === null) return "Unknown";
  const { dependencies, devDependencies } = manifest as { dependencies?: unknown; devDependencies?: unknown };
  const all: Dependencies = {
    ...(typeof dependencies === "object" && dependencies !== null ? (dependencies as Dependencies) : {}),
    ...(typeof devDependencies === "object" && devDependencies !== null ? (devDependencies as Dependencies) : {}),
  };
  const has = (name: string) => Object.hasOwn(all, name) && typeof all[name] === "string" && all[name] !== "";
  if (has("next")) return "Next.js";
  if (has("express")) return "Express";
  if (has("vite") || has("@vitejs/plugin-react")) return "Vite";
  if (has("react")) return "React";
  return "Unknown";
}
