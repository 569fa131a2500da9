'use strict';
// Damaged and hostile font bytes: the reader settles every time, quickly, with faces of the right
// shape or a rejection, and never reads outside the file.
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseFontFile } = require('../../core/fontscan.js');
const F = require('../fonts/sfnt.js');
const { mutate } = require('../fonts/mutate.js');
const { bufferReader } = require('../fonts/io.js');
const { fixtures, checkFaces } = require('../fonts/fixtures.js');

test('mutated fixtures never throw past the contract, hang or read outside the file', { timeout: 120000 }, async () => {
  for (const [name, bytes] of Object.entries(fixtures())) {
    for (let seed = 1; seed <= 300; seed++) {
      const damaged = mutate(bytes, seed);
      const r = bufferReader(damaged);
      let faces;
      try {
        faces = await parseFontFile(r.read, damaged.length);
      } catch (e) {
        assert.ok(e instanceof Error, `${name}#${seed}: ${e}`);
        continue;
      }
      checkFaces(faces, `${name}#${seed}`);
      for (const [offset, length] of r.log) {
        assert.ok(offset >= 0 && length > 0 && offset + length <= damaged.length, `${name}#${seed}: read ${offset}+${length}`);
      }
    }
  }
});

// Format 4 whose segments all cover 0..0xFFFE and all read one shared glyph array of 65535
// entries: billions of lookups if nothing bounds them.
function overlappingFormat4(n) {
  const words = [4, 0, 0, 2 * n, 0, 0, 0];
  for (let s = 0; s < n; s++) words.push(0xfffe);
  words.push(0);
  for (let s = 0; s < n; s++) words.push(0);
  for (let s = 0; s < n; s++) words.push(0);
  for (let s = 0; s < n; s++) words.push(2 * (n - s));
  for (let g = 0; g < 0xffff; g++) words.push(1);
  const b = Buffer.alloc(2 * words.length);
  words.forEach((w, i) => b.writeUInt16BE(w, 2 * i));
  return b;
}

// Each member of a collection costs a parse and a coverage bitmap: a file that names a million
// members (or one member a million times) is read as a collection of at most 1024.
test('a collection is read for at most 1024 distinct members', async () => {
  const many = F.collection(Array.from({ length: 1500 }, (_, i) => F.faceTables({ ps: 'M' + i })));
  const faces = await parseFontFile(bufferReader(many).read, many.length);
  assert.deepEqual([faces.length, faces[1023].ps], [1024, 'M1023']);

  // One member named 100000 times.
  const head = Buffer.alloc(12 + 4 * 100000);
  head.write('ttcf', 'latin1');
  head.writeUInt32BE(100000, 8);
  for (let i = 0; i < 100000; i++) head.writeUInt32BE(head.length, 12 + 4 * i);
  const file = Buffer.concat([head, F.sfnt(F.faceTables({ ps: 'Once' }), head.length)]);
  assert.deepEqual((await parseFontFile(bufferReader(file).read, file.length)).map((f) => f.ps), ['Once']);
});

// A collection that takes no room on disk (sparse, all zeros past its directories) whose members
// each claim a name and a cmap table of the `lengths` given at offsets 4 KiB apart: every member
// asks for bytes that overlap the last one's.
function claimingCollection(members, lengths) {
  const u32 = (n) => Buffer.from([n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]);
  const tablesAt = (1 << 20);
  const head = [Buffer.from('ttcf'), u32(0x00010000), u32(members)];
  for (let i = 0; i < members; i++) head.push(u32(12 + 4 * members + 44 * i));
  for (let i = 0; i < members; i++) {
    head.push(u32(0x00010000), Buffer.from([0, 2, 0, 0, 0, 0, 0, 0]));
    for (const tag of ['cmap', 'name']) head.push(Buffer.from(tag), u32(0), u32(tablesAt + 4096 * i), u32(lengths[tag]));
  }
  const bytes = Buffer.concat(head);
  const file = { size: tablesAt + 4096 * members + Math.max(lengths.cmap, lengths.name), asked: 0 };
  file.read = async (offset, length) => {
    file.asked += length;
    const out = new Uint8Array(length);
    if (offset < bytes.length) out.set(bytes.subarray(offset, offset + length));
    return out;
  };
  return file;
}

test('a collection whose members claim huge or overlapping tables costs a bounded number of bytes', async () => {
  const { TABLE_CAPS, FILE_READ_BUDGET } = require('../../core/fontscan.js');
  // Over a cap: no member's tables are read at all.
  for (const lengths of [{ cmap: TABLE_CAPS.cmap + 1, name: 1024 }, { cmap: 1024, name: TABLE_CAPS.name + 1 }]) {
    const over = claimingCollection(1024, lengths);
    assert.deepEqual(await parseFontFile(over.read, over.size), []);
    assert.ok(over.asked < 2 << 20, `asked ${over.asked}`);
  }
  // Within the caps: the members read until the file's reads reach their budget; those faces stay.
  const under = claimingCollection(1024, { cmap: TABLE_CAPS.cmap, name: TABLE_CAPS.name });
  const faces = await parseFontFile(under.read, under.size);
  assert.ok(faces.length > 0 && faces.length < 1024, `${faces.length} faces`);
  assert.ok(under.asked <= FILE_READ_BUDGET, `asked ${under.asked}`);
});

test('hostile tables that ask for huge work finish quickly', async () => {
  const groups = Array.from({ length: 20000 }, () => ({ start: 0, end: 0x10ffff }));
  for (const body of [overlappingFormat4(32000), F.format12(groups)]) {
    const bytes = F.sfnt([
      ['cmap', F.cmapTable([{ platform: 0, encoding: 4, body }])],
      ['name', F.nameTable([{ id: 1, text: 'Hostile' }])],
    ]);
    const started = Date.now();
    const r = bufferReader(bytes);
    const faces = await parseFontFile(r.read, bytes.length);
    assert.ok(Date.now() - started < 10000);
    checkFaces(faces, 'hostile');
  }
});

test('a damaged record count walks only the records that the bytes read hold', async () => {
  // A table directory of 65535 records in a file of a few hundred bytes, and a name table of
  // 65535 records in a table of 40 bytes: each walk stops at the end of its bytes, with the
  // faces the full walk gives.
  const u16 = (n) => Buffer.from([n >> 8, n & 0xff]);
  const names = F.nameTable([{ id: 1, text: 'Junk' }, { id: 6, text: 'Junk-R' }]);
  const cases = {
    directory: Buffer.concat([u16(1), u16(0), u16(0xffff), Buffer.alloc(6), Buffer.alloc(300, 0x41)]),
    name: F.sfnt([['cmap', F.cmapTable([{ body: F.mapText('Ag') }])],
      ['name', Buffer.concat([u16(0), u16(0xffff), names.subarray(4)])]]),
  };
  const walked = { set: 0, has: 0 };
  const { set } = Map.prototype;
  const { has } = Set.prototype;
  Map.prototype.set = function (...a) {
    walked.set++;
    return set.apply(this, a);
  };
  Set.prototype.has = function (...a) {
    walked.has++;
    return has.apply(this, a);
  };
  const faces = {};
  try {
    for (const [name, bytes] of Object.entries(cases)) {
      faces[name] = await parseFontFile(bufferReader(bytes).read, bytes.length).then(
        (list) => list.map((f) => f.family),
        (e) => String(e),
      );
    }
  } finally {
    Map.prototype.set = set;
    Set.prototype.has = has;
  }
  assert.deepEqual(faces, { directory: [], name: ['Junk'] });
  assert.ok(walked.set < 1000 && walked.has < 1000, JSON.stringify(walked));
});

// Name tables of thousands of records, each pointing at a long string: every one decoded would
// hold the page for minutes and its memory for gigabytes. `text` is the shared string; each
// record points at `len` bytes of it from `at(i)`.
function nameBombFont({ count, text, len, at, record }) {
  const records = [{ id: 6, text }, { id: 1, text: 'Bomb' }];
  for (let i = 1; i < count; i++) records.push({ text: '', off: at(i), len, ...record(i) });
  return F.sfnt([
    ['cmap', F.cmapTable([{ body: F.mapText('Ag') }])],
    ['name', F.nameTable(records)],
    ...(record.fvar ? [['fvar', record.fvar]] : []),
  ]);
}

test('a name table of thousands of records decodes a bounded number of characters', async () => {
  const { NAME_DECODE_BUDGET, MAX_NAME_CHARS } = require('../../core/fontscan.js');
  const letters = 'A'.repeat(20000);
  const blanks = ' '.repeat(20000);
  const styles = Array.from({ length: 2000 }, (_, i) => ({ nameId: 256 + i, coords: [400] }));
  const instancesNamed = (i) => ({ id: 256 + (i % 2000) });
  instancesNamed.fvar = F.fvar(['wght'], styles);
  const cases = {
    // Distinct name IDs from 256 up, each over its own window: none is asked for.
    'unused name IDs': { text: letters, len: 16000, at: (i) => 2 * (i % 4000), record: (i) => ({ id: 256 + i }) },
    // One string under every record of a kept ID: the first one fills the slot.
    'one kept ID again and again': { text: letters, len: 16000, at: () => 0, record: () => ({ id: 1 }) },
    // Blank strings fill no slot, so each record of them would be decoded.
    'blank style names': { text: blanks, len: 16000, at: () => 0, record: () => ({ id: 2 }) },
    'blank licence texts': { text: blanks, len: 16000, at: () => 0, record: () => ({ id: 13 }) },
    // Instance styles that each name a long string of their own.
    'instance styles': { text: letters, len: 16000, at: (i) => 2 * i, record: instancesNamed },
  };
  const { fromCharCode } = String;
  for (const [name, c] of Object.entries(cases)) {
    const bytes = nameBombFont({ count: 4000, ...c });
    let decoded = 0;
    String.fromCharCode = (...units) => {
      decoded += units.length;
      return fromCharCode(...units);
    };
    let faces;
    try {
      faces = await parseFontFile(bufferReader(bytes).read, bytes.length);
    } finally {
      String.fromCharCode = fromCharCode;
    }
    checkFaces(faces, name);
    // The names of the first records and the table tags.
    assert.ok(decoded <= NAME_DECODE_BUDGET / 2 + 100, `${name}: ${decoded} characters decoded`);
    for (const f of faces) assert.ok(f.ps.length <= 2 * MAX_NAME_CHARS && f.family.length <= MAX_NAME_CHARS, name);
  }
});
