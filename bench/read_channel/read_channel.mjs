// Reads a large font file in 64 KiB ranges in the real program's page, and the same ranges
// directly from this process, in one run; prints the throughputs and their ratios to the direct
// reads, the kept channel beside its aim. The channels: the ranged reads that the font reader
// uses (read in the page's own process by the program's module there, many ranges in one
// request or one a request), the same requests posted to the shell's ranged-read scheme (what
// the page falls back on without that module; WebKit carries a scheme's reply in 8 KiB pieces),
// and the `native` `read` method (Base64 in JSON).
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

// How the page gets a list of ranges' bytes through each channel, and how many ranges go in one
// request.
const BATCH = 16;
const CHANNELS = {
  'ranged read, 16 ranges a request': {
    perRequest: BATCH,
    read: `async (file, offsets) => {
      const replies = await __LUMO__.readRanges(offsets.map((offset) => ({ path: file, offset, length: RANGE })));
      return replies.map((r) => { if (r.error) throw r.error; return r.bytes; });
    }`,
  },
  'ranged read, one range a request': {
    perRequest: 1,
    read: `async (file, [offset]) => {
      const [r] = await __LUMO__.readRanges([{ path: file, offset, length: RANGE }]);
      if (r.error) throw r.error;
      return [r.bytes];
    }`,
  },
  'the shell\'s scheme, 16 ranges a request': {
    perRequest: BATCH,
    read: `async (file, offsets) => {
      const body = JSON.stringify(offsets.map((offset) => [file, offset, RANGE]));
      const reply = await fetch('lumo-read://localhost/', { method: 'POST', body });
      const bytes = new Uint8Array(await reply.arrayBuffer());
      if (!reply.ok) throw new TextDecoder().decode(bytes);
      let at = bytes.indexOf(10) + 1;
      return JSON.parse(new TextDecoder().decode(bytes.subarray(0, at - 1))).map((n) => bytes.subarray(at, (at += n)));
    }`,
  },
  'native read': {
    perRequest: 1,
    read: `async (file, [offset]) => {
      const text = await __LUMO__.invoke('native', { m: 'read', a: { path: file, offset, length: RANGE } });
      // The engine's own decoder where it has one.
      if (Uint8Array.fromBase64) return [Uint8Array.fromBase64(text)];
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
      return [bytes];
    }`,
  },
};
const KEPT = 'ranged read, 16 ranges a request';
const AIM = 0.5;

const readThroughChannel = (channel, file, size, parallel) => `
  const file = ${JSON.stringify(file)}, size = ${size}, RANGE = ${RANGE}, parallel = ${parallel};
  const readRanges = ${CHANNELS[channel].read};
  const requests = [];
  for (let offset = 0; offset < size; offset += RANGE * ${CHANNELS[channel].perRequest}) {
    const offsets = [];
    for (let o = offset; o < Math.min(size, offset + RANGE * ${CHANNELS[channel].perRequest}); o += RANGE) offsets.push(o);
    requests.push(offsets);
  }
  const started = performance.now();
  let sum = 0, next = 0;
  async function worker() {
    while (next < requests.length) {
      for (const bytes of await readRanges(file, requests[next++])) {
        for (let i = 0; i < bytes.length; i++) sum = (sum + bytes[i]) | 0;
      }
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
      await __LUMO__.readRanges([{ path: ${JSON.stringify(file)}, offset: 0, length: 1 }]);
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
    const ratio = channelRate / directRate;
    console.log(`${run.channel}, ${run.parallel} at a time:  ${channelRate.toFixed(1)} MiB/s, ` +
      `ratio to direct ${ratio.toFixed(3)}` + (run.channel === KEPT ? `  aim ratio >= ${AIM}${ratio >= AIM ? '' : ' (missed)'}` : ''));
  }
} finally {
  await app.stop();
  await display.stop();
}
