'use strict';
// Writes small sfnt fonts and collections from tables, so that each rule of the font reader can
// be shown by a fixture of a few hundred bytes.

function u16(n) {
  return Buffer.from([(n >> 8) & 0xff, n & 0xff]);
}
function u32(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
}
function i32(n) {
  const b = Buffer.alloc(4);
  b.writeInt32BE(n);
  return b;
}
function tagBytes(tag) {
  return Buffer.from(tag, 'latin1');
}
function pad4(b) {
  return b.length % 4 ? Buffer.concat([b, Buffer.alloc(4 - (b.length % 4))]) : b;
}

function directorySize(tables) {
  return 12 + 16 * tables.length;
}

// One sfnt whose table offsets count from `base` (its position inside a collection).
// tables: [[tag, bytes, {len}?], …] in directory order; `len` overrides the recorded length.
function sfnt(tables, base = 0, version = 0x00010000) {
  const parts = [u32(version), u16(tables.length), u16(0), u16(0), u16(0)];
  let at = base + directorySize(tables);
  const bodies = [];
  for (const [tag, bytes, opts] of tables) {
    const len = opts && opts.len !== undefined ? opts.len : bytes.length;
    const off = opts && opts.off !== undefined ? opts.off : at;
    parts.push(tagBytes(tag), u32(0), u32(off), u32(len));
    bodies.push(pad4(bytes));
    at += pad4(bytes).length;
  }
  return Buffer.concat([...parts, ...bodies]);
}

// A collection of members, each given as its table list.
function collection(members) {
  const head = 12 + 4 * members.length;
  const blobs = [];
  const offsets = [];
  let at = head;
  for (const tables of members) {
    const blob = sfnt(tables, at);
    offsets.push(at);
    blobs.push(blob);
    at += blob.length;
  }
  return Buffer.concat([
    tagBytes('ttcf'),
    u32(0x00010000),
    u32(members.length),
    ...offsets.map(u32),
    ...blobs,
  ]);
}

function encodeName(platform, text) {
  if (platform === 1) return Buffer.from([...text].map((ch) => ch.charCodeAt(0) & 0xff));
  return Buffer.from(text, 'utf16le').swap16();
}

// records: [{id, text, platform = 3, encoding = 1, lang = 0x409, off?, len?}] in this order.
function nameTable(records) {
  const strings = [];
  let at = 0;
  const rows = records.map((r) => {
    const platform = r.platform === undefined ? 3 : r.platform;
    const encoding = r.encoding === undefined ? (platform === 1 ? 0 : 1) : r.encoding;
    const lang = r.lang === undefined ? (platform === 3 ? 0x409 : 0) : r.lang;
    const bytes = encodeName(platform, r.text);
    strings.push(bytes);
    const row = Buffer.concat([
      u16(platform),
      u16(encoding),
      u16(lang),
      u16(r.id),
      u16(r.len === undefined ? bytes.length : r.len),
      u16(r.off === undefined ? at : r.off),
    ]);
    at += bytes.length;
    return row;
  });
  const stringOffset = 6 + 12 * records.length;
  return Buffer.concat([u16(0), u16(records.length), u16(stringOffset), ...rows, ...strings]);
}

// segments: [{start, end, delta = 0, glyphs?}]; glyphs (one per code point) use idRangeOffset.
// The closing 0xFFFF segment is added.
function format4(segments) {
  const segs = [...segments, { start: 0xffff, end: 0xffff, delta: 1 }];
  const n = segs.length;
  const glyphArrays = [];
  let glyphAt = 0;
  const rangeOffsets = segs.map((s, i) => {
    if (!s.glyphs) return 0;
    const off = 2 * (n - i) + glyphAt;
    glyphArrays.push(...s.glyphs);
    glyphAt += 2 * s.glyphs.length;
    return off;
  });
  const body = Buffer.concat([
    ...segs.map((s) => u16(s.end)),
    u16(0),
    ...segs.map((s) => u16(s.start)),
    ...segs.map((s) => u16((s.delta || 0) & 0xffff)),
    ...rangeOffsets.map(u16),
    ...glyphArrays.map(u16),
  ]);
  const len = 14 + body.length;
  return Buffer.concat([u16(4), u16(len), u16(0), u16(2 * n), u16(0), u16(0), u16(0), body]);
}

// groups: [{start, end, glyph = 1}]
function format12(groups) {
  const body = Buffer.concat(
    groups.map((g) => Buffer.concat([u32(g.start), u32(g.end), u32(g.glyph === undefined ? 1 : g.glyph)])),
  );
  return Buffer.concat([u16(12), u16(0), u32(16 + body.length), u32(0), u32(groups.length), body]);
}

// A trimmed-table mapping: the reader never chooses it.
function format6(first, glyphs) {
  const len = 10 + 2 * glyphs.length;
  return Buffer.concat([u16(6), u16(len), u16(0), u16(first), u16(glyphs.length), ...glyphs.map(u16)]);
}

// subtables: [{platform = 3, encoding = 1, body, off?}]; `off` overrides the recorded offset.
function cmapTable(subtables) {
  let at = 4 + 8 * subtables.length;
  const records = [];
  for (const s of subtables) {
    const platform = s.platform === undefined ? 3 : s.platform;
    const encoding = s.encoding === undefined ? 1 : s.encoding;
    records.push(u16(platform), u16(encoding), u32(s.off === undefined ? at : s.off));
    at += s.body.length;
  }
  return Buffer.concat([u16(0), u16(subtables.length), ...records, ...subtables.map((s) => s.body)]);
}

// One segment per code point, each mapped to glyph 1 (format 4 holds only the BMP).
function mapCodePoints(codePoints) {
  const sorted = [...new Set(codePoints)].sort((a, b) => a - b);
  return format4(sorted.map((c) => ({ start: c, end: c, delta: 1 - c })));
}
function mapText(text) {
  return mapCodePoints([...text].map((ch) => ch.codePointAt(0)));
}

function os2({ weight = 400, fsSelection = 0, length = 96 } = {}) {
  const b = Buffer.alloc(length);
  if (length >= 6) b.writeUInt16BE(weight, 4);
  if (length >= 64) b.writeUInt16BE(fsSelection, 62);
  return b;
}

function post({ fixedPitch = 0, length = 32 } = {}) {
  const b = Buffer.alloc(length);
  b.writeUInt32BE(0x00030000, 0);
  if (length >= 16) b.writeUInt32BE(fixedPitch, 12);
  return b;
}

// axes: ['wght', …]; instances: [{nameId, coords: [numbers in axis order]}]
function fvar(axes, instances) {
  const axisSize = 20;
  const instanceSize = 4 + 4 * axes.length;
  const axisRecords = axes.map((t) =>
    Buffer.concat([tagBytes(t), i32(0), i32(0), i32(0), u16(0), u16(256)]),
  );
  const instanceRecords = instances.map((inst) =>
    Buffer.concat([u16(inst.nameId), u16(0), ...inst.coords.map((c) => i32(Math.round(c * 65536)))]),
  );
  return Buffer.concat([
    u16(1),
    u16(0),
    u16(16),
    u16(2),
    u16(axes.length),
    u16(axisSize),
    u16(instances.length),
    u16(instanceSize),
    ...axisRecords,
    ...instanceRecords,
  ]);
}

// The tables of a plain face: English names, a format 4 map of `text`, OS/2 and post.
function faceTables({
  family = 'Test Sans',
  style = 'Regular',
  ps = 'TestSans-Regular',
  text = 'AaBbGgQqRrXyz',
  weight = 400,
  fsSelection = 0,
  fixedPitch = 0,
  names = [],
} = {}) {
  const records = [
    family && { id: 1, text: family },
    style && { id: 2, text: style },
    ps && { id: 6, text: ps },
    ...names,
  ].filter(Boolean);
  return [
    ['OS/2', os2({ weight, fsSelection })],
    ['cmap', cmapTable([{ body: mapText(text) }])],
    ['name', nameTable(records)],
    ['post', post({ fixedPitch })],
  ];
}

function font(opts) {
  return sfnt(faceTables(opts));
}

// A copy of a real font under a family name of its own (its name table replaced), so
// that only the folder holding the copy has that family.
function renamedFont(b, family, ps) {
  const tables = [];
  for (let i = 0; i < b.readUInt16BE(4); i++) {
    const at = 12 + 16 * i;
    const tag = b.toString('latin1', at, at + 4);
    const off = b.readUInt32BE(at + 8);
    if (tag !== 'name') tables.push([tag, b.subarray(off, off + b.readUInt32BE(at + 12))]);
  }
  const names = [[1, family], [2, 'Regular'], [4, family], [6, ps]];
  tables.push(['name', nameTable(names.map(([id, text]) => ({ id, text })))]);
  tables.sort((x, y) => (x[0] < y[0] ? -1 : x[0] > y[0] ? 1 : 0));
  return sfnt(tables, 0, b.readUInt32BE(0));
}

module.exports = {
  sfnt,
  collection,
  nameTable,
  cmapTable,
  format4,
  format12,
  format6,
  mapCodePoints,
  mapText,
  os2,
  post,
  fvar,
  faceTables,
  font,
  renamedFont,
};
