// Reads a large font file in 64 KiB ranges in the real program's page, through the
// ranged-read URLs that the font reader uses and through the `native` `read` method
// (Base64 in JSON), and the same ranges directly from this process, in one run; prints
// the throughputs and their ratios to the direct reads.
//
//   node bench/read_channel/read_channel.mjs [font file]
import fs from 'node:fs';
import path from 'node:path';

import { startDisplay, startProgram } from '../../tests/support/harness.mjs';

const RANGE = 64 * 1024;
const ROUNDS = 5;

function largestFont(dir) {
  let best = null;
  const walk = (d) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, entry.name);
      if (entry.isDirectory()) walk(p);
      else if (/\.(ttc|otc|ttf|otf)$/i.test(entry.name)) {
        const size = fs.statSync(p).size;
        if (!best || size > best.size) best = { path: p, size };
      }
    }
  };
  walk(dir);
  return best;
}

// The same work as the page: every range read and summed, so both sides touch each byte.
function readDirect(file, size) {
  const started = process.hrtime.bigint();
  const fd = fs.openSync(file, 'r');
  const buffer = Buffer.alloc(RANGE);
  let sum = 0;
  for (let offset = 0; offset < size; offset += RANGE) {
    const n = fs.readSync(fd, buffer, 0, RANGE, offset);
    for (let i = 0; i < n; i++) sum = (sum + buffer[i]) | 0;
  }
  fs.closeSync(fd);
  return { ms: Number(process.hrtime.bigint() - started) / 1e6, sum };
}

// How the page gets one range's bytes through each channel.
const CHANNELS = {
  'ranged read': `async (file, offset) => {
      const reply = await fetch(__LUMO__.fileRangeUrl(file, offset, RANGE));
      if (!reply.ok) throw await reply.text();
      return new Uint8Array(await reply.arrayBuffer());
    }`,
  'native read': `async (file, offset) => {
      const text = await __LUMO__.invoke('native', { m: 'read', a: { path: file, offset, length: RANGE } });
      // The engine's own decoder where it has one, as the font reader used.
      if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return bytes;
    }`,
};

const readThroughChannel = (channel, file, size, parallel) => `
  const file = ${JSON.stringify(file)}, size = ${size}, RANGE = ${RANGE}, parallel = ${parallel};
  const readRange = ${CHANNELS[channel]};
  const offsets = [];
  for (let offset = 0; offset < size; offset += RANGE) offsets.push(offset);
  const started = performance.now();
  let sum = 0, next = 0;
  async function worker() {
    while (next < offsets.length) {
      const bytes = await readRange(file, offsets[next++]);
      for (let i = 0; i < bytes.length; i++) sum = (sum + bytes[i]) | 0;
    }
  }
  await Promise.all(Array.from({ length: parallel }, worker));
  return { ms: performance.now() - started, sum };
`;

// The page scans the font folders after it starts; measure only once both channels are quick.
async function waitForQuietPage(app, file) {
  const roundTrip = () => app.js(`const t0 = performance.now();
    for (let i = 0; i < 20; i++) {
      await __LUMO__.invoke('native', { m: 'dock', a: {} });
      await (await fetch(__LUMO__.fileRangeUrl(${JSON.stringify(file)}, 0, 1))).arrayBuffer();
    }
    return (performance.now() - t0) / 20;`);
  const end = Date.now() + 90_000;
  for (let quiet = 0; quiet < 3 && Date.now() < end;) {
    quiet = (await roundTrip()) < 3 ? quiet + 1 : 0;
    await new Promise((r) => setTimeout(r, 500));
  }
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const font = process.argv[2]
  ? { path: process.argv[2], size: fs.statSync(process.argv[2]).size }
  : largestFont('/usr/share/fonts');
if (!font) throw new Error('no font file found; name one');

const display = await startDisplay();
const app = await startProgram(display);
try {
  await app.domReady;
  await waitForQuietPage(app, font.path);
  const mib = font.size / (1 << 20);
  console.log(`${font.path}: ${mib.toFixed(1)} MiB in ${Math.ceil(font.size / RANGE)} ranges of 64 KiB`);
  const direct = [];
  const runs = [];
  for (const channel of Object.keys(CHANNELS)) {
    for (const parallel of [1, 4]) runs.push({ channel, parallel, ms: [] });
  }
  for (let round = 0; round < ROUNDS; round++) {
    const d = readDirect(font.path, font.size);
    direct.push(d.ms);
    for (const run of runs) {
      const c = await app.js(readThroughChannel(run.channel, font.path, font.size, run.parallel));
      if (c.sum !== d.sum) throw new Error(`${run.channel} read other bytes (${c.sum} != ${d.sum})`);
      run.ms.push(c.ms);
    }
  }
  const rate = (ms) => mib / (ms / 1000);
  const directRate = rate(median(direct));
  console.log(`direct reads:              ${directRate.toFixed(1)} MiB/s (median of ${ROUNDS})`);
  for (const run of runs) {
    const channelRate = rate(median(run.ms));
    console.log(`${run.channel}, ${run.parallel} at a time:  ${channelRate.toFixed(1)} MiB/s, ` +
      `ratio to direct ${(channelRate / directRate).toFixed(3)}`);
  }
} finally {
  await app.stop();
  await display.stop();
}
