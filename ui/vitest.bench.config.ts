// Runs the interface's benchmarks, which live in the repository's bench/ folder:
//   cd ui && npx vitest bench --run --config vitest.bench.config.ts
import { defineConfig, mergeConfig } from "vitest/config";
import base from "./vite.config";

export default mergeConfig(
  base,
  defineConfig({
    server: { fs: { allow: [".."] } },
    test: { dir: "..", benchmark: { include: ["bench/**/*.bench.ts"] } },
  }),
);
