'use strict';
// Font-file reader: lists the faces of one sfnt file or collection from its name, cmap, OS/2,
// post and fvar tables, reading only through the caller's block read.

const WEB_FONT_ERROR = '网页字体格式，跳过';
const MISSING_TABLES_ERROR = '缺少 name 或 cmap 表';

const LANG_TESTS = {
  zh: '的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可也你',
  tc: '這說對個們從會時來點過還與關問題機開體發經義團麼',
  en: 'AaBbGgQqRrXyz',
  ja: 'あいうえおかきくけこアイウエオカキクケコ',
  ko: '가나다라마바사아자차카',
  ru: 'АБВГДЖЗИЙКЛабвгджз',
};

const FONT_EXT = /\.(?:ttf|otf|ttc|otc)$/i;

const ZH_LANGS = [0x804, 0x404, 0xc04, 0x1004, 0x1404];
const KEPT_NAME_IDS = new Set([1, 2, 4, 6, 13, 14, 16, 17, 25]);
const LICENSE_SOFT_CAP = 4000;
// Name records looked at in one name table; real tables hold at most a few hundred.
const MAX_NAME_RECORDS = 1 << 14;
// Characters kept of one family, style or PostScript name; real ones stay under a hundred.
const MAX_NAME_CHARS = 512;
// String bytes decoded per name table; a real one needs a few KiB.
const NAME_DECODE_BUDGET = 256 << 10;
const BMP_BYTES = 8192;
// Work allowed in one cmap walk, counted in glyph lookups and in bitmap fills of 1024 code points.
// A real cmap needs at most about 70000; hostile overlapping segments or groups could otherwise
// ask for billions.
const WALK_BUDGET = 1 << 22;
// Members of one collection that are read. Real collections hold a few dozen; each member costs a
// parse and a coverage bitmap, so a file claiming millions could hold the scan for hours.
const MAX_MEMBERS = 1024;
// The largest table of each kind that is read; a face whose table claims more is left out. A
// name table's 16-bit offsets keep what it can use under 1 MiB; real cmap tables stay under
// 1 MiB and real fvar tables under a few KiB. A file that claims more (a sparse file takes no
// room) would hold the scan and its memory.
const TABLE_CAPS = { name: 1 << 20, cmap: 16 << 20, fvar: 1 << 20 };
// Bytes that the reads of one file may ask for in all, shared tables counted each time: real
// collections ask for a few MiB. The faces read before a file runs out are kept.
const FILE_READ_BUDGET = 32 << 20;

// Big-endian fields; bytes past the end of what a read returned count as 0.
function u8(b, o) {
  return o >= 0 && o < b.length ? b[o] : 0;
}
function u16(b, o) {
  if (o >= 0 && o + 1 < b.length) return (b[o] << 8) | b[o + 1];
  return (u8(b, o) << 8) | u8(b, o + 1);
}
function i16(b, o) {
  const v = u16(b, o);
  return v >= 0x8000 ? v - 0x10000 : v;
}
function u32(b, o) {
  return u16(b, o) * 0x10000 + u16(b, o + 2);
}
function i32(b, o) {
  return u16(b, o) * 0x10000 + u16(b, o + 2) - (u8(b, o) >= 0x80 ? 0x100000000 : 0);
}
function tag(b, o) {
  return String.fromCharCode(u8(b, o), u8(b, o + 1), u8(b, o + 2), u8(b, o + 3));
}

// Reads `length` bytes at `offset` for `what` (a table or header), never asking for more than
// the file of `size` can hold, nor more than `cap`.
async function readAt(read, size, offset, length, what, cap = Infinity) {
  const room = Number.isFinite(size) ? Math.max(0, size - offset) : length;
  const want = Math.min(length, room);
  if (want <= 0) return new Uint8Array(0);
  if (want > cap) throw new Error(`${what}太大（${want} 字节）`);
  const bytes = await read(offset, want);
  // Checked by its tag, not instanceof, so that bytes made in another realm pass too.
  if (Object.prototype.toString.call(bytes) !== '[object Uint8Array]') {
    throw new Error(`${what}：读取结果不是字节`);
  }
  return bytes;
}

// JavaScript's trim removes exactly the white space set of the name table rules.
function utf16be(b, start, len) {
  let s = '';
  for (let o = start; o + 1 < start + len; o += 2) {
    const unit = (b[o] << 8) | b[o + 1];
    if (unit !== 0) s += String.fromCharCode(unit);
  }
  return s.trim();
}
function latin1(b, start, len) {
  let s = '';
  for (let o = start; o < start + len; o++) if (b[o] !== 0) s += String.fromCharCode(b[o]);
  return s.trim();
}

// Digest of a name table: four slots (en, zh, cjk, mac) per name ID of `ids` and the licence
// text. Only a record that can still change the digest is decoded, a name is cut at
// MAX_NAME_CHARS and the table's decoding stops at NAME_DECODE_BUDGET bytes, so that a hostile
// table (tens of thousands of records pointing at long strings) costs no more than a real one.
function parseName(b, ids) {
  const slots = { en: new Map(), zh: new Map(), cjk: new Map(), mac: new Map() };
  let license = '';
  let budget = NAME_DECODE_BUDGET;
  const decode = (text, start, len) => {
    budget -= len;
    return budget < 0 ? '' : text(b, start, len);
  };
  const count = Math.min(u16(b, 2), MAX_NAME_RECORDS);
  const stringOffset = u16(b, 4);
  // A record wholly past the table is all zeros, name ID 0, which is not kept.
  for (let i = 0; i < count && 6 + 12 * i < b.length; i++) {
    const r = 6 + 12 * i;
    const platform = u16(b, r);
    const encoding = u16(b, r + 2);
    const lang = u16(b, r + 4);
    const id = u16(b, r + 6);
    if (!ids.has(id)) continue;
    const start = stringOffset + u16(b, r + 10);
    const len = u16(b, r + 8);
    if (start + len > b.length) continue;
    if (platform === 3 || platform === 0) {
      if (id === 13 || id === 14) {
        if (license.length >= LICENSE_SOFT_CAP) continue;
        const text = decode(utf16be, start, len);
        if (text) license += ' ' + text;
        continue;
      }
      let slot = null;
      if (platform === 0 || lang === 0x409) slot = slots.en;
      else if (ZH_LANGS.includes(lang)) slot = slots.zh;
      else if (lang === 0x411 || lang === 0x412) slot = slots.cjk;
      else if (id === 6) slot = slots.en;
      // The first name of a slot stays, except that Simplified Chinese wins the zh slot.
      if (!slot || (slot.has(id) && !(slot === slots.zh && lang === 0x804))) continue;
      const text = decode(utf16be, start, Math.min(len, 2 * MAX_NAME_CHARS));
      if (text) slot.set(id, text);
    } else if (platform === 1 && encoding === 0 && lang === 0 && id !== 13 && id !== 14) {
      if (slots.mac.has(id)) continue;
      const text = decode(latin1, start, Math.min(len, MAX_NAME_CHARS));
      if (text) slots.mac.set(id, text);
    }
  }
  return { slots, license: license.trim() };
}

function firstOf(...values) {
  return values.find((v) => v) || '';
}
function englishName(names, id) {
  return firstOf(names.slots.en.get(id), names.slots.mac.get(id));
}
function chineseName(names, id) {
  return names.slots.zh.get(id) || '';
}
function faceNames(names) {
  const { en, zh, cjk, mac } = names.slots;
  return {
    family: firstOf(en.get(16), en.get(1), mac.get(16), mac.get(1)),
    style: firstOf(en.get(17), en.get(2), mac.get(17), mac.get(2)),
    ps: firstOf(en.get(6), mac.get(6), zh.get(6)),
    familyZh: firstOf(zh.get(16), zh.get(1), cjk.get(16), cjk.get(1)),
    styleZh: firstOf(zh.get(17), zh.get(2)),
    license: names.license,
  };
}

function spend(budget, units) {
  budget.left -= units;
  if (budget.left < 0) throw new Error('cmap 表：段或组相互重叠过多');
}

// Sets the bits of code points a..b (inclusive, both below 0x10000).
function setRange(bmp, a, b, budget) {
  spend(budget, 1 + ((b - a) >> 10));
  while (a <= b && a & 7) {
    bmp[a >> 3] |= 1 << (a & 7);
    a++;
  }
  while (a + 7 <= b) {
    const from = a >> 3;
    const to = (b + 1) >> 3;
    bmp.fill(0xff, from, to);
    a = to << 3;
  }
  for (; a <= b; a++) bmp[a >> 3] |= 1 << (a & 7);
}

function scoreSubtable(format, platform, encoding) {
  if (format === 12) return platform === 0 || (platform === 3 && encoding === 10) ? 3 : 1;
  if (format === 4) return platform === 0 || (platform === 3 && encoding <= 1) ? 2 : 1;
  return 0;
}

function walkFormat12(b, at, bmp, budget) {
  let chars = 0;
  const groups = u32(b, at + 12);
  for (let g = 0; g < groups; g++) {
    const o = at + 16 + 12 * g;
    if (o + 12 > b.length) break;
    const start = u32(b, o);
    const end = Math.min(u32(b, o + 4), 0x10ffff);
    if (start > end) continue;
    chars += end - start + 1;
    if (start < 0x10000) setRange(bmp, start, Math.min(end, 0xffff), budget);
  }
  return chars;
}

function walkFormat4(b, at, bmp, budget) {
  let chars = 0;
  const segX2 = u16(b, at + 6);
  const endAt = at + 14;
  const startAt = endAt + segX2 + 2;
  const deltaAt = startAt + segX2;
  const rangeAt = deltaAt + segX2;
  for (let s = 0; s < segX2 >> 1; s++) {
    const start = u16(b, startAt + 2 * s);
    if (start === 0xffff) continue;
    const end = u16(b, endAt + 2 * s);
    if (start > end) continue;
    const delta = i16(b, deltaAt + 2 * s);
    const rangeOffset = u16(b, rangeAt + 2 * s);
    if (rangeOffset === 0) {
      // Every code point maps to a glyph except the one that delta wraps to glyph 0. That one
      // is only left unmarked, never cleared: an earlier segment may map it.
      const zeroAt = -delta & 0xffff;
      chars += end - start + 1;
      if (zeroAt < start || zeroAt > end) {
        setRange(bmp, start, end, budget);
        continue;
      }
      chars--;
      if (zeroAt > start) setRange(bmp, start, zeroAt - 1, budget);
      if (zeroAt < end) setRange(bmp, zeroAt + 1, end, budget);
      continue;
    }
    const base = rangeAt + 2 * s + rangeOffset;
    for (let c = start; c <= end; c++) {
      const pos = base + 2 * (c - start);
      if (pos + 2 > b.length) break;
      spend(budget, 1);
      const index = (b[pos] << 8) | b[pos + 1];
      if (index !== 0 && ((index + delta) & 0xffff) !== 0) {
        chars++;
        bmp[c >> 3] |= 1 << (c & 7);
      }
    }
  }
  return chars;
}

// Chooses one Unicode subtable of the cmap table `b` and marks its code points in `bmp`.
// Returns the number of code points visited.
function walkCmap(b, bmp) {
  let best = null;
  let bestScore = 0;
  const count = u16(b, 2);
  for (let i = 0; i < count; i++) {
    const r = 4 + 8 * i;
    const at = u32(b, r + 4);
    if (at >= b.length) continue;
    const format = u16(b, at);
    const score = scoreSubtable(format, u16(b, r), u16(b, r + 2));
    if (score > bestScore) {
      best = { at, format };
      bestScore = score;
    }
  }
  if (!best) return 0;
  const budget = { left: WALK_BUDGET };
  const walk = best.format === 12 ? walkFormat12 : walkFormat4;
  return walk(b, best.at, bmp, budget);
}

function coveredLangs(bmp) {
  const langs = [];
  for (const [key, sample] of Object.entries(LANG_TESTS)) {
    let hits = 0;
    for (const ch of sample) {
      const c = ch.charCodeAt(0);
      if (bmp[c >> 3] & (1 << (c & 7))) hits++;
    }
    if (hits * 10 >= sample.length * 9) langs.push(key);
  }
  return langs;
}

function cleanName(text) {
  return text.replace(/[^A-Za-z0-9]/g, '');
}

// Named instances of an fvar table: the name ID of each one's style and its weight.
function fvarInstances(b) {
  const axesAt = u16(b, 4);
  const axisCount = u16(b, 8);
  const axisSize = u16(b, 10);
  const instanceCount = u16(b, 12);
  const instanceSize = u16(b, 14);
  let weightAxis = -1;
  for (let i = 0; i < axisCount; i++) {
    if (tag(b, axesAt + i * axisSize) === 'wght') weightAxis = i;
  }
  const list = [];
  const first = axesAt + axisCount * axisSize;
  for (let i = 0; i < instanceCount; i++) {
    const r = first + i * instanceSize;
    if (r + instanceSize > b.length) break;
    let weight = 400;
    if (weightAxis >= 0) {
      const w = Math.floor(i32(b, r + 4 + 4 * weightAxis) / 65536 + 0.5);
      if (w > 0) weight = w;
    }
    list.push({ nameId: u16(b, r), weight });
  }
  return list;
}

// The named instances with a style name, each with the PostScript name that the design
// programs use.
function namedInstances(instances, names, family) {
  const prefix = cleanName(englishName(names, 25) || family);
  const seen = new Set();
  const list = [];
  for (const { nameId, weight } of instances) {
    const style = englishName(names, nameId);
    if (!style || !prefix) continue;
    const ps = `${prefix}-${cleanName(style)}`;
    if (seen.has(ps)) continue;
    seen.add(ps);
    list.push({ ps, style, styleZh: chineseName(names, nameId), weight });
  }
  return list;
}

// Table directory of the face at `off`: tag → {off, len}; a repeated tag keeps its last record.
async function tables(read, size, off, knownHead) {
  const head = knownHead || (await readAt(read, size, off, 12, '表目录头'));
  const count = u16(head, 4);
  const dir = await readAt(read, size, off + 12, 16 * count, '表目录');
  const map = new Map();
  // A record wholly past the bytes read is all zeros, a tag no lookup asks for: a damaged
  // count costs no walk beyond the file.
  for (let i = 0; i < count && 16 * i < dir.length; i++) {
    const r = 16 * i;
    map.set(tag(dir, r), { off: u32(dir, r + 8), len: u32(dir, r + 12) });
  }
  return map;
}

async function parseFace(read, size, off, knownHead) {
  const dir = await tables(read, size, off, knownHead);
  const name = dir.get('name');
  const cmap = dir.get('cmap');
  if (!name || !cmap) throw new Error(MISSING_TABLES_ERROR);
  const os2 = dir.get('OS/2');
  const post = dir.get('post');
  const fvar = dir.get('fvar');
  // The reads of one face are independent, so they travel together.
  const [nameBytes, cmapBytes, os2Bytes, postBytes, fvarBytes] = await Promise.all([
    readAt(read, size, name.off, name.len, 'name 表', TABLE_CAPS.name),
    readAt(read, size, cmap.off, cmap.len, 'cmap 表', TABLE_CAPS.cmap),
    os2 && os2.len >= 64 ? readAt(read, size, os2.off, 64, 'OS/2 表') : null,
    post && post.len >= 16 ? readAt(read, size, post.off, 16, 'post 表') : null,
    fvar ? readAt(read, size, fvar.off, fvar.len, 'fvar 表', TABLE_CAPS.fvar).catch(() => null) : null,
  ]);
  let instances = [];
  try {
    if (fvar && fvarBytes) instances = fvarInstances(fvarBytes);
  } catch {
    instances = [];
  }
  // Only the names read below are decoded: the kept IDs and the instances' own style IDs
  // (256 and up; an instance pointing below reads no name).
  const ids = new Set(KEPT_NAME_IDS);
  for (const inst of instances) if (inst.nameId >= 256) ids.add(inst.nameId);
  const names = parseName(nameBytes, ids);
  const bmp = new Uint8Array(BMP_BYTES);
  const chars = walkCmap(cmapBytes, bmp);
  const face = {
    ...faceNames(names),
    weight: os2Bytes ? u16(os2Bytes, 4) : 400,
    italic: os2Bytes ? (u16(os2Bytes, 62) & 1) === 1 : false,
    mono: postBytes ? u32(postBytes, 12) !== 0 : false,
    variable: Boolean(fvar),
    chars,
    langs: coveredLangs(bmp),
    bmp,
  };
  const named = namedInstances(instances, names, face.family);
  if (!named.length) return [face];
  return named.map((inst) => ({
    ...face,
    ps: inst.ps,
    style: inst.style,
    styleZh: inst.styleZh,
    weight: inst.weight,
  }));
}

// Offsets of the table directories of the file's faces, and the file's first 12 bytes.
async function faceOffsets(read, size) {
  const head = await readAt(read, size, 0, 12, '文件头');
  const kind = tag(head, 0);
  if (kind === 'wOFF' || kind === 'wOF2') throw new Error(WEB_FONT_ERROR);
  if (kind !== 'ttcf') return { head, offsets: [0] };
  // A declared member count is only trusted as far as the file's bytes reach, up to
  // MAX_MEMBERS; a member named twice is read once.
  const declared = Math.min(u32(head, 8), MAX_MEMBERS);
  const bytes = await readAt(read, size, 12, 4 * declared, '字体集偏移表');
  const offsets = new Set();
  for (let i = 0; i + 4 <= bytes.length && i < 4 * declared; i += 4) offsets.add(u32(bytes, i));
  return { head, offsets: [...offsets] };
}

// `read` that refuses once the file's reads have asked for FILE_READ_BUDGET bytes.
function budgeted(read) {
  let left = FILE_READ_BUDGET;
  return (offset, length) => {
    left -= length;
    if (left < 0) throw new Error('读取的字节超过一个字体文件的上限');
    return read(offset, length);
  };
}

// The faces of one font file in file order; a face that fails is left out.
async function parseFontFile(fileRead, size) {
  const read = budgeted(fileRead);
  const { head, offsets } = await faceOffsets(read, size);
  const faces = [];
  for (const off of offsets) {
    try {
      // A single face's directory header is the file header: no need to read it again.
      faces.push(...(await parseFace(read, size, off, off === 0 ? head : null)));
    } catch {
      // A broken member does not spoil the rest of a collection.
    }
  }
  return faces;
}

module.exports = { parseFontFile, LANG_TESTS, FONT_EXT, TABLE_CAPS, FILE_READ_BUDGET, NAME_DECODE_BUDGET, MAX_NAME_CHARS };
