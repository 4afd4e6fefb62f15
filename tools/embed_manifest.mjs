#!/usr/bin/env node
// Build step: turns the application's configuration, the capability of window "main", the built
// interface and the window icon into one C++ source, so the program reads nothing from disk at run
// time.
//
//   node tools/embed_manifest.mjs --config tools/trevalune.conf.json --capabilities capabilities \
//        --dist <interface build> --out <embedded_manifest.cpp> [--expect-version 1.3.28]
//
// Assets are Brotli-compressed here (Node's zlib) and placed in a perfect-hash table whose hash
// the shell recomputes at lookup (src/shell/asset_table.cpp: FNV-1a 64 over the key, basis XOR
// seed). Every script asset gets a hash source for the page's policy; every HTML document a list of
// hash sources for its inline scripts. Any inconsistency stops the build with a message.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { brotliCompressSync, constants as zlib } from "node:zlib";

function fail(message) {
  console.error(`embed_manifest: ${message}`);
  process.exit(1);
}

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    if (!name.startsWith("--") || i + 1 >= argv.length) fail(`unexpected argument ${name}`);
    options[name.slice(2)] = argv[i + 1];
  }
  for (const required of ["config", "capabilities", "out"]) if (!options[required]) fail(`--${required} is required`);
  return options;
}

function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch (error) {
    fail(`cannot read ${path}: ${error.message}`);
  }
}

// ---- configuration -------------------------------------------------------------------------

function readConfig(path, expectVersion) {
  const config = readJson(path);
  for (const key of ["productName", "version", "identifier"])
    if (typeof config[key] !== "string" || !config[key]) fail(`${path}: ${key} must be a non-empty text`);
  if (!/^[a-z0-9]+(\.[a-z0-9-]+){2}$/.test(config.identifier)) fail(`${path}: identifier must be three dot-separated labels`);
  if (expectVersion && config.version !== expectVersion)
    fail(`${path}: version ${config.version} differs from the build's version ${expectVersion}`);
  const windows = config.app?.windows ?? [];
  if (windows.length !== 1 || windows[0].label !== "main") fail(`${path}: exactly one window, labelled "main", is expected`);
  const csp = config.app?.security?.csp;
  if (typeof csp !== "string" || !csp) fail(`${path}: app.security.csp must be set`);
  return config;
}

// ---- grants --------------------------------------------------------------------------------

function loadPermissionAreas(directory) {
  const areas = new Map();
  for (const file of readdirSync(directory).filter((name) => name.endsWith(".json")).sort()) {
    const definition = readJson(join(directory, file));
    if (areas.has(definition.prefix)) fail(`${file}: prefix ${definition.prefix} defined twice`);
    areas.set(definition.prefix, definition);
  }
  return areas;
}

// Resolves permission identifiers ("core:default", "dialog:allow-open", "store:deny-save") into
// wire names; deny wins over allow wherever they meet.
function resolveGrants(capability, areas) {
  const allowed = new Set();
  const denied = new Set();
  const visiting = new Set();

  const resolveOne = (identifier, from) => {
    const split = identifier.lastIndexOf(":");
    if (split <= 0) fail(`${from}: permission ${identifier} names no area`);
    const prefix = identifier.slice(0, split);
    const name = identifier.slice(split + 1);
    const area = areas.get(prefix);
    if (!area) fail(`${from}: unknown permission area ${prefix} in ${identifier}`);
    const set = area.sets?.[name];
    if (set) {
      if (visiting.has(identifier)) fail(`${from}: permission set ${identifier} includes itself`);
      visiting.add(identifier);
      for (const member of set) resolveOne(member.includes(":") ? member : `${prefix}:${member}`, identifier);
      visiting.delete(identifier);
      return;
    }
    const match = /^(allow|deny)-([a-z0-9-]+)$/.exec(name);
    if (!match) fail(`${from}: unknown permission ${identifier}`);
    const command = match[2].replaceAll("-", "_");
    if (!area.area || !area.commands?.includes(command)) fail(`${from}: ${identifier} names no command of area ${prefix}`);
    (match[1] === "allow" ? allowed : denied).add(`plugin:${area.area}|${command}`);
  };

  for (const identifier of capability.permissions ?? []) resolveOne(identifier, "capability");
  return [...allowed].filter((name) => !denied.has(name)).sort(byteOrder);
}

function byteOrder(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b));
}

// ---- assets --------------------------------------------------------------------------------

function listFiles(root) {
  const files = [];
  const walk = (directory) => {
    for (const name of readdirSync(directory).sort()) {
      const path = join(directory, name);
      if (statSync(path).isDirectory()) walk(path);
      else files.push(path);
    }
  };
  walk(root);
  return files;
}

function hashSource(bytes) {
  return `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;
}

// The contents of every <script> element without a src attribute.
function inlineScripts(html) {
  const scripts = [];
  const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const match of html.matchAll(pattern)) if (!/\bsrc\s*=/i.test(match[1])) scripts.push(match[2]);
  return scripts;
}

function readAssets(dist) {
  if (!existsSync(join(dist, "index.html"))) fail(`${dist} holds no index.html; build the interface first`);
  return listFiles(dist).map((path) => {
    const key = "/" + relative(dist, path).split(sep).join("/");
    const plain = readFileSync(path);
    const brotli = brotliCompressSync(plain, {
      params: {
        [zlib.BROTLI_PARAM_QUALITY]: zlib.BROTLI_MAX_QUALITY,
        [zlib.BROTLI_PARAM_MODE]: /\.(html|js|css|svg|json)$/.test(key) ? zlib.BROTLI_MODE_TEXT : zlib.BROTLI_MODE_GENERIC,
        [zlib.BROTLI_PARAM_SIZE_HINT]: plain.length,
      },
    });
    return { key, plain, brotli };
  });
}

// Same function as asset_key_hash in src/shell/asset_table.cpp.
const FNV_BASIS = 0xcbf29ce484222325n;
const FNV_PRIME = 0x100000001b3n;
const MASK = (1n << 64n) - 1n;
function assetKeyHash(key, seed) {
  let hash = FNV_BASIS ^ seed;
  for (const byte of Buffer.from(key, "utf8")) hash = ((hash ^ BigInt(byte)) * FNV_PRIME) & MASK;
  return hash;
}

function perfectHash(keys) {
  for (let slots = Math.max(1, 1 << Math.ceil(Math.log2(keys.length || 1))); ; slots *= 2) {
    for (let seed = 0n; seed < 100000n; seed++) {
      const taken = new Map();
      let collided = false;
      for (const key of keys) {
        const slot = Number(assetKeyHash(key, seed) % BigInt(slots));
        if (taken.has(slot)) {
          collided = true;
          break;
        }
        taken.set(slot, key);
      }
      if (!collided) return { seed, slots, placement: taken };
    }
  }
}

// ---- C++ output ----------------------------------------------------------------------------

function cppString(text) {
  let out = '"';
  for (const byte of Buffer.from(text, "utf8")) {
    if (byte === 0x22 || byte === 0x5c) out += "\\" + String.fromCharCode(byte);
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += "\\" + byte.toString(8).padStart(3, "0");
  }
  return out + '"';
}

function cppBytes(name, bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 32) lines.push("    " + [...bytes.subarray(at, at + 32)].join(",") + ",");
  return `alignas(16) constexpr std::uint8_t ${name}[] = {\n${lines.join("\n")}\n};\n`;
}

function cppViews(name, texts) {
  if (texts.length === 0) return `constexpr std::span<const std::string_view> ${name}{};\n`;
  return `constexpr std::string_view ${name}[] = {\n${texts.map((t) => `    ${cppString(t)},`).join("\n")}\n};\n`;
}

function generate({ config, grants, capability, assets, icon }) {
  const scripts = assets.filter((asset) => asset.key.endsWith(".js"));
  const documents = assets.filter((asset) => asset.key.endsWith(".html"));
  const { seed, slots, placement } = perfectHash(assets.map((asset) => asset.key));
  const byKey = new Map(assets.map((asset, index) => [asset.key, index]));
  const window = config.app.windows[0];
  const pkg = config.package ?? {};

  let out = `// Generated by tools/embed_manifest.mjs from tools/trevalune.conf.json, capabilities/, the interface
// build and icons/. Do not edit.
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/app_context.h"

namespace trevalune {
namespace {

`;
  assets.forEach((asset, index) => {
    out += `// ${asset.key}: ${asset.plain.length} bytes, ${asset.brotli.length} compressed\n`;
    out += cppBytes(`kAsset${index}`, asset.brotli);
  });
  out += `\nconstexpr EmbeddedAsset kAssetSlots[${slots}] = {\n`;
  for (let slot = 0; slot < slots; slot++) {
    const key = placement.get(slot);
    out += key === undefined ? "    {},\n" : `    {${cppString(key)}, kAsset${byKey.get(key)}},\n`;
  }
  out += "};\n\n";
  out += cppViews("kScriptHashes", scripts.map((asset) => hashSource(asset.plain)));
  const documentEntries = documents.map((doc, index) => {
    const hashes = inlineScripts(doc.plain.toString("utf8")).map((script) => hashSource(Buffer.from(script, "utf8")));
    out += cppViews(`kInlineScripts${index}`, hashes);
    return `    {${cppString(doc.key)}, kInlineScripts${index}},`;
  });
  out += `constexpr DocumentScriptHashes kDocuments[] = {\n${documentEntries.join("\n")}\n};\n`;
  out += cppViews("kGrantWindows", capability.windows ?? []);
  out += cppViews("kGrantedCommands", grants);
  out += cppBytes("kIconRgba", icon);
  out += `
}  // namespace

std::string_view embedded_app_identifier() { return ${cppString(config.identifier)}; }

AppContext embedded_app_context() {
    AppContext context;
    context.product_name = ${cppString(config.productName)};
    context.version = ${cppString(config.version)};
    context.identifier = embedded_app_identifier();
    context.package = PackageInfo{${[pkg.name, pkg.version, pkg.authors, pkg.description, pkg.packageName].map((v) => cppString(String(v ?? ""))).join(", ")}};
    context.window = WindowConfig{${cppString(window.label)}, ${cppString(window.url ?? "index.html")}, ${cppString(window.title ?? config.productName)},
                                  ${window.width ?? 800}, ${window.height ?? 600}, ${window.minWidth ?? 0}, ${window.minHeight ?? 0}};
    context.shell_open_enabled = ${config.plugins?.shell?.open === true};
    context.security = SecurityConfig{${cppString(config.app.security.csp)}, kScriptHashes, kDocuments};
    context.assets = AssetTable{${seed}u, kAssetSlots};
    context.grants = GrantTable{kGrantWindows, ${capability.local !== false}, kGrantedCommands};
    context.icon = WindowIcon{256, 256, kIconRgba};
    return context;
}

}  // namespace trevalune
`;
  return out;
}

// ---- main ----------------------------------------------------------------------------------

const options = parseArguments(process.argv.slice(2));
const configPath = resolve(options.config);
const config = readConfig(configPath, options["expect-version"]);
const dist = resolve(options.dist ?? join(dirname(configPath), config.build?.frontendDist ?? "../dist"));
const capability = readJson(join(options.capabilities, "main.json"));
if (!(capability.windows ?? []).includes("main")) fail("the capability grants nothing to window main");
const grants = resolveGrants(capability, loadPermissionAreas(join(options.capabilities, "permissions")));
const iconPath = resolve(dirname(configPath), config.icon ?? "../icons/icon-256.rgba");
const icon = readFileSync(iconPath);
if (icon.length !== 256 * 256 * 4) fail(`${iconPath} must hold 256 × 256 RGBA pixels (262144 bytes), not ${icon.length}`);
const assets = readAssets(dist);
for (const asset of assets) {
  if (!/^\/[A-Za-z0-9._\-/]+$/.test(asset.key)) fail(`asset key ${asset.key} has characters the table does not take`);
}

mkdirSync(dirname(resolve(options.out)), { recursive: true });
const source = generate({ config, grants, capability, assets, icon });
writeFileSync(options.out, source);
