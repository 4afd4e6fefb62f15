// Hostile calls from the page, sent as raw call texts through the page's channel: every command
// and plugin command with deep, broken, oversized and oddly typed payloads, and messages that are
// no calls at all. Counts the calls, the crashes (the program gone) and the calls never answered.
// Needs a display (Xvfb) and the same environment as the real-window tests:
//   TREVALUNE_BINARY=<build>/corventis-trevalune TREVALUNE_ARTIFACTS=<build>/artifacts \
//     node bench/hostile_calls.mjs
import { programPid, requireDisplay, startSession } from "../tests/e2e/harness.mjs";

requireDisplay();

// Commands whose success would open a window or end the program are left out: their answer waits
// for a person, or never comes by design.
const commands = [
  "pty_spawn", "pty_write", "pty_resize", "pty_kill", "workspace_list", "workspace_save", "workspace_delete",
  "settings_get", "settings_save", "detect_corventis_cli", "get_bundled_cli_status", "default_shell",
  "home_directory", "list_directory", "path_exists", "is_valid_project_root", "corventis_auth_token",
  "package_start_command", "write_workspace_file", "read_workspace_file", "delete_workspace_file", "app_version",
  "get_byok_status", "platform", "no_such_command", "",
  "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:store|load", "plugin:store|get",
  "plugin:store|set", "plugin:store|save", "plugin:window|title",
];
const keys = ["id", "path", "payload", "options", "workspace", "settings", "event", "rid", "key", "value", "cols",
  "data", "workspaceRoot", "relativePath", "rootPath", "limit"];

const deep = (depth) => "[".repeat(depth) + "]".repeat(depth);
const DEEP = deep(60000);
const HUGE = JSON.stringify("x".repeat(10 * 1024 * 1024));
const values = {
  deep: DEEP,
  surrogate: '"a\\ud800b"',
  lowSurrogate: '{"data":"\\udc00","id":"\\ud83d"}',
  number: "1e999",
  negative: "-1",
  object: '{"id":{"id":{"id":[]}}}',
  array: "[null,true,1.5]",
};

// Every text carries an id of its own form, so its answer is told from the page's own calls.
let next = 0;
const texts = [];
const call = (cmd, body, idLast = false) => {
  const id = JSON.stringify(`h-${next++}`);
  const name = JSON.stringify(cmd);
  texts.push({ id: JSON.parse(id), text: idLast ? `{"cmd":${name},${body},"id":${id}}` : `{"id":${id},"cmd":${name},${body}}` });
};
for (const cmd of commands) {
  for (const body of ['"args":' + DEEP, '"args":[1,2]', '"args":null', '"args":"text"', '"bytes":"AAH/"', '"bytes":"%"']) call(cmd, body);
  call(cmd, `"args":{"a":${DEEP}}`, true); // the id after the deep part
  call(cmd, `"args":{"a":${DEEP}`); // cut short
  for (const key of keys) {
    for (const value of Object.values(values)) call(cmd, `"args":{${JSON.stringify(key)}:${value}}`);
  }
}
// Values of 10 MiB where commands quote what they were given.
for (const [cmd, body] of [
  ["workspace_delete", `{"id":${HUGE}}`],
  ["pty_kill", `{"id":${HUGE}}`],
  ["pty_write", `{"payload":{"id":${HUGE},"data":"x"}}`],
  ["path_exists", `{"path":${HUGE}}`],
  ["list_directory", `{"path":${HUGE}}`],
  ["plugin:store|load", `{"path":${HUGE}}`],
  ["plugin:event|emit", `{"event":${HUGE}}`],
]) call(cmd, `"args":${body}`);
call("x".repeat(10 * 1024 * 1024), '"args":{}');
// Messages that are no calls: they show no id, and are answered with none.
const noId = ["[1,2]", '"call"', "5", "null", "{not json", "", DEEP, '{"cmd":"platform","args":' + DEEP];

const session = await startSession();
let answered = 0;
let unanswered = 0;
let crashes = 0;
const started = Date.now();
try {
  await session.command("POST", "/timeouts", { script: 120000 });
  const batchSize = 40;
  for (let at = 0; at < texts.length; at += batchSize) {
    const batch = texts.slice(at, at + batchSize);
    let result;
    try {
      result = await session.executeAsync(
        `
        const [batch, done] = arguments;
        const waiting = new Set(batch.map((c) => c.id));
        const onReply = (e) => {
          const id = JSON.parse(e.detail).id;
          if (!waiting.delete(id) || waiting.size > 0) return;
          finish();
        };
        const finish = () => {
          document.removeEventListener("trevalune:reply", onReply);
          clearTimeout(timer);
          done({ unanswered: waiting.size });
        };
        // The deadline only ends the wait; an answer after it still counts as missing.
        const timer = setTimeout(finish, 60000);
        document.addEventListener("trevalune:reply", onReply);
        for (const c of batch) document.dispatchEvent(new CustomEvent("trevalune:call", { detail: c.text, cancelable: true }));`,
        batch,
      );
    } catch (error) {
      // The driver loses the page when the program dies.
      if (programPid(session)) throw error;
      result = { unanswered: batch.length };
    }
    unanswered += result.unanswered;
    answered += batch.length - result.unanswered;
    if (!programPid(session)) {
      crashes += 1;
      break;
    }
  }
  if (crashes > 0) {
    console.log(`${answered + unanswered} hostile calls sent: ${answered} answered, ${unanswered} unanswered, ${crashes} crashes (the program died; the other ${texts.length + noId.length - answered - unanswered} were not sent)`);
    process.exit(0);
  }
  const idless = await session.executeAsync(
    `
    const [texts, done] = arguments;
    let seen = 0;
    const onReply = (e) => {
      if (JSON.parse(e.detail).id !== null || ++seen < texts.length) return;
      document.removeEventListener("trevalune:reply", onReply);
      done(seen);
    };
    document.addEventListener("trevalune:reply", onReply);
    setTimeout(() => done(seen), 60000);
    for (const text of texts) document.dispatchEvent(new CustomEvent("trevalune:call", { detail: text, cancelable: true }));`,
    noId,
  );
  answered += idless;
  unanswered += noId.length - idless;
  if (!programPid(session)) crashes += 1;
  const alive = await session.invoke("app_version");
  console.log(
    `${texts.length + noId.length} hostile calls in ${((Date.now() - started) / 1000).toFixed(0)} s: ` +
      `${answered} answered, ${unanswered} unanswered, ${crashes} crashes; afterwards app_version → ${JSON.stringify(alive)}`,
  );
} finally {
  await session.close();
}
