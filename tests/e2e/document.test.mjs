// The document as the window shows it, and its Content-Security-Policy header as WebKit enforces
// it: an inline script is refused, and the refusal reports the header the shell sent.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { APP_ORIGIN, startSharedSession } from "./harness.mjs";

const session = await startSharedSession();

// The hash source of every script the program embeds, from the interface build it embeds.
function builtScriptHashes() {
  const assets = join(process.env.TREVALUNE_UI_DIST, "assets");
  return readdirSync(assets)
    .filter((name) => name.endsWith(".js"))
    .sort()
    .map((name) => `'sha256-${createHash("sha256").update(readFileSync(join(assets, name))).digest("base64")}'`);
}

test("the page is the document of our own origin with its fixed head", async () => {
  assert.equal(await session.command("GET", "/url"), `${APP_ORIGIN}/index.html`);
  const head = await session.execute(`
    const describe = (e) => ({ tag: e.tagName.toLowerCase(), rel: e.rel || null, type: e.type || null,
      crossorigin: e.getAttribute("crossorigin"), ref: e.getAttribute("src") || e.getAttribute("href"),
      charset: e.getAttribute("charset"), name: e.getAttribute("name"), content: e.getAttribute("content"),
      text: e.tagName === "TITLE" ? e.textContent : null });
    return { lang: document.documentElement.lang, head: [...document.head.children].map(describe),
             body: [...document.body.children].map((e) => e.tagName.toLowerCase() + "#" + e.id),
             inline: [...document.scripts].filter((s) => !s.src).length,
             styles: document.querySelectorAll("style, [style]").length };`);
  assert.equal(head.lang, "en");
  assert.deepEqual(head.head.slice(0, 3).map((e) => [e.tag, e.charset ?? e.name ?? e.text]), [
    ["meta", "UTF-8"],
    ["meta", "viewport"],
    ["title", "Corventis Trevalune"],
  ]);
  assert.equal(head.head[1].content, "width=device-width, initial-scale=1.0");
  const [entry, ...links] = head.head.slice(3);
  assert.deepEqual([entry.tag, entry.type, entry.crossorigin], ["script", "module", ""]);
  assert.match(entry.ref, /^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/);
  const order = ["ui-vendor", "shell-api-vendor", "markdown-vendor", "layout-vendor", "terminal-vendor"];
  const preloads = links.filter((e) => e.rel === "modulepreload").map((e) => e.ref.match(/^\/assets\/(.+)-[A-Za-z0-9_-]{8}\.js$/)[1]);
  assert.deepEqual(preloads, order.filter((name) => preloads.includes(name)), "preloads in library order");
  assert.ok(preloads.includes("shell-api-vendor"), "the shell page-API chunk is preloaded");
  // The terminal widget, the split view and the Markdown renderer load when a workspace opens.
  for (const later of ["markdown-vendor", "layout-vendor", "terminal-vendor"]) {
    assert.ok(!preloads.includes(later), `${later} is not preloaded`);
  }
  assert.ok(links.every((e) => /^\/assets\/[a-z-]+-[A-Za-z0-9_-]{8}\.(js|css)$/.test(e.ref)), "every link is one of our own files");
  assert.ok(links.every((e) => e.crossorigin === ""), "every script, preload and style sheet is crossorigin");
  assert.deepEqual(head.body, ["div#root"]);
  assert.equal(head.inline, 0);
  assert.equal(head.styles, 0);
});

test("the policy header is enforced: an inline script does not run", async () => {
  const violation = await session.executeAsync(`
    const done = arguments[0];
    document.addEventListener("securitypolicyviolation", (e) => setTimeout(() => done({
      policy: e.originalPolicy, directive: e.effectiveDirective, disposition: e.disposition,
      ran: window.__inlineRan === true })), { once: true });
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.head.appendChild(script);`);
  assert.equal(violation.ran, false);
  assert.equal(violation.directive, "script-src-elem");
  assert.equal(violation.disposition, "enforce");

  const directives = violation.policy.split("; ");
  assert.deepEqual(directives.slice(0, 5), [
    "default-src 'self'",
    "connect-src ipc:",
    "img-src 'self' asset: data:",
    "font-src 'self' data:",
    "style-src 'self' 'unsafe-inline'",
  ]);
  const [name, self, ...hashes] = directives[5].split(" ");
  assert.deepEqual([name, self], ["script-src", "'self'"]);
  assert.equal(directives.length, 6);
  assert.deepEqual(hashes, builtScriptHashes(), "one hash source per embedded script");
  assert.ok(hashes.every((hash) => hash.length === 53));
  assert.doesNotMatch(violation.policy, /nonce/);
});

test("the page is a secure context", async () => {
  const uuid = await session.execute("return window.isSecureContext && crypto.randomUUID()");
  assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
});
