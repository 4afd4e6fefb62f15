// Chinese, Japanese and Korean text is drawn with real glyphs, in the interface's type and in a
// terminal pane's, not with the one box a font draws for a character it lacks. Boxes are alike
// whatever the character, so each glyph must have ink, differ from every other one, and differ
// from the drawing of a code point that no font has (U+10FFFD, private use).
import assert from "node:assert/strict";
import { decodePng } from "./png.mjs";
import {
  ENTER,
  createWorkspace,
  makeProject,
  requireDisplay,
  run,
  snapshot,
  typeInPane,
  waitFor,
  waitForPane,
  waitForPanes,
  waitUntilPaneTakesKeys,
} from "./workspace_window.mjs";

requireDisplay();

const CJK = ["中", "文", "字", "あ", "カ", "한"];
const MISSING = "\u{10FFFD}";
const SIZE = 40;

// Draws each text alone on a canvas in the given font family: its advance and its pixels as a
// string of 0 and 1 (ink or not).
const DRAW = `
  const [family, texts, size] = arguments;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 2 * size;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  context.font = size + "px " + family;
  context.textBaseline = "middle";
  return texts.map((text) => {
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.fillText(text, size / 4, size);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let pixels = "";
    for (let i = 3; i < data.length; i += 4) pixels += data[i] > 127 ? "1" : "0";
    return { text, width: context.measureText(text).width, pixels };
  });`;

const ink = (pixels) => pixels.split("").filter((bit) => bit === "1").length;
const distance = (a, b) => a.split("").filter((bit, at) => bit !== b[at]).length;

// Glyphs are strings of 0 and 1 of one size. Two are told apart by more than a fifth of the ink:
// a box drawn at another sub-pixel offset differs by a few pixels only.
const apart = (glyph, other) => distance(glyph.pixels, other.pixels) > Math.max(5, ink(glyph.pixels) / 5);

/** Each glyph has ink and is unlike every other one. */
function assertDistinct(where, glyphs) {
  for (const [index, glyph] of glyphs.entries()) {
    assert.ok(ink(glyph.pixels) > 20, `${where}: ${glyph.text} has ink`);
    for (const other of glyphs.slice(index + 1)) assert.ok(apart(glyph, other), `${where}: ${glyph.text} and ${other.text} differ`);
  }
}

/** No glyph is drawn as the box of the missing code point. */
function assertNotMissing(where, glyphs, missing) {
  for (const glyph of glyphs) assert.ok(apart(glyph, missing), `${where}: ${glyph.text} is not drawn as a missing glyph`);
}

async function assertFontDraws(session, where, family) {
  const drawn = await session.execute(DRAW, family, [...CJK, MISSING], SIZE);
  const missing = drawn.pop();
  assertDistinct(`${where} (${family})`, drawn);
  assertNotMissing(`${where} (${family})`, drawn, missing);
  // A font made for these scripts gives each character a full square, one em wide.
  for (const glyph of drawn) assert.ok(Math.abs(glyph.width - SIZE) <= 2, `${where}: ${glyph.text} is ${glyph.width} px wide`);
}

// The characters of the pane row that shows `text` (white space left out), each with its rectangle.
const CELLS = `
  const [paneId, text] = arguments;
  const rows = document.querySelector('[data-pane-id="' + paneId + '"] .xterm-rows');
  const row = [...rows.children].find((child) => child.textContent.replace(/\\s/g, "") === text);
  if (!row) return null;
  const cells = [];
  const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let at = 0; at < node.data.length; ) {
      const length = node.data.codePointAt(at) > 0xffff ? 2 : 1;
      const char = node.data.slice(at, at + length);
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + length);
      const box = range.getBoundingClientRect();
      if (char.trim() !== "") cells.push({ char, x: box.left, y: box.top, width: box.width, height: box.height });
      at += length;
    }
  }
  return cells;`;

/** One cell of a screenshot as a string of 0 and 1: light or dark against the terminal's background. */
function cellPixels(image, cell, width, height) {
  let pixels = "";
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) pixels += image.luma(Math.round(cell.x) + x, Math.round(cell.y) + y) > 110 ? "1" : "0";
  return pixels;
}

await run("cjk_text", async (session) => {
  const interfaceFamily = await session.execute("return getComputedStyle(document.body).fontFamily;");
  await assertFontDraws(session, "the interface", interfaceFamily);

  const root = makeProject(session, "cjk", { files: { "index.html": "<!doctype html>" } });
  await createWorkspace(session, { presetId: "analysis", name: "CJK", root });
  const [pane] = await waitForPanes(session, 2, "both panes of the preset");
  const terminalFamily = await waitFor("the pane's terminal", () =>
    session.execute(
      `const rows = document.querySelector('[data-pane-id="' + arguments[0] + '"] .xterm-rows');
       return rows ? getComputedStyle(rows).fontFamily : undefined;`,
      pane,
    ).then((family) => family ?? undefined),
  );
  await assertFontDraws(session, "a terminal pane", terminalFamily);

  // The pane itself: the shell prints three characters of the scripts and the missing code point.
  const shown = `${CJK[0]}${CJK[3]}${CJK[5]}${MISSING}`;
  const octal = [...Buffer.from(shown, "utf8")].map((byte) => `\\${byte.toString(8)}`).join("");
  await waitUntilPaneTakesKeys(session, pane);
  await typeInPane(session, pane, `printf '${octal}\\n'${ENTER}`);
  await waitForPane(session, pane, "the printed characters", (screen) =>
    screen.split("\n").some((line) => line.replace(/\s/g, "") === shown),
  );
  const cells = await session.execute(CELLS, pane, shown);
  assert.deepEqual(cells?.map((cell) => cell.char), [...shown], `the row's characters: ${JSON.stringify(cells)}`);
  const image = decodePng((await snapshot(session, "cjk-pane")).png);
  // A wide character spans two cells, the missing code point one: the wide ones are compared in
  // their whole box, and with the missing one in the box they share.
  const box = (list) => [Math.floor(Math.min(...list.map((cell) => cell.width))), Math.floor(Math.min(...list.map((cell) => cell.height)))];
  const drawnIn = (list, [width, height]) => list.map((cell) => ({ text: cell.char, pixels: cellPixels(image, cell, width, height) }));
  const wide = cells.slice(0, -1);
  const [width, height] = box(wide);
  assert.ok(width >= 12 && height >= 10, `wide cells of ${width} × ${height} px`);
  assertDistinct("the pane", drawnIn(wide, [width, height]));
  const shared = drawnIn(cells, box(cells));
  const missing = shared.pop();
  assertNotMissing("the pane", shared, missing);
  console.log(`interface: ${interfaceFamily}; terminal: ${terminalFamily}`);
});
