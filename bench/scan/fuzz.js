#!/usr/bin/env node
'use strict';
// Long fuzz run of the font reader: damaged copies of the test fixtures and of real fonts.
// Every case must settle within its time limit, keep the parsed faces' shape and read only
// inside the file. Usage: node bench/scan/fuzz.js [cases per input, default 5000] [first seed]
const fs = require('node:fs');
const { parseFontFile } = require('../../core/fontscan.js');
const { mutate } = require('../../tests/fonts/mutate.js');
const { bufferReader } = require('../../tests/fonts/io.js');
const { fixtures, checkFaces } = require('../../tests/fonts/fixtures.js');
const { sfnt } = require('../../tests/fonts/sfnt.js');

const cases = Number(process.argv[2] || 5000);
const firstSeed = Number(process.argv[3] || 1);
const LIMIT_MS = 2000;
const REAL = [
  '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
  '/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf',
];

// The tables of a real font that the reader reads, in a file of their own, so that the damage
// lands in them rather than in glyph data.
function readTables(bytes) {
  const list = [];
  for (let i = 0; i < bytes.readUInt16BE(4); i++) {
    const r = 12 + 16 * i;
    const tag = bytes.toString('latin1', r, r + 4);
    const off = bytes.readUInt32BE(r + 8);
    const len = bytes.readUInt32BE(r + 12);
    if (['name', 'cmap', 'OS/2', 'post', 'fvar'].includes(tag)) list.push([tag, bytes.subarray(off, off + len)]);
  }
  return sfnt(list);
}

async function main() {
  const inputs = { ...fixtures() };
  for (const f of REAL) if (fs.existsSync(f)) inputs[f] = readTables(fs.readFileSync(f));
  let slowest = 0;
  let failures = 0;
  for (const [name, bytes] of Object.entries(inputs)) {
    for (let seed = firstSeed; seed < firstSeed + cases; seed++) {
      const damaged = mutate(bytes, seed);
      const r = bufferReader(damaged);
      const started = Date.now();
      try {
        checkFaces(await parseFontFile(r.read, damaged.length), name);
        for (const [offset, length] of r.log) {
          if (offset < 0 || length <= 0 || offset + length > damaged.length) {
            throw new Error(`read ${offset}+${length} of ${damaged.length}`);
          }
        }
      } catch (e) {
        if (!(e instanceof Error) || e.code === 'ERR_ASSERTION' || /^read /.test(e.message)) {
          failures++;
          console.log(`FAIL ${name} seed ${seed}: ${e && e.message}`);
        }
      }
      const ms = Date.now() - started;
      slowest = Math.max(slowest, ms);
      if (ms > LIMIT_MS) {
        failures++;
        console.log(`SLOW ${name} seed ${seed}: ${ms} ms`);
      }
    }
    console.log(`${name}: ${cases} cases`);
  }
  console.log(`slowest case ${slowest} ms, ${failures} failures`);
  process.exit(failures ? 1 : 0);
}

main();
