// The built-in template catalogue and the curated short list, both shipped as JSON text and parsed
// once at load, with the local rules that read them: a template's variables, the first template a
// request names, the variables a request fills in, and trigger phrases of a listed template.

import catalogText from "./template-catalog.json?raw";
import curatedText from "./curated-templates.json?raw";
import { trimWhiteSpace } from "../logic/text";

export interface CatalogTemplate {
  category: string;
  variables: string[];
  tags: string[];
}

export interface CuratedTemplate {
  id: string;
  category: string;
  name: string;
  variables: string[];
  useWhen: string[];
}

export interface CuratedCategory {
  category: string;
  label: string;
  count: number;
  templates: CuratedTemplate[];
}

/** Object keys keep the collection's order: no id reads as an integer. */
export const templateCatalog: { templates: Record<string, CatalogTemplate> } = JSON.parse(catalogText);
export const curatedTemplates: readonly CuratedCategory[] = JSON.parse(curatedText);

export const STATIC_TEMPLATE_TOTAL = 188;
export const DEFAULT_TEMPLATE_ID = "hello-world-minimal";

// Matching walks these in order, tags lower-cased once here.
const catalogTags: [string, string[]][] = Object.entries(templateCatalog.templates).map(([id, entry]) => [
  id,
  entry.tags.map((tag) => tag.toLowerCase()),
]);
const curatedPhrases: [string, string[]][] = curatedTemplates.flatMap((group) =>
  group.templates.map((template): [string, string[]] => [template.id, template.useWhen]),
);

const FALLBACK_VARIABLES = ["TITLE", "COMPANY_NAME", "TAGLINE"];

export function templateVariables(id: string): string[] {
  const entry = Object.hasOwn(templateCatalog.templates, id) ? templateCatalog.templates[id] : undefined;
  return [...(entry ? entry.variables : FALLBACK_VARIABLES)];
}

export function curatedPhrasesOf(id: string): string[] | undefined {
  const found = curatedPhrases.find(([curatedId]) => curatedId === id);
  return found ? [...found[1]] : undefined;
}

const BUILD_WORD = /\b(new|create|build|landing|website|page)\b/;

/** The first template a request names: a catalogue tag anywhere in it, also inside a longer word. */
export function matchLocalTemplate(text: string): string | undefined {
  const lower = text.toLowerCase();
  // Many rows share a tag: each distinct tag is searched for once.
  const found = new Map<string, boolean>();
  const present = (tag: string) => {
    let hit = found.get(tag);
    if (hit === undefined) found.set(tag, (hit = lower.includes(tag)));
    return hit;
  };
  for (const [id, tags] of catalogTags) {
    if (tags.some(present)) return id;
  }
  for (const [id, phrases] of curatedPhrases) {
    if (phrases.some((phrase) => lower.includes(phrase))) return id;
  }
  return BUILD_WORD.test(lower) ? DEFAULT_TEMPLATE_ID : undefined;
}

const PRICE_ID = /price[_\s-]?id[=:\s]+([a-zA-Z0-9_]+)/i;
const COMPANY = /(?:company|brand|name)[=:\s]+["']?([^"'\n,]+)/i;
const TITLE = /(?:title|project)[=:\s]+["']?([^"'\n,]+)/i;

/** Variables a request fills in, in order; a name set again keeps its place. */
export function extractTemplateVariables(text: string): Map<string, string> {
  const variables = new Map<string, string>();
  const matched = matchLocalTemplate(text);
  if (matched !== undefined) {
    for (const name of templateVariables(matched)) {
      variables.set(name, name === "TITLE" ? "Corventis Project" : name === "COMPANY_NAME" ? "Corventis" : "");
    }
  }
  const price = PRICE_ID.exec(text);
  if (price) variables.set("STRIPE_PRICE_ID", price[1]);
  const company = COMPANY.exec(text);
  if (company) variables.set("COMPANY_NAME", trimWhiteSpace(company[1]));
  const title = TITLE.exec(text);
  if (title) variables.set("TITLE", trimWhiteSpace(title[1]));
  return variables;
}

/** Trigger phrases of a listed template: its tags, then the longer words of its description. */
export function deriveUseWhen(template: { tags?: unknown; description?: unknown }): string[] {
  const phrases: string[] = [];
  if (Array.isArray(template.tags)) {
    for (const tag of template.tags) if (typeof tag === "string") phrases.push(tag.toLowerCase());
  }
  if (typeof template.description === "string") {
    for (const word of template.description.toLowerCase().split(/[^a-z0-9_]+/)) {
      if (word.length > 3) phrases.push(word);
    }
  }
  return [...new Set(phrases)].slice(0, 8);
}
