// The node-pty side of bench/pty_throughput.cpp: the same workloads on the same terminal size,
// reported as one JSON line.
//   node peer.js throughput '<shell command>'   -> {"bytes":N,"seconds":S}
//   node peer.js latency <count>                -> {"medianMicros":M}
'use strict';
const pty = require('node-pty');

const [mode, arg] = process.argv.slice(2);
const options = { cols: 120, rows: 40, env: { ...process.env, TERM: 'xterm-256color', COLORTERM: 'truecolor' } };

if (mode === 'throughput') {
  let bytes = 0;
  const start = process.hrtime.bigint();
  const term = pty.spawn('/bin/sh', ['-c', arg], options);
  term.onData((text) => { bytes += Buffer.byteLength(text); });
  term.onExit(() => {
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(JSON.stringify({ bytes, seconds }));
  });
} else if (mode === 'latency') {
  const count = Number(arg);
  const samples = [];
  const term = pty.spawn('/bin/sh', ['-c', 'stty -icanon; exec cat >/dev/null'], options);
  let sentAt = 0n;
  const send = () => { sentAt = process.hrtime.bigint(); term.write('x'); };
  term.onData((text) => {
    if (!text.includes('x')) return;
    samples.push(Number(process.hrtime.bigint() - sentAt) / 1e3);
    if (samples.length < count) { send(); return; }
    samples.sort((a, b) => a - b);
    console.log(JSON.stringify({ medianMicros: samples[Math.floor(samples.length / 2)] }));
    term.kill();
    process.exit(0);
  });
  send();
} else {
  console.error('usage: peer.js throughput <command> | latency <count>');
  process.exit(2);
}
