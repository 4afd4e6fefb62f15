// The catalogue the KIV tab lists, built from the template service's two listings: at most six
// templates in each of six groups. Anything unexpected gives the curated list, silently.

import {
  curatedPhrasesOf,
  curatedTemplates,
  deriveUseWhen,
  STATIC_TEMPLATE_TOTAL,
  templateVariables,
  type CuratedCategory,
  type CuratedTemplate,
} from "./templateCatalog";

export interface LiveCatalogue {
  catalog: CuratedCategory[];
  totalTemplates: number;
  source: "live" | "static";
}

export const staticCatalogue = (): LiveCatalogue => ({
  catalog: structuredClone(curatedTemplates) as CuratedCategory[],
  totalTemplates: STATIC_TEMPLATE_TOTAL,
  source: "static",
});

const GROUP_LABELS: [string, string][] = [
  ["forms", "Auth & Forms"],
  ["dashboards", "DB / Admin CRUD"],
  ["blogs", "API Docs & Content"],
  ["ecommerce", "Commerce / Stripe-style"],
  ["funnels", "Commerce / Stripe-style"],
  ["landing-pages", "Greenfield Landing / SaaS"],
];
const GROUP_LIMIT = 6;

type Fields = Record<string, unknown>;
const isObject = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);
const firstNumber = (...values: unknown[]) => values.find((value): value is number => typeof value === "number");

/** The live catalogue from the parsed `/stats` and `/templates` replies, or none when unusable. */
export function buildLiveCatalogue(statsReply: unknown, templatesReply: unknown): LiveCatalogue | undefined {
  if (!isObject(templatesReply)) return undefined;
  const listed = templatesReply.templates ?? [];
  if (!Array.isArray(listed)) return undefined;
  // The counts are a nicety: a stats reply of any other shape only leaves them out.
  const stats = isObject(statsReply) && isObject(statsReply.stats) ? statsReply.stats : {};
  const counts = isObject(stats.byCategory) ? stats.byCategory : isObject(stats.categories) ? stats.categories : {};

  const groups = new Map<string, CuratedTemplate[]>(GROUP_LABELS.map(([category]) => [category, []]));
  for (const entry of listed) {
    if (!isObject(entry) || typeof entry.id !== "string" || entry.id === "") continue;
    const id = entry.id;
    const given = entry.category;
    const category = given === undefined || given === null || given === "" ? "landing-pages" : given;
    if (typeof category !== "string") continue;
    const group = groups.get(category);
    if (!group || group.length >= GROUP_LIMIT) continue;
    const name = typeof entry.name === "string" && entry.name !== "" ? entry.name : id;
    group.push({
      id,
      category,
      // Split and join: the id goes in literally, whatever "$" patterns it holds.
      name: name.split("{{TITLE}}").join(id),
      variables: templateVariables(id),
      useWhen: curatedPhrasesOf(id) ?? deriveUseWhen(entry),
    });
  }
  const catalog: CuratedCategory[] = [];
  for (const [category, label] of GROUP_LABELS) {
    const templates = groups.get(category)!;
    if (templates.length === 0) continue;
    catalog.push({ category, label, count: firstNumber(counts[category]) ?? templates.length, templates });
  }
  if (catalog.length === 0) return undefined;
  return {
    catalog,
    totalTemplates: firstNumber(stats.total, stats.totalTemplates, templatesReply.count) ?? listed.length,
    source: "live",
  };
}
