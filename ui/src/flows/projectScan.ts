// Light metadata of a project for planning: its source files, the imports and symbols of the few
// files a request is about, the entry points and the framework. Reads only, one command at a time.

import { listDirectory, readWorkspaceFile } from "../bridge";
import { countingWords, countSymbols, extractImports, isEntrypoint, packageFramework } from "../kiv/sourceImports";
import type { KivRunContext, ProjectMetadata } from "../kiv/types";

const SKIPPED_FOLDERS = new Set(["node_modules", ".git", "dist", "build", ".next", "target"]);
const SOURCE_EXTENSIONS = new Set([".ts", ".tsx", ".js", ".jsx", ".py", ".go", ".rs", ".json"]);
const LISTING_LIMIT = 200;
const MAX_DEPTH = 4;
const LEVEL_CAP = 120;
const MAX_TARGETS = 8;
const MAX_ENTRYPOINTS = 6;

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot);
};

/**
 * Source paths below one folder, depth first. Each level stops at 120 paths, but a subfolder's
 * list is appended whole before that test, so one scan can hold more.
 */
export async function collectSourceFiles(root: string, relative = "", depth = 0): Promise<string[]> {
  if (depth > MAX_DEPTH) return [];
  const folder = relative === "" ? root : `${root}/${relative}`.replaceAll("\\", "/");
  const paths: string[] = [];
  for (const entry of await listDirectory(folder, LISTING_LIMIT)) {
    const path = relative === "" ? entry.name : `${relative}/${entry.name}`;
    if (entry.isDir) {
      if (SKIPPED_FOLDERS.has(entry.name)) continue;
      paths.push(...(await collectSourceFiles(root, path, depth + 1)));
    } else if (SOURCE_EXTENSIONS.has(extensionOf(entry.name))) {
      paths.push(path);
    } else {
      continue;
    }
    if (paths.length >= LEVEL_CAP) break;
  }
  return paths;
}

async function detectPackageFramework(root: string): Promise<string> {
  try {
    return packageFramework(JSON.parse(await readWorkspaceFile(root, "package.json")));
  } catch {
    return "Unknown";
  }
}

/** Fails with the text of a failed folder listing; an unreadable file is passed over. */
export async function scanProjectMetadata(root: string, request: string): Promise<ProjectMetadata> {
  const collected = await collectSourceFiles(root);
  const words = countingWords(request);
  const filesMatched = collected.filter((path) => {
    const lower = path.toLowerCase();
    return words.some((word) => lower.includes(word));
  });
  const targets = (filesMatched.length > 0 ? filesMatched : collected).slice(0, MAX_TARGETS);
  const imports: Record<string, string[]> = {};
  let symbols = 0;
  for (const path of targets) {
    let text: string;
    try {
      text = await readWorkspaceFile(root, path);
    } catch {
      continue;
    }
    Object.defineProperty(imports, path, { value: extractImports(path, text), enumerable: true, writable: true, configurable: true });
    symbols += countSymbols(text);
  }
  return {
    framework: await detectPackageFramework(root),
    target_files: targets,
    files_matched: filesMatched,
    symbols_extracted: symbols,
    dependency_graph: {
      file_count: collected.length,
      imports,
      entrypoints: collected.filter(isEntrypoint).slice(0, MAX_ENTRYPOINTS),
    },
  };
}

export async function tryScanProject(context: KivRunContext): Promise<ProjectMetadata | undefined> {
  try {
    return await scanProjectMetadata(context.workspaceRoot, context.userPrompt);
  } catch {
    return undefined;
  }
}
