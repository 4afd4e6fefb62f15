// The local template matcher runs on every prompt-bar send and every plan. Its worst case is a
// long request that matches nothing, so every tag and curated phrase is tried; the catalogue is
// parsed once at load. Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts
import { bench, describe } from "vitest";
import catalogText from "../ui/src/catalog/template-catalog.json?raw";
import { extractTemplateVariables, matchLocalTemplate } from "../ui/src/catalog/templateCatalog";

// 4,000 characters that hold no tag, no curated phrase and no build word.
const miss = "please review this code ".repeat(167).slice(0, 4000);
if (matchLocalTemplate(miss) !== undefined) throw new Error("the worst-case text must match nothing");

describe("template catalogue", () => {
  bench("matchLocalTemplate + extractTemplateVariables, 4,000 characters, no match", () => {
    matchLocalTemplate(miss);
    extractTemplateVariables(miss);
  });
  bench("parse of the embedded catalogue at load", () => {
    JSON.parse(catalogText);
  });
});
