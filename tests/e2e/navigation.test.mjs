// The view stays on our origin and opens no window.
import assert from "node:assert/strict";
import { test } from "node:test";
import { APP_ORIGIN, startSharedSession } from "./harness.mjs";

const session = await startSharedSession();

test("navigation off our origin is refused, by a link and by the driver", async () => {
  await session.execute(`
    window.__marker = "still here";
    const link = document.createElement("a");
    link.id = "away";
    link.href = "file:///etc/hostname";
    link.textContent = "away";
    document.body.appendChild(link);`);
  const element = await session.command("POST", "/element", { using: "css selector", value: "#away" });
  await session.command("POST", `/element/${Object.values(element)[0]}/click`, {});
  // A refused load never completes: the driver's page-load deadline is what ends the wait.
  await session.command("POST", "/timeouts", { pageLoad: 3000 });
  await assert.rejects(session.command("POST", "/url", { url: "data:text/html,<p>elsewhere</p>" }), (error) => {
    assert.equal(error.error, "timeout");
    return true;
  });
  assert.equal(await session.command("GET", "/url"), `${APP_ORIGIN}/index.html`);
  assert.equal(await session.execute("return window.__marker"), "still here", "the document was not replaced");
});

test("window.open gets no window", async () => {
  const opened = await session.execute(`return [window.open("${APP_ORIGIN}/index.html"), window.open("https://corventis.example/")].map(String)`);
  assert.deepEqual(opened, ["null", "null"]);
  assert.equal((await session.command("GET", "/window/handles")).length, 1);
});
