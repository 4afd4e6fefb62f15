import { describe, expect, it } from "vitest";
import catalogText from "./template-catalog.json?raw";
import {
  curatedTemplates,
  deriveUseWhen,
  extractTemplateVariables,
  matchLocalTemplate,
  templateCatalog,
  templateVariables,
} from "./templateCatalog";

const entries = Object.entries(templateCatalog.templates);
const ids = entries.map(([id]) => id);

const count = <T>(list: T[], keep: (item: T) => boolean) => list.filter(keep).length;
const frequencies = (lists: string[][]) => {
  const seen = new Map<string, number>();
  for (const list of lists) for (const item of list) seen.set(item, (seen.get(item) ?? 0) + 1);
  return seen;
};

describe("the built-in catalogue", () => {
  it("keeps the collection's order, categories and the given rows", () => {
    expect(entries).toHaveLength(188);
    expect(/^[\x20-\x7e]*$/.test(catalogText) && !catalogText.includes("\\")).toBe(true);
    expect(Object.keys(JSON.parse(catalogText))).toEqual(["templates"]);
    expect(ids.some((id) => /^\d+$/.test(id))).toBe(false);
    expect(ids.slice(0, 3)).toEqual(["hello-world-minimal", "restaurant-booking", "html5-canvas-game-starter"]);
    expect(ids.slice(-2)).toEqual(["business-modern-professional", "business-modern-clean"]);
    const categories = Object.fromEntries(frequencies(entries.map(([, entry]) => [entry.category])));
    expect(categories).toEqual({
      gaming: 32, "landing-pages": 31, forms: 21, ecommerce: 17, funnels: 14, blogs: 13, chatbots: 13, galleries: 12,
      business: 11, charity: 6, dashboards: 4, pricing: 4, linktree: 3, profile: 3, social: 2, memorial: 1, personal: 1,
    });
    // Runs of one category, as the service lists them: 31 of them.
    const runs = entries.filter(([, entry], index) => index === 0 || entries[index - 1][1].category !== entry.category);
    expect(runs).toHaveLength(31);
    expect(templateCatalog.templates["mobile-app-landing"]).toEqual({
      category: "landing-pages",
      variables: ["COMPANY_NAME", "DESCRIPTION", "TAGLINE", "TITLE"],
      tags: ["mobile-app", "app-store", "download", "launch", "saas", "features", "ios", "android"],
    });
    expect(templateCatalog.templates["hello-world-minimal"].tags).toHaveLength(11);
  });

  it("holds variables by the collection's rules and totals", () => {
    const lists = entries.map(([, entry]) => entry.variables);
    for (const list of lists) {
      expect([...list].sort()).toEqual(list);
      expect(list).toContain("TITLE");
      expect(list).toContain("COMPANY_NAME");
      expect(list.every((name) => /^[A-Z0-9_]+$/.test(name))).toBe(true);
      expect(new Set(list).size).toBe(list.length);
    }
    expect(count(lists, (list) => list.length === 2)).toBe(118);
    const three = lists.filter((list) => list.length === 3);
    expect(three).toHaveLength(19);
    const thirdNames = new Set(three.map((list) => list.find((name) => name !== "TITLE" && name !== "COMPANY_NAME")));
    expect([...thirdNames].every((name) => ["TAGLINE", "DESCRIPTION", "CTA_1_TEXT", "EMAIL", "SUBTITLE"].includes(name!))).toBe(true);
    expect(lists.every((list) => list.length >= 2 && list.length <= 65)).toBe(true);
    const frequency = frequencies(lists);
    expect(frequency.size).toBe(920);
    const ranked = [...frequency].filter(([name]) => name !== "TITLE" && name !== "COMPANY_NAME").sort((a, b) => b[1] - a[1]);
    expect(Object.fromEntries(ranked.slice(0, 7))).toEqual({
      TAGLINE: 16, CTA_HEADING: 16, CTA_1_TEXT: 14, DESCRIPTION: 12, CTA_COPY: 12, CTA_URL: 12, CTA_LABEL: 12,
    });
    expect(ranked[7][1]).toBeLessThan(12);
    const largest = [...entries].sort((a, b) => b[1].variables.length - a[1].variables.length).slice(0, 4);
    expect(largest.map(([id, entry]) => [id, entry.variables.length])).toEqual([
      ["modular-pricing-services", 65], ["restaurant-menu-elegant", 62], ["reservation-booking-landing", 55], expect.anything(),
    ]);
    expect(largest[3][1].variables.length).toBeLessThan(55);
  });

  it("holds tags by the collection's rules and totals", () => {
    const lists = entries.map(([, entry]) => entry.tags);
    for (const list of lists) {
      expect(list.length).toBeGreaterThanOrEqual(6);
      expect(list.length).toBeLessThanOrEqual(11);
      expect(list.every((tag) => /^[a-z0-9]+(-[a-z0-9]+)*$/.test(tag))).toBe(true);
      expect(new Set(list).size).toBe(list.length);
    }
    expect(lists.flat()).toHaveLength(1521);
    expect(new Set(lists.flat()).size).toBe(452);

    const firstCarriers: Record<string, string> = {
      demo: "hello-world-minimal", menu: "restaurant-booking", food: "restaurant-booking", game: "html5-canvas-game-starter",
      home: "real-estate-listing", api: "api-docs-developer", docs: "api-docs-developer", rest: "api-docs-developer",
      sdk: "api-docs-developer", auth: "auth-login-signup", saas: "saas-startup-hero", hero: "saas-startup-hero",
      b2b: "saas-startup-hero", ios: "mobile-app-landing", blog: "company-newsroom", news: "company-newsroom",
      art: "creative-portfolio-blog", wiki: "enterprise-knowledge-base", tech: "quantum-blog-orbital", ai: "ai-ops-services",
      cta: "modern-clean-landing-pages", grid: "productized-services-tiles", neon: "chatbot-burgermenu-futuristic-cyber",
      dock: "dock-nav-macos-business", vsl: "funnel-vsl-futuristic-cyber", bio: "profile-futuristic-cyber",
      gala: "charity-gala-event", shop: "aether-marketplace", cart: "product-page-modern-clean",
      form: "appointment-scheduler-modern", fps: "portal-doom-futuristic-cyber", rpg: "portal-dungeon-futuristic-cyber",
      risk: "portal-risk-futuristic-cyber", team: "about-team-showcase", data: "holo-stats-hero",
      crew: "nebula-about-crew", feed: "social-media-platform",
    };
    const short = new Set(lists.flat().filter((tag) => tag.length <= 4));
    expect([...short].sort()).toEqual(Object.keys(firstCarriers).sort());
    for (const [tag, id] of Object.entries(firstCarriers)) expect(entries.find(([, entry]) => entry.tags.includes(tag))![0]).toBe(id);

    const suffixed = (suffixes: string[]) => entries.filter(([id]) => suffixes.some((suffix) => id.endsWith(suffix)));
    const cyber = suffixed(["-cyber"]);
    expect(cyber).toHaveLength(34);
    expect(cyber.every(([, entry]) => ["futuristic", "neon", "cyber"].every((tag) => entry.tags.includes(tag)))).toBe(true);
    const modern = suffixed(["-modern", "-modern-clean"]);
    expect(modern).toHaveLength(33);
    expect(modern.every(([, entry]) => entry.tags.includes("modern") && entry.tags.includes("clean"))).toBe(true);
    expect(count(modern, ([, entry]) => entry.tags.includes("minimal"))).toBe(28);
    const business = suffixed(["-business"]);
    expect(business).toHaveLength(38);
    expect(count(business, ([, entry]) => !entry.tags.includes("business"))).toBe(1);
    expect(count(business, ([, entry]) => entry.tags.includes("premium"))).toBe(12);
    expect(count(business, ([, entry]) => entry.tags.includes("corporate") || entry.tags.includes("professional"))).toBeGreaterThan(19);
  });

  it("leaves the curated phrases that hold no tag to the curated list", () => {
    const tags = [...new Set(entries.flatMap(([, entry]) => entry.tags))];
    const phrases = curatedTemplates.flatMap((group) => group.templates.flatMap((template) => template.useWhen));
    expect(phrases).toHaveLength(45);
    const untagged = phrases.filter((phrase) => !tags.some((tag) => phrase.includes(tag)));
    expect(untagged).toEqual(["session", "lead", "crud", "kpi", "reporting", "command", "ops", "billing", "stripe", "landing", "new project", "blank", "greenfield"]);
  });

  it("gives the curated list in its five groups", () => {
    expect(curatedTemplates.map((group) => [group.category, group.label, group.count, group.templates.length])).toEqual([
      ["forms", "Auth & Forms", 21, 2],
      ["dashboards", "DB / Admin CRUD", 4, 3],
      ["blogs", "API Docs & Content", 13, 1],
      ["ecommerce", "Commerce / Stripe-style", 17, 3],
      ["landing-pages", "Greenfield Landing / SaaS", 31, 2],
    ]);
    expect(curatedTemplates[3].templates[2]).toMatchObject({ id: "sales-funnel-modern-clean", category: "funnels" });
  });
});

describe("matching and extraction", () => {
  const table: [string, string | undefined, [string, string][]][] = [
    ["Build a simple landing page for my bakery", "hello-world-minimal", [["COMPANY_NAME", "Corventis"], ["TITLE", "Corventis Project"]]],
    ["Explain the failing test", "ai-ops-services", expect.anything() as never],
    ["improve performance of the parser", "appointment-scheduler-modern", expect.anything() as never],
    ["add stripe checkout", "sales-funnel-futuristic-cyber", expect.anything() as never],
    ["list all crud endpoints", "modern-clean", expect.anything() as never],
    ["add a kpi report", "professional-business", expect.anything() as never],
    ["build a landing page", "saas-startup-hero", expect.anything() as never],
    ["make a website", "hello-world-minimal", expect.anything() as never],
    ["hello world", "hello-world-minimal", expect.anything() as never],
    ["please review this code", undefined, []],
    ["Create a new project called Orchard", "saas-startup-hero", [["COMPANY_NAME", "Corventis"], ["TAGLINE", ""], ["TITLE", "called Orchard"]]],
    ["the company is Acme", "comprehensive-business-corporate", [["COMPANY_NAME", "is Acme"], ["TITLE", "Corventis Project"]]],
    ["rename the header component", undefined, [["COMPANY_NAME", "the header component"]]],
    ["price_id=price_123 for the pro plan", undefined, [["STRIPE_PRICE_ID", "price_123"]]],
    ["brand=Zephyr", undefined, [["COMPANY_NAME", "Zephyr"]]],
    ["Title: 'Orchard', company=\"Acme\"", "comprehensive-business-corporate", [["COMPANY_NAME", "Acme"], ["TITLE", "Orchard"]]],
  ];
  it.each(table)("%s", (text, id, variables) => {
    expect(matchLocalTemplate(text)).toBe(id);
    expect([...extractTemplateVariables(text)]).toEqual(variables);
  });

  it("gives an unknown id the default variables", () => {
    expect(templateVariables("no-such-template")).toEqual(["TITLE", "COMPANY_NAME", "TAGLINE"]);
    expect(templateVariables("constructor")).toEqual(["TITLE", "COMPANY_NAME", "TAGLINE"]);
    expect(templateVariables("auth-login-signup")).toEqual(["COMPANY_NAME", "TITLE"]);
  });

  it("derives trigger phrases from tags, then the longer words of the description", () => {
    expect(deriveUseWhen({ tags: ["Shop", "cart"], description: "A shop for cart-less buyers, and the rest of the_world" })).toEqual([
      "shop", "cart", "less", "buyers", "rest", "the_world",
    ]);
    expect(deriveUseWhen({ tags: "x", description: "one two three four five six seven eight nine ten eleven" })).toEqual([
      "three", "four", "five", "seven", "eight", "nine", "eleven",
    ]);
    expect(deriveUseWhen({ tags: Array.from({ length: 10 }, (_, i) => `t${i}`) })).toHaveLength(8);
  });
});
