#!/usr/bin/env node
// Draws the window icon, a round badge with a terminal prompt, as raw 256 × 256 8-bit RGBA (rows
// top to bottom) into icons/icon-256.rgba. The build embeds those bytes as they are, so nothing is
// decoded at start-up. Run by hand when the artwork changes; `--png <file>` also writes a PNG to
// look at.
import { writeFileSync } from "node:fs";
import { deflateSync, crc32 } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const SIZE = 256;
const SAMPLES = 4; // per axis, for smooth edges

const mix = (a, b, t) => a + (b - a) * t;
const clamp01 = (x) => Math.min(1, Math.max(0, x));

// Distance from p to the segment a-b.
function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// One sample: premultiplied-free RGBA in 0..1, composited back to front.
function shade(x, y) {
  const cx = SIZE / 2, cy = SIZE / 2;
  const r = Math.hypot(x - cx, y - cy);
  let color = [0, 0, 0, 0];
  const over = (rgb, alpha) => {
    const a = alpha + color[3] * (1 - alpha);
    if (a === 0) return;
    for (let i = 0; i < 3; i++) color[i] = (rgb[i] * alpha + color[i] * color[3] * (1 - alpha)) / a;
    color[3] = a;
  };
  if (r <= 124) {
    // Badge: a diagonal gradient from deep teal to indigo.
    const t = clamp01((x + y) / (2 * SIZE));
    over([mix(0.05, 0.2, t), mix(0.55, 0.22, t), mix(0.6, 0.75, t)], 1);
  }
  if (r > 110 && r <= 124) over([0.9, 0.96, 1], 0.35); // rim
  // Prompt chevron ">" and cursor "_".
  const chevron = Math.min(segmentDistance(x, y, 78, 88, 126, 128), segmentDistance(x, y, 126, 128, 78, 168));
  if (chevron <= 13) over([1, 1, 1], 1);
  if (segmentDistance(x, y, 140, 166, 182, 166) <= 11) over([0.65, 1, 0.85], 1);
  return color;
}

function render() {
  const pixels = Buffer.alloc(SIZE * SIZE * 4);
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const c = shade(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
          for (let i = 0; i < 3; i++) sum[i] += c[i] * c[3];
          sum[3] += c[3];
        }
      }
      const n = SAMPLES * SAMPLES;
      const alpha = sum[3] / n;
      const at = (y * SIZE + x) * 4;
      for (let i = 0; i < 3; i++) pixels[at + i] = alpha > 0 ? Math.round((sum[i] / sum[3]) * 255) : 0;
      pixels[at + 3] = Math.round(alpha * 255);
    }
  }
  return pixels;
}

function png(rgba) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let y = 0; y < SIZE; y++) rgba.copy(rows, y * (SIZE * 4 + 1) + 1, y * SIZE * 4, (y + 1) * SIZE * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const here = dirname(fileURLToPath(import.meta.url));
const pixels = render();
writeFileSync(join(here, "..", "icons", "icon-256.rgba"), pixels);
const pngAt = process.argv.indexOf("--png");
if (pngAt !== -1) writeFileSync(process.argv[pngAt + 1], png(pixels));
