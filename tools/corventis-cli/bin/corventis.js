#!/usr/bin/env node
// Stand-in for the Corventis CLI (see ../README.md). Each run appends one JSON line to the log
// named by CORVENTIS_STANDIN_LOG and then behaves as the control file named by
// CORVENTIS_STANDIN_CONTROL scripts it for its subcommand, or as the built-in default.
"use strict";

const fs = require("fs");
const path = require("path");
const childProcess = require("child_process");
const os = require("os");
const { StringDecoder } = require("string_decoder");

const VERSION = require("../package.json").version;
const args = process.argv.slice(2);

function readControl() {
  const file = process.env.CORVENTIS_STANDIN_CONTROL;
  if (!file) return {};
  try {
    return JSON.parse(fs.readFileSync(file, "utf8"));
  } catch (error) {
    process.stderr.write(`corventis stand-in: unreadable control file ${file}: ${error.message}\n`);
    process.exit(70);
  }
}

// The longest run of leading arguments that names a scripted behaviour ("repo push", "repo",
// "--version"), else "*", else nothing.
function scriptedBehaviour(control) {
  const commands = control.commands || {};
  for (let count = args.length; count > 0; count -= 1) {
    const key = args.slice(0, count).join(" ");
    if (Object.prototype.hasOwnProperty.call(commands, key)) return { key, behaviour: commands[key] };
  }
  if (commands["*"]) return { key: "*", behaviour: commands["*"] };
  return null;
}

// "$TMPDIR/", "$HOME/" and "$CWD/" at the start of a path name those folders; other relative
// paths are relative to the working directory.
function expandPath(text) {
  const bases = { $TMPDIR: process.env.TMPDIR || os.tmpdir(), $HOME: os.homedir(), $CWD: process.cwd() };
  for (const [name, base] of Object.entries(bases)) {
    if (text === name) return base;
    if (text.startsWith(name + "/")) return path.join(base, text.slice(name.length + 1));
  }
  return path.resolve(text);
}

function bytesOf(behaviour, stream) {
  if (behaviour[stream + "Hex"] !== undefined) return Buffer.from(behaviour[stream + "Hex"], "hex");
  if (behaviour[stream] !== undefined) return Buffer.from(String(behaviour[stream]), "utf8");
  return Buffer.alloc(0);
}

function stdinKind() {
  try {
    const info = fs.fstatSync(0);
    if (info.isFIFO()) return "pipe";
    if (info.isCharacterDevice()) {
      try {
        if (fs.realpathSync("/proc/self/fd/0") === "/dev/null") return "null";
      } catch {}
      return require("tty").isatty(0) ? "tty" : "character-device";
    }
    if (info.isFile()) return "file";
    if (info.isSocket()) return "socket";
    return "other";
  } catch {
    return "closed";
  }
}

function processGroup() {
  try {
    const stat = fs.readFileSync("/proc/self/stat", "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { group: Number(fields[2]), session: Number(fields[3]) };
  } catch {
    return { group: null, session: null };
  }
}

function pickEnvironment(prefixes, names) {
  const picked = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (names.includes(name) || prefixes.some((prefix) => name.startsWith(prefix))) picked[name] = value;
  }
  return picked;
}

function readLine() {
  const chunks = [];
  const one = Buffer.alloc(1);
  for (;;) {
    let got = 0;
    try {
      got = fs.readSync(0, one, 0, 1, null);
    } catch (error) {
      if (error.code === "EAGAIN") continue;
      return null;
    }
    if (got === 0) return chunks.length ? Buffer.concat(chunks).toString("utf8") : null;
    if (one[0] === 0x0a) return Buffer.concat(chunks).toString("utf8").replace(/\r$/, "");
    chunks.push(Buffer.from(one));
  }
}

// The whole buffer, also when the descriptor is non-blocking and full for a moment.
function writeAll(fd, buffer) {
  let offset = 0;
  while (offset < buffer.length) {
    try {
      offset += fs.writeSync(fd, buffer, offset);
    } catch (error) {
      if (error.code !== "EAGAIN") throw error;
    }
  }
}

function appendLog(entry) {
  const file = process.env.CORVENTIS_STANDIN_LOG;
  if (!file) return;
  fs.appendFileSync(file, JSON.stringify(entry) + "\n");
}

function startGrandchild(spec) {
  // A node process that keeps running until it is killed.
  const forever = "setInterval(() => {}, 1 << 30);";
  const holdsOutput = spec.mode !== "detached";
  const child = childProcess.spawn(process.execPath, ["-e", forever], {
    detached: !holdsOutput, // detached: its own session (setsid), no stream of ours
    stdio: holdsOutput ? ["ignore", "inherit", "inherit"] : "ignore",
  });
  if (spec.pidFile) fs.writeFileSync(expandPath(spec.pidFile), String(child.pid));
  child.unref();
}

function writeFiles(behaviour) {
  for (const spec of behaviour.writeFiles || []) {
    const target = expandPath(spec.path);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    const content = spec.contentHex !== undefined ? Buffer.from(spec.contentHex, "hex") : String(spec.content ?? "");
    fs.writeFileSync(target, content);
  }
  for (const spec of behaviour.sparseFiles || []) {
    const target = expandPath(spec.path);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    const fd = fs.openSync(target, "w");
    fs.ftruncateSync(fd, Number(spec.size));
    fs.closeSync(fd);
  }
  for (const spec of behaviour.removeFiles || []) fs.rmSync(expandPath(spec), { force: true });
}

// What the CLI does when the control file says nothing about a subcommand.
function defaultBehaviour(control) {
  const version = control.version || VERSION;
  const home = os.homedir();
  switch (args[0]) {
    case "--version":
    case "-v":
      return { stdout: `corventis ${version}\n` };
    case "login":
      if (args[1] === "-e") {
        return {
          stdout: `Logged in successfully as ${args[2] || ""}\n`,
          writeFiles: [
            { path: "$HOME/.corventis/config.json", content: JSON.stringify({ authToken: "standin-token", email: args[2] || "" }) },
          ],
        };
      }
      return { stdout: "Open the sign-in page to log in (stand-in: nothing to do).\n" };
    case "logout":
      return { stdout: "Logged out.\n", removeFiles: [path.join(home, ".corventis", "config.json")] };
    case "update":
      return { stdout: `corventis is up to date (${version})\n` };
    case "repo":
      return { stdout: `repo ${args.slice(1).join(" ")}: done\n` };
    case "agent":
      return { agent: true };
    default:
      return { stderr: `corventis: unknown command ${args[0] === undefined ? "(none)" : JSON.stringify(args[0])}\n`, exitCode: 2 };
  }
}

// A minimal interactive agent: a banner, then one answer per line until "exit" or end of input.
// With CORVENTIS_STANDIN_AGENT_INPUT set it reads its terminal raw (no echo, CR kept as CR),
// appends every byte it reads to that file, so a test sees exactly what was typed into it, and
// shows each line alone as it was typed (no answer, no prompt).
function runAgent(version) {
  const record = process.env.CORVENTIS_STANDIN_AGENT_INPUT;
  if (record && process.stdin.isTTY) process.stdin.setRawMode(true);
  process.stdout.write(`Corventis agent ${version} (stand-in). Type a prompt, or "exit".\n> `);
  const decoder = new StringDecoder("utf8");
  let pending = "";
  process.stdin.on("data", (chunk) => {
    if (record) fs.appendFileSync(record, chunk);
    pending += decoder.write(chunk);
    let end;
    while ((end = pending.search(/\r|\n/)) >= 0) {
      const line = pending.slice(0, end).trim();
      pending = pending.slice(end + 1);
      if (line === "exit") process.exit(0);
      if (record) {
        // A raw terminal echoes nothing and ends no line by itself: each line comes back alone.
        if (line) process.stdout.write(`${line}\r\n`);
        continue;
      }
      if (line) process.stdout.write(`stand-in received: ${line}\n`);
      process.stdout.write("> ");
    }
  });
  process.stdin.on("end", () => process.exit(0));
}

function main() {
  const control = readControl();
  const scripted = scriptedBehaviour(control);
  let behaviour = scripted ? scripted.behaviour : defaultBehaviour(control);
  const { group, session } = processGroup();
  const entry = {
    argv: args,
    cwd: process.cwd(),
    pid: process.pid,
    group,
    session,
    stdin: stdinKind(),
    behaviour: scripted ? scripted.key : "default",
    wrapper: pickEnvironment(["CORVENTIS_TREVALUNE_CLI_"], []),
    context: pickEnvironment([], [
      "CORVENTIS_SOURCE_PRODUCT_ID",
      "CORVENTIS_ACTIVE_APPLICATION_ID",
      "CORVENTIS_ACTIVE_SURFACE_ID",
      "CORVENTIS_WORKSPACE_KIND",
      "CORVENTIS_CAPABILITY_CATALOG_VERSION",
      "CORVENTIS_CAPABILITY_SCOPE_ID",
    ]),
    temp: pickEnvironment([], ["TMPDIR", "TMP", "TEMP"]),
  };

  // "login -e {email}" reads one password line; it is compared, never written anywhere.
  if (args[0] === "login" && args[1] === "-e") {
    const expected = behaviour.password !== undefined ? String(behaviour.password) : control.password;
    const line = readLine();
    entry.passwordLine = line !== null;
    if (expected !== undefined) {
      entry.passwordMatched = line === expected;
      entry.passwordInArgv = process.argv.some((argument) => argument.includes(expected));
      entry.passwordInEnvironment = Object.values(process.env).some((value) => value.includes(expected));
      if (!entry.passwordMatched) {
        behaviour = behaviour.mismatch || { stdout: "Invalid email or password.\n", exitCode: 1 };
      }
    }
  }
  appendLog(entry);

  if (behaviour.agent) return runAgent(control.version || VERSION);
  writeFiles(behaviour);
  for (const spec of behaviour.grandchildren || []) startGrandchild(spec);
  writeAll(1, bytesOf(behaviour, "stdout"));
  writeAll(2, bytesOf(behaviour, "stderr"));
  const exitCode = behaviour.exitCode === undefined ? 0 : Number(behaviour.exitCode);
  if (behaviour.hang) {
    setInterval(() => {}, 1 << 30);
    return;
  }
  setTimeout(() => process.exit(exitCode), Number(behaviour.delayMs || 0));
}

main();
