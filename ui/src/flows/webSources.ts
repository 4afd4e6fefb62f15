// Gathers a project's web source files for the browser-compatibility check: a breadth-first
// walk, bounded in files, bytes, breadth and depth, that never enters dependency or build folders.

import { listDirectory, readWorkspaceFile } from "../bridge";

export interface WebSourceFile {
  path: string;
  content: string;
}

const EXTENSIONS = new Set([".css", ".html", ".htm", ".js", ".jsx", ".mjs", ".cjs", ".ts", ".tsx", ".vue", ".svelte", ".json"]);
const CONFIG_NAME = ".browserslistrc";
const SKIPPED_FOLDERS = new Set([".git", ".next", ".nuxt", ".svelte-kit", "build", "coverage", "dist", "node_modules", "target", "vendor"]);
const MAX_FILES = 120;
const MAX_BYTES = 750_000;
const LISTING_LIMIT = 500;
const MAX_DEPTH = 8;

const collator = new Intl.Collator();
const encoder = new TextEncoder();

function accepted(name: string): boolean {
  if (name === CONFIG_NAME) return true;
  const dot = name.lastIndexOf(".");
  return dot >= 0 && EXTENSIONS.has(name.slice(dot).toLowerCase());
}

/** Fails only when a folder listing fails; an unreadable file is skipped. */
export async function collectWebSources(rootPath: string): Promise<WebSourceFile[]> {
  const files: WebSourceFile[] = [];
  let total = 0;
  const queue = [{ path: rootPath, relative: "", depth: 0 }];
  const full = () => files.length >= MAX_FILES || total >= MAX_BYTES;
  while (queue.length > 0 && !full()) {
    const folder = queue.shift()!;
    const entries = [...(await listDirectory(folder.path, LISTING_LIMIT))].sort((a, b) => collator.compare(a.name, b.name));
    for (const entry of entries) {
      if (full()) break;
      const relative = folder.relative ? `${folder.relative}/${entry.name}` : entry.name;
      if (entry.isDir) {
        if (folder.depth < MAX_DEPTH && !SKIPPED_FOLDERS.has(entry.name)) {
          queue.push({ path: entry.path, relative, depth: folder.depth + 1 });
        }
        continue;
      }
      if (!accepted(entry.name)) continue;
      let content: string;
      try {
        content = await readWorkspaceFile(rootPath, relative);
      } catch {
        continue;
      }
      const size = encoder.encode(content).length;
      // Too large for what is left: the rest of this folder waits; the walk goes on elsewhere.
      if (total + size > MAX_BYTES) break;
      files.push({ path: relative.replaceAll("\\", "/"), content });
      total += size;
    }
  }
  return files;
}
