#!/usr/bin/env node
// A local stand-in for the maker's web services, for tests only. It listens on 127.0.0.1 (one HTTPS
// port, one plain-HTTP port, both free ports the system picks), with a certificate from a test CA
// that it makes at start with openssl in --state DIR. Every request is appended to DIR/requests.log
// (one JSON object a line: method, url, headers in the order they came, body) before it is answered.
// When ready it prints one JSON line: {"https": port, "http": port, "ca": path, "log": path}.
//
// --answers FILE names a JSON object read at every request (so a test can change it while the
// service runs): "{host}{path}" → { "status": n, "body": text or any JSON value }. A request it
// names gets that answer before any route below.
//
// Routes:
//   /api/user/subscription  by the bearer token: tok-401, tok-403, tok-500 answer that status,
//                           tok-slow never answers, tok-noplan has no plan, others plan "pro"
//   /echo                   the request itself as JSON
//   /status/{n}             status n, body "status {n}" (none for 204)
//   /bytes/{n}              n bytes of "a"
//   /bad-utf8               "a", 0xFF, "b"
//   /redirect?to=U&code=C   status C (default 302) with Location U
//   /hang                   never answers
//   /cut/{n}                promises 2n bytes, sends n, then drops the connection
//   /held/{key}/{path}      the file {path} of --content DIR: its first half at once, the rest
//                           once /release/{key} has been asked for
//   /release/{key}          lets the answers held under {key} end; "released"
//   anything else           the file of that path under --content DIR, else 404

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};
const stateDir = option("--state");
const contentDir = option("--content");
const answersFile = option("--answers");
if (!stateDir) {
  console.error("usage: https_service.mjs --state DIR [--content DIR] [--answers FILE]");
  process.exit(2);
}
fs.mkdirSync(stateDir, { recursive: true });

const hosts = [
  "account.corventis.io",
  "models.corventis.io",
  "gateway.corventis.io",
  "veltrane.corventis.io",
  "ostrel.corventis.io",
  "releases.corventis.io",
  "elsewhere.test",
  "localhost",
];

function makeCertificates() {
  const file = (name) => path.join(stateDir, name);
  const openssl = (...argv) => execFileSync("openssl", argv, { stdio: ["ignore", "ignore", "pipe"] });
  openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out", file("ca.pem"),
    "-days", "2", "-subj", "/CN=Trevalune Test CA");
  openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("server.key"), "-out", file("server.csr"),
    "-subj", "/CN=trevalune-fake");
  const alt = [...hosts.map((h) => `DNS:${h}`), "IP:127.0.0.1"].join(",");
  fs.writeFileSync(file("server.ext"), `subjectAltName=${alt}\nbasicConstraints=CA:FALSE\n`);
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
    "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext"));
  return { key: fs.readFileSync(file("server.key")), cert: fs.readFileSync(file("server.pem")), ca: file("ca.pem") };
}

const logPath = path.join(stateDir, "requests.log");
fs.writeFileSync(logPath, "");

function pairs(raw) {
  const out = [];
  for (let i = 0; i + 1 < raw.length; i += 2) out.push([raw[i], raw[i + 1]]);
  return out;
}

function subscription(req, res) {
  const auth = req.headers["authorization"] ?? "";
  const token = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  const json = (status, value) => {
    res.writeHead(status, { "Content-Type": "application/json" });
    res.end(JSON.stringify(value));
  };
  if (token === "tok-slow") return; // never answers
  if (token === "tok-401") return json(401, { error: "unauthorized" });
  if (token === "tok-403") return json(403, { error: "forbidden" });
  if (token === "tok-500") return json(500, { error: "broken" });
  if (token === "tok-noplan") return json(200, { subscription: {} });
  return json(200, { subscription: { plan: "pro" } });
}

// The answers held mid-body, by key: each waits for its key's release.
const held = new Map();
const holdFor = (key) => {
  if (!held.has(key)) {
    let release;
    held.set(key, { released: new Promise((resolve) => { release = resolve; }), release });
  }
  return held.get(key);
};

function serveHeldFile(res, target, key) {
  const bytes = fs.readFileSync(target);
  res.writeHead(200, { "Content-Length": bytes.length, "Content-Type": "application/octet-stream" });
  const half = Math.floor(bytes.length / 2);
  res.write(bytes.subarray(0, half));
  holdFor(key).released.then(() => res.end(bytes.subarray(half)));
}

function serveFile(req, res, pathname, holdKey) {
  if (!contentDir) return false;
  const target = path.join(contentDir, path.normalize(decodeURIComponent(pathname)).replace(/^(\.\.[/\\])+/, ""));
  if (!target.startsWith(path.resolve(contentDir) + path.sep)) return false;
  let stat;
  try {
    stat = fs.statSync(target);
  } catch {
    return false;
  }
  if (!stat.isFile()) return false;
  if (holdKey !== undefined) {
    serveHeldFile(res, target, holdKey);
    return true;
  }
  res.writeHead(200, { "Content-Length": stat.size, "Content-Type": "application/octet-stream" });
  fs.createReadStream(target).pipe(res);
  return true;
}

function scriptedAnswer(req, res, pathname) {
  if (!answersFile) return false;
  let answers;
  try {
    answers = JSON.parse(fs.readFileSync(answersFile, "utf8"));
  } catch {
    return false;
  }
  const answer = answers[`${req.headers.host ?? ""}${pathname}`];
  if (!answer) return false;
  const json = typeof answer.body !== "string";
  res.writeHead(answer.status ?? 200, { "Content-Type": json ? "application/json" : "text/plain" });
  res.end(json ? JSON.stringify(answer.body ?? null) : answer.body);
  return true;
}

function handle(req, res, body) {
  const url = new URL(req.url, "https://fake.invalid");
  fs.appendFileSync(logPath, JSON.stringify({
    method: req.method, host: req.headers.host ?? "", url: req.url, headers: pairs(req.rawHeaders),
    body: body.toString("latin1"),
  }) + "\n");
  const p = url.pathname;
  let m;
  if (scriptedAnswer(req, res, p)) return;
  if (p === "/api/user/subscription") return subscription(req, res);
  if (p === "/echo") {
    res.writeHead(200, { "Content-Type": "application/json" });
    return res.end(JSON.stringify({ method: req.method, url: req.url, headers: pairs(req.rawHeaders), body: body.toString() }));
  }
  if ((m = p.match(/^\/status\/(\d{3})$/))) {
    const status = Number(m[1]);
    res.writeHead(status, { "Content-Type": "text/plain" });
    return res.end(status === 204 || status === 304 ? undefined : `status ${status}`);
  }
  if ((m = p.match(/^\/bytes\/(\d+)$/))) {
    const n = Number(m[1]);
    res.writeHead(200, { "Content-Length": n, "Content-Type": "application/octet-stream" });
    const chunk = Buffer.alloc(65536, "a");
    let left = n;
    const pump = () => {
      while (left > 0) {
        const part = left >= chunk.length ? chunk : chunk.subarray(0, left);
        left -= part.length;
        if (!res.write(part)) return res.once("drain", pump);
      }
      res.end();
    };
    return pump();
  }
  if (p === "/bad-utf8") {
    res.writeHead(200, { "Content-Type": "text/plain" });
    return res.end(Buffer.from([0x61, 0xff, 0x62]));
  }
  if (p === "/redirect") {
    res.writeHead(Number(url.searchParams.get("code") ?? "302"), { Location: url.searchParams.get("to") ?? "/" });
    return res.end("moved");
  }
  if (p === "/hang") return;
  if ((m = p.match(/^\/cut\/(\d+)$/))) {
    const n = Number(m[1]);
    res.writeHead(200, { "Content-Length": 2 * n });
    res.write(Buffer.alloc(n, "a"), () => res.socket?.destroy());
    return;
  }
  if ((m = p.match(/^\/held\/([^/]+)(\/.+)$/)) && serveFile(req, res, m[2], m[1])) return;
  if ((m = p.match(/^\/release\/([^/]+)$/))) {
    holdFor(m[1]).release();
    res.writeHead(200, { "Content-Type": "text/plain" });
    return res.end("released");
  }
  if (serveFile(req, res, p)) return;
  res.writeHead(404, { "Content-Type": "text/plain" });
  res.end("not found");
}

function onRequest(req, res) {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => handle(req, res, Buffer.concat(chunks)));
}

const { key, cert, ca } = makeCertificates();
const secure = https.createServer({ key, cert }, onRequest);
const plain = http.createServer(onRequest);
const listen = (server) => new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
const [httpsPort, httpPort] = await Promise.all([listen(secure), listen(plain)]);
process.stdout.write(JSON.stringify({ https: httpsPort, http: httpPort, ca, log: logPath }) + "\n");

// Ends with its parent: a closed standard input, or a signal.
process.stdin.on("end", () => process.exit(0));
process.stdin.on("error", () => process.exit(0));
process.stdin.resume();
for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(0));
