// The program's native dialogs are GTK windows of their own, out of the web driver's reach. This
// speaks just enough of the X11 protocol (over the display's local socket) to see such a dialog and
// close it with Escape through the XTEST extension.
import { readFileSync } from "node:fs";
import { connect } from "node:net";
import { homedir } from "node:os";
import { join } from "node:path";

const pad4 = (n) => (4 - (n % 4)) % 4;

function displayNumber() {
  const match = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(process.env.DISPLAY ?? "");
  if (!match) throw new Error(`DISPLAY ${process.env.DISPLAY} is not a local display`);
  return match[1];
}

// The display's MIT-MAGIC-COOKIE-1 from the authority file, when there is one (the test script's
// own display runs without); entries are big-endian length-prefixed fields.
function authorisation(display) {
  let file;
  try {
    file = readFileSync(process.env.XAUTHORITY || join(homedir(), ".Xauthority"));
  } catch {
    return { name: "", data: Buffer.alloc(0) };
  }
  for (let at = 0; at + 2 <= file.length; ) {
    at += 2; // family
    const fields = [];
    for (let i = 0; i < 4; i++) {
      const length = file.readUInt16BE(at);
      fields.push(file.subarray(at + 2, at + 2 + length));
      at += 2 + length;
    }
    const [, number, name, data] = fields;
    if (number.toString() === display && name.toString() === "MIT-MAGIC-COOKIE-1") return { name: name.toString(), data };
  }
  return { name: "", data: Buffer.alloc(0) };
}

class X11Connection {
  constructor(socket) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.waiting = null;
    this.sequence = 0;
    socket.on("data", (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.waiting?.();
    });
  }

  static async open() {
    const display = displayNumber();
    const socket = connect(`/tmp/.X11-unix/X${display}`);
    await new Promise((resolve, reject) => socket.once("connect", resolve).once("error", reject));
    const x = new X11Connection(socket);
    const auth = authorisation(display);
    const setup = Buffer.alloc(12);
    setup.write("l", 0);
    setup.writeUInt16LE(11, 2);
    setup.writeUInt16LE(auth.name.length, 6);
    setup.writeUInt16LE(auth.data.length, 8);
    const name = Buffer.from(auth.name);
    socket.write(Buffer.concat([setup, name, Buffer.alloc(pad4(name.length)), auth.data, Buffer.alloc(pad4(auth.data.length))]));
    const head = await x.read(8);
    const extra = await x.read(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error(`X server refused the connection: ${extra.subarray(0, head[1]).toString()}`);
    const vendorLength = extra.readUInt16LE(16);
    const formats = extra[21];
    x.minKeycode = extra[26];
    x.maxKeycode = extra[27];
    x.root = extra.readUInt32LE(32 + vendorLength + pad4(vendorLength) + formats * 8);
    return x;
  }

  async read(length) {
    while (this.buffer.length < length) await new Promise((resolve) => (this.waiting = resolve));
    const bytes = this.buffer.subarray(0, length);
    this.buffer = this.buffer.subarray(length);
    return bytes;
  }

  // Sends one request; with a reply expected, waits for it (events in between are skipped).
  async request(opcode, data, body, expectReply = true) {
    const padded = Buffer.concat([body, Buffer.alloc(pad4(body.length))]);
    const header = Buffer.alloc(4);
    header[0] = opcode;
    header[1] = data;
    header.writeUInt16LE(1 + padded.length / 4, 2);
    this.socket.write(Buffer.concat([header, padded]));
    const sequence = (this.sequence = (this.sequence + 1) & 0xffff);
    if (!expectReply) return null;
    for (;;) {
      const packet = await this.read(32);
      if (packet[0] === 0) {
        // An error of an earlier request without reply is no answer to this one.
        if (packet.readUInt16LE(2) !== sequence) continue;
        throw Object.assign(new Error(`X error ${packet[1]} for request ${opcode}`), { xError: packet[1] });
      }
      if (packet[0] !== 1) continue;
      const rest = await this.read(packet.readUInt32LE(4) * 4);
      if (packet.readUInt16LE(2) === sequence) return Buffer.concat([packet, rest]);
    }
  }

  async internAtom(name) {
    const body = Buffer.alloc(4 + name.length);
    body.writeUInt16LE(name.length, 0);
    body.write(name, 4);
    return (await this.request(16, 0, body)).readUInt32LE(8);
  }

  async children(window) {
    const reply = await this.request(15, 0, u32(window));
    const count = reply.readUInt16LE(16);
    return Array.from({ length: count }, (_, i) => reply.readUInt32LE(32 + i * 4));
  }

  async isViewable(window) {
    return (await this.request(3, 0, u32(window)))[26] === 2;
  }

  async property(window, atom) {
    const body = Buffer.alloc(20);
    body.writeUInt32LE(window, 0);
    body.writeUInt32LE(atom, 4);
    body.writeUInt32LE(0, 8);
    body.writeUInt32LE(0, 12);
    body.writeUInt32LE(1024, 16);
    const reply = await this.request(20, 0, body);
    const format = reply[1];
    return reply.subarray(32, 32 + reply.readUInt32LE(16) * (format / 8));
  }

  async keycodeOf(keysym) {
    const count = this.maxKeycode - this.minKeycode + 1;
    const body = Buffer.from([this.minKeycode, count, 0, 0]);
    const reply = await this.request(101, 0, body);
    const perKeycode = reply[1];
    for (let code = 0; code < count; code++) {
      for (let column = 0; column < perKeycode; column++) {
        if (reply.readUInt32LE(32 + (code * perKeycode + column) * 4) === keysym) return this.minKeycode + code;
      }
    }
    throw new Error(`no keycode for keysym ${keysym.toString(16)}`);
  }

  /** Presses the keys in order and lets go of them in reverse: one key, or a chord such as Alt+O. */
  async pressKeys(window, keycodes) {
    const focus = Buffer.alloc(8);
    focus.writeUInt32LE(window, 0);
    await this.request(42, 1, focus, false); // SetInputFocus, revert to PointerRoot
    const xtest = await this.request(98, 0, extensionName("XTEST"));
    if (!xtest[8]) throw new Error("the X server has no XTEST extension");
    const events = [...keycodes.map((keycode) => [2, keycode]), ...[...keycodes].reverse().map((keycode) => [3, keycode])];
    for (const [type, keycode] of events) {
      const fake = Buffer.alloc(32);
      fake[0] = type; // KeyPress, KeyRelease
      fake[1] = keycode;
      await this.request(xtest[9], 2, fake, false);
    }
    await this.request(43, 0, Buffer.alloc(0)); // GetInputFocus: waits until the server has it all
  }

  close() {
    this.socket.destroy();
  }
}

function u32(value) {
  const bytes = Buffer.alloc(4);
  bytes.writeUInt32LE(value, 0);
  return bytes;
}

function extensionName(name) {
  const body = Buffer.alloc(4 + name.length);
  body.writeUInt16LE(name.length, 0);
  body.write(name, 4);
  return body;
}

const ESCAPE_KEYSYM = 0xff1b;
const ALT_KEYSYM = 0xffe9; // Alt_L
const O_KEYSYM = 0x006f;
const BAD_WINDOW = 3;

/**
 * The shown top-level windows of process `pid` that are transient for another window: its open
 * dialogs, with their titles. Other programs on the same display (tests running side by side) are
 * left out.
 */
export async function openDialogs(pid) {
  const x = await X11Connection.open();
  try {
    const transientFor = await x.internAtom("WM_TRANSIENT_FOR");
    const wmName = await x.internAtom("WM_NAME");
    const wmPid = await x.internAtom("_NET_WM_PID");
    const dialogs = [];
    for (const window of await x.children(x.root)) {
      try {
        if (!(await x.isViewable(window))) continue;
        if ((await x.property(window, transientFor)).length === 0) continue;
        const owner = await x.property(window, wmPid);
        if (owner.length !== 4 || owner.readUInt32LE(0) !== pid) continue;
        dialogs.push({ window, title: (await x.property(window, wmName)).toString("utf8") });
      } catch (error) {
        // Windows of other programs on the display come and go while the list is read.
        if (error.xError !== BAD_WINDOW) throw error;
      }
    }
    return dialogs;
  } finally {
    x.close();
  }
}

async function pressInDialog(dialog, keysyms) {
  const x = await X11Connection.open();
  try {
    const keycodes = [];
    for (const keysym of keysyms) keycodes.push(await x.keycodeOf(keysym));
    await x.pressKeys(dialog.window, keycodes);
  } finally {
    x.close();
  }
}

/** Presses Escape in the dialog: GTK closes it without choosing OK. */
export const dismissDialog = (dialog) => pressInDialog(dialog, [ESCAPE_KEYSYM]);

/** Presses Alt+O in the dialog: the mnemonic of its "_OK" button, whichever button has the focus. */
export const acceptDialog = (dialog) => pressInDialog(dialog, [ALT_KEYSYM, O_KEYSYM]);
