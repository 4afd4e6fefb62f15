import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultSettings } from "../types/defaults";
import { deferred, fakeShell, type Args } from "../store/testing/fakeShell";
import { okReply as ok } from "../store/testing/fixtures";
import { loadLiveCatalogue } from "./loadLiveCatalogue";
import { curatedTemplates } from "../catalog/templateCatalog";

vi.mock("../shell-api", async () => (await import("../store/testing/fakeShell")).fakeShellApi);

afterEach(() => fakeShell.reset());


/** Answers `/stats` and `/templates` by the end of the URL. */
function serve(stats: unknown, templates: unknown) {
  fakeShell.answer("corventis_http_proxy", ({ url }: Args) => {
    const reply = (url as string).endsWith("/stats") ? stats : templates;
    if (typeof reply === "function") return reply();
    return reply;
  });
}

const staticResult = { catalog: curatedTemplates, totalTemplates: 188, source: "static" };

describe("loadLiveCatalogue", () => {
  it("groups the listing in six groups of at most six, in reply order", async () => {
    const forms = Array.from({ length: 9 }, (_, index) => ({ id: `f${index}`, category: "forms" }));
    serve(ok({ stats: { byCategory: { forms: 21, blogs: null }, categories: { forms: 1, dashboards: 2 }, total: 0, totalTemplates: 5 } }), ok({
      count: 40,
      templates: [
        { id: "x", name: "{{TITLE}} Pro {{TITLE}}", category: "blogs", tags: ["Docs"], description: "Reference pages for everything" },
        { id: "$&", name: "{{TITLE}} shop", category: "ecommerce" },
        { id: "saas-startup-hero", name: "" },
        { id: "b", category: "business" },
        { id: 7, category: "forms" },
        { name: "no id" },
        ...forms,
      ],
    }));
    const result = await loadLiveCatalogue(" https://t.example/api/template-service/ ", "tok");
    expect(fakeShell.callsOf("corventis_http_proxy")).toEqual([
      { method: "GET", url: "https://t.example/api/template-service/stats", token: "tok", body: null },
      { method: "GET", url: "https://t.example/api/template-service/templates", token: "tok", body: null },
    ]);
    expect(result.source).toBe("live");
    expect(result.totalTemplates).toBe(0);
    expect(result.catalog.map((group) => [group.category, group.label, group.count, group.templates.map((template) => template.id)])).toEqual([
      ["forms", "Auth & Forms", 21, ["f0", "f1", "f2", "f3", "f4", "f5"]],
      ["blogs", "API Docs & Content", 1, ["x"]],
      ["ecommerce", "Commerce / Stripe-style", 1, ["$&"]],
      ["landing-pages", "Greenfield Landing / SaaS", 1, ["saas-startup-hero"]],
    ]);
    const [blog, shop, saas] = [result.catalog[1].templates[0], result.catalog[2].templates[0], result.catalog[3].templates[0]];
    expect(blog).toEqual({ id: "x", category: "blogs", name: "x Pro x", variables: ["TITLE", "COMPANY_NAME", "TAGLINE"], useWhen: ["docs", "reference", "pages", "everything"] });
    expect(shop.name).toBe("$& shop");
    expect(saas).toMatchObject({ name: "saas-startup-hero", category: "landing-pages", variables: ["COMPANY_NAME", "TAGLINE", "TITLE"] });
    expect(saas.useWhen).toEqual(["saas", "startup", "landing", "hero", "new project"]);
  });

  it.each<[string, unknown, number, number]>([
    ["categories when byCategory is missing, totalTemplates after a null total", { stats: { categories: { forms: 3 }, total: null, totalTemplates: 9 } }, 3, 9],
    ["the group's size and the templates reply's count", { stats: { byCategory: { forms: null } } }, 1, 40],
  ])("takes %s", async (_, stats, count, total) => {
    serve(ok(stats), ok({ count: 40, templates: [{ id: "a", category: "forms" }] }));
    const result = await loadLiveCatalogue("https://t.example", null);
    expect([result.catalog[0].count, result.totalTemplates]).toEqual([count, total]);
  });

  it.each([["a list", [1, 2]], ["a number", 7], ["null", null]])("keeps the live list when the stats reply is %s", async (_, stats) => {
    serve(ok(stats), ok({ templates: [{ id: "a", category: "forms" }, { id: "b", category: "forms" }] }));
    const result = await loadLiveCatalogue("https://t.example", null);
    expect(result).toMatchObject({ source: "live", totalTemplates: 2 });
    expect(result.catalog[0]).toMatchObject({ category: "forms", count: 2 });
  });

  it("counts the listing when nothing else gives a total, and sends no empty token", async () => {
    serve(ok({}), ok({ templates: [{ id: "a" }, { id: "b", category: "gaming" }] }));
    const result = await loadLiveCatalogue("", "");
    expect(result.totalTemplates).toBe(2);
    expect(fakeShell.callsOf("corventis_http_proxy")[0]).toMatchObject({ url: `${defaultSettings.templateUrl}/stats`, token: null });
  });

  it.each<[string, unknown, unknown]>([
    ["a failed stats request", { ok: false, status: 500, body: "" }, ok({ templates: [{ id: "a" }] })],
    ["a rejected proxy call", () => { throw "Request failed: timeout"; }, ok({ templates: [{ id: "a" }] })],
    ["a templates body that is not JSON", ok({}), ok("<html>")],
    ["templates that are not a list", ok({}), ok({ templates: { a: 1 } })],
    ["a templates reply that is not an object", ok({}), ok([{ id: "a" }])],
    ["no template in the six groups", ok({}), ok({ templates: [{ id: "a", category: "gaming" }] })],
    ["no templates at all", ok({}), ok({})],
  ])("falls back to the curated list on %s", async (_, stats, templates) => {
    serve(stats, templates);
    await expect(loadLiveCatalogue("https://t.example", "tok")).resolves.toEqual(staticResult);
  });

  it("sends both requests before either answers", async () => {
    const stats = deferred<unknown>();
    const templates = deferred<unknown>();
    serve(() => stats.promise, () => templates.promise);
    const loading = loadLiveCatalogue("https://t.example", null);
    await vi.waitFor(() => expect(fakeShell.callsOf("corventis_http_proxy")).toHaveLength(2));
    templates.resolve(ok({ templates: [{ id: "a" }] }));
    stats.resolve(ok({}));
    await expect(loading).resolves.toMatchObject({ source: "live", totalTemplates: 1 });
  });
});
