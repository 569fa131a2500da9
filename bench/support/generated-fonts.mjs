// Small TrueType fonts that the font engine loads (FreeType, fontconfig) as well as the
// program's reader, made by the benchmark itself: each its own family, with one box glyph
// for printable ASCII, a name table and the tables FreeType needs. A few hundred bytes each,
// so that 10,000 of them stand for a designer's library without a blob in the repository.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const { sfnt, nameTable, cmapTable, format4, os2, post } = require('../../tests/fonts/sfnt.js');

const words = (...values) => {
  const b = Buffer.alloc(2 * values.length);
  values.forEach((v, i) => b.writeInt16BE(v, 2 * i));
  return b;
};

// One box from (50, 0) to (550, 700): four points on the curve, coordinates as 16-bit deltas.
const BOX = Buffer.concat([words(1, 50, 0, 550, 700, 3, 0), Buffer.from([1, 1, 1, 1]),
  words(50, 500, 0, -500), words(0, 0, 700, 0)]);

function head() {
  const b = Buffer.alloc(54);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt32BE(0x00010000, 4);
  b.writeUInt32BE(0x5f0f3cf5, 12);
  b.writeUInt16BE(3, 16); // flags
  b.writeUInt16BE(1000, 18); // units per em
  words(50, 0, 550, 700).copy(b, 36);
  b.writeUInt16BE(8, 46); // lowest readable size
  b.writeInt16BE(2, 48);
  return b; // short loca offsets, glyph data format 0
}

function hhea() {
  const b = Buffer.alloc(36);
  b.writeUInt32BE(0x00010000, 0);
  words(800, -200, 0).copy(b, 4);
  b.writeUInt16BE(600, 10);
  words(0, 50, 550, 1).copy(b, 12);
  b.writeUInt16BE(2, 34); // horizontal metrics
  return b;
}

function maxp() {
  const b = Buffer.alloc(32);
  b.writeUInt32BE(0x00010000, 0);
  b.writeUInt16BE(2, 4); // glyphs
  b.writeUInt16BE(4, 6); // points
  b.writeUInt16BE(1, 8); // contours
  b.writeUInt16BE(2, 14); // zones
  return b;
}

// The font of family `family` (its PostScript name made from it).
export function generatedFont(family) {
  const ps = family.replace(/[^A-Za-z0-9]/g, '') + '-Regular';
  const names = [[1, family], [2, 'Regular'], [4, family + ' Regular'], [6, ps]].map(([id, text]) => ({ id, text }));
  const tables = [
    ['OS/2', os2({ weight: 400 })],
    ['cmap', cmapTable([{ body: format4([{ start: 0x21, end: 0x7e, delta: 1 - 0x21 }]) }])],
    ['glyf', BOX],
    ['head', head()],
    ['hhea', hhea()],
    ['hmtx', words(600, 0, 600, 50)],
    ['loca', words(0, 0, BOX.length / 2)],
    ['maxp', maxp()],
    ['name', nameTable(names)],
    ['post', post()],
  ];
  return sfnt(tables);
}

// The family name of generated font i.
export const generatedFamily = (i) => `Lumo Bench ${String(i).padStart(5, '0')}`;

// Writes `count` generated fonts into `dir`, 500 to a folder, and returns their paths.
export function writeGeneratedFonts(dir, count) {
  const files = [];
  for (let i = 0; i < count; i++) {
    const folder = path.join(dir, `shelf ${Math.floor(i / 500)}`);
    if (i % 500 === 0) fs.mkdirSync(folder, { recursive: true });
    const file = path.join(folder, `bench-${String(i).padStart(5, '0')}.ttf`);
    fs.writeFileSync(file, generatedFont(generatedFamily(i)));
    files.push(file);
  }
  return files;
}

// Builds the fontconfig cache of `folder` in a profile (its own XDG folders) so that the font
// engine knows its fonts from the start; returns the milliseconds it took.
export function fcCache(env, folder) {
  const started = process.hrtime.bigint();
  const r = spawnSync('fc-cache', ['-f', folder], { env: { ...process.env, ...env }, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`fc-cache failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e6;
}
