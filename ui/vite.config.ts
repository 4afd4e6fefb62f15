/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The shell embeds the build output: the interface's own script and styles ("index"), one chunk per
// library family, and the chunks the interface loads when a workspace opens. Order matters in the
// document: the shell's manifest expects the preloads and style sheets in this order. A library's
// style sheet is not part of its chunk: it joins the interface's own, ahead of it.
const libraryChunks: { name: string; test: RegExp }[] = [
  {
    name: "ui-vendor",
    test: /([\\/]node_modules[\\/](react|react-dom|scheduler|zustand|use-sync-external-store)[\\/])|^\0trevalune-esm:/,
  },
  { name: "shell-api-vendor", test: /[\\/]src[\\/]shell-api[\\/]/ },
  { name: "markdown-vendor", test: /[\\/]node_modules[\\/](marked|dompurify)[\\/]/ },
  { name: "layout-vendor", test: /[\\/]node_modules[\\/](allotment|lodash[^\\/]*|usehooks-ts|classnames|eventemitter3)[\\/]/ },
  { name: "terminal-vendor", test: /[\\/]node_modules[\\/]@xterm[\\/]/ },
];
const preloadOrder = libraryChunks.map((chunk) => chunk.name);
const styleOrder = ["layout-vendor", "terminal-vendor", "index"];

function kebabCase(name: string): string {
  return name.replace(/([a-z0-9])([A-Z])/g, "$1-$2").replace(/[^A-Za-z0-9]+/g, "-").toLowerCase();
}

function chunkRank(order: string[], tag: string): number {
  const href = /href="\/assets\/([^"]+)-[A-Za-z0-9_-]{8}\.[a-z]+"/.exec(tag)?.[1];
  const rank = href === undefined ? -1 : order.indexOf(href);
  return rank === -1 ? order.length : rank;
}

// Puts the generated module preloads and style sheets into the manifest's order, whatever order
// the bundler found the imports in.
function orderDocumentLinks(): Plugin {
  const sortTags = (html: string, rel: string, order: string[]) => {
    const pattern = new RegExp(`[ \\t]*<link rel="${rel}"[^>]*>\\n?`, "g");
    const tags = html.match(pattern) ?? [];
    if (tags.length < 2) return html;
    const sorted = [...tags].sort((a, b) => chunkRank(order, a) - chunkRank(order, b));
    let index = 0;
    return html.replace(pattern, () => sorted[index++]);
  };
  return {
    name: "trevalune-document-order",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html) => sortTags(sortTags(html, "modulepreload", preloadOrder), "stylesheet", styleOrder),
    },
  };
}

// React ships as CommonJS. Every chunk that imports it would need the bundler's interop helpers,
// and helpers shared by several chunks become a chunk of their own, which the embedded asset table
// has no place for. So ES-module imports of React go through small re-exporting modules that live
// in the UI library's chunk: the conversion happens there, once, and the helpers stay inside it.
const esmReExports = ["react", "react/jsx-runtime", "react-dom", "react-dom/client"];
const RE_EXPORT_PREFIX = "\0trevalune-esm:";
function reactThroughUiVendor(): Plugin {
  return {
    name: "trevalune-esm-react",
    enforce: "pre",
    apply: "build",
    resolveId(source, importer, options) {
      if (!esmReExports.includes(source) || importer?.startsWith(RE_EXPORT_PREFIX)) return null;
      if ((options as { kind?: string }).kind !== "import-statement") return null;
      return RE_EXPORT_PREFIX + source;
    },
    load(id) {
      if (!id.startsWith(RE_EXPORT_PREFIX)) return null;
      const source = JSON.stringify(id.slice(RE_EXPORT_PREFIX.length));
      return `export * from ${source};\nimport * as all from ${source};\nexport default all.default ?? all;\n`;
    },
  };
}

export default defineConfig({
  plugins: [reactThroughUiVendor(), react(), orderDocumentLinks()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page never inlines an asset as a data: URL; every asset is a table entry of its own.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        // The asset table takes lower-case names: a lazily loaded PaneGrid becomes pane-grid.
        chunkFileNames: (chunk) => `assets/${kebabCase(chunk.name)}-[hash:8].js`,
        assetFileNames: "assets/[name]-[hash:8][extname]",
        codeSplitting: {
          groups: libraryChunks.map((chunk, index) => ({
            name: chunk.name,
            test: (id: string) => chunk.test.test(id) && !id.endsWith(".css"),
            priority: libraryChunks.length - index,
          })),
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    restoreMocks: true,
  },
});
