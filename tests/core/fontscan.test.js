'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { parseFontFile, LANG_TESTS, FONT_EXT } = require('../../core/fontscan.js');
const F = require('../fonts/sfnt.js');
const { bufferReader } = require('../fonts/io.js');

async function parse(bytes) {
  const r = bufferReader(bytes);
  return parseFontFile(r.read, bytes.length);
}

function hasBit(bmp, c) {
  return (bmp[c >> 3] & (1 << (c & 7))) !== 0;
}

// A face whose name table is built from `records` (and nothing else from faceTables' names).
function withNames(records) {
  return F.sfnt([
    ['cmap', F.cmapTable([{ body: F.mapText('A') }])],
    ['name', F.nameTable(records)],
  ]);
}

// A face whose cmap is `cmap`.
function withCmap(cmap) {
  return F.sfnt([
    ['cmap', cmap],
    ['name', F.nameTable([{ id: 1, text: 'Map' }, { id: 6, text: 'Map-Regular' }])],
  ]);
}

test('a plain face gives every field of its tables', async () => {
  const [face, ...rest] = await parse(
    F.font({ family: 'Plain', style: 'Bold', ps: 'Plain-Bold', weight: 700, fsSelection: 1, fixedPitch: 1 }),
  );
  assert.equal(rest.length, 0);
  const { bmp, ...fields } = face;
  assert.deepEqual(fields, {
    family: 'Plain',
    style: 'Bold',
    ps: 'Plain-Bold',
    familyZh: '',
    styleZh: '',
    license: '',
    weight: 700,
    italic: true,
    mono: true,
    variable: false,
    chars: 13,
    langs: ['en'],
  });
  assert.equal(bmp.length, 8192);
  // 'A' is U+0041: bit 1 of byte 8.
  assert.equal(bmp[8] & 0b10, 0b10);
  assert.ok(hasBit(bmp, 'z'.codePointAt(0)));
  assert.ok(!hasBit(bmp, 'c'.codePointAt(0)));
});

test('collection members come in offset-table order and a broken member is left out', async () => {
  const bytes = F.collection([
    F.faceTables({ ps: 'First-Regular' }),
    F.faceTables({ ps: 'Second-Regular' }).filter(([t]) => t !== 'name'),
    F.faceTables({ ps: 'Third-Regular' }),
    F.faceTables({ ps: 'Fourth-Regular' }).filter(([t]) => t !== 'cmap'),
  ]);
  const faces = await parse(bytes);
  assert.deepEqual(
    faces.map((f) => f.ps),
    ['First-Regular', 'Third-Regular'],
  );
});

test('web fonts are refused whatever the file is called', async () => {
  for (const tag of ['wOFF', 'wOF2']) {
    const bytes = Buffer.concat([Buffer.from(tag, 'latin1'), F.font().subarray(4)]);
    await assert.rejects(parse(bytes), { message: '网页字体格式，跳过' });
  }
});

test('a failing read of the header rejects; a failing read inside a face skips that face', async () => {
  const broken = new Error('磁盘坏了');
  await assert.rejects(
    parseFontFile(async () => {
      throw broken;
    }, 100),
    broken,
  );
  await assert.rejects(
    parseFontFile(async () => 'AAEAAA==', 100),
    { message: '文件头：读取结果不是字节' },
  );
  const bytes = F.collection([F.faceTables({ ps: 'Kept-Regular' }), F.faceTables({ ps: 'Lost-Regular' })]);
  // The name table of the second member lies at the end of the file.
  const lostName = bytes.lastIndexOf(Buffer.from('Lost', 'utf16le').swap16());
  const read = async (offset, length) => {
    if (offset <= lostName && lostName < offset + length && offset > 100) throw broken;
    return bytes.subarray(offset, offset + length);
  };
  const faces = await parseFontFile(read, bytes.length);
  assert.deepEqual(
    faces.map((f) => f.ps),
    ['Kept-Regular'],
  );
});

test('a collection declaring billions of members costs no more than its file', async () => {
  const member = F.collection([F.faceTables({ ps: 'Only-Regular' })]);
  const bytes = Buffer.from(member);
  bytes.writeUInt32BE(0xffffffff, 8);
  const r = bufferReader(bytes);
  const started = Date.now();
  const faces = await parseFontFile(r.read, bytes.length);
  assert.ok(Date.now() - started < 5000);
  for (const [offset, length] of r.log) assert.ok(offset + length <= bytes.length, `read ${offset}+${length}`);
  // Every u32 of the file read as an offset; only the real member's points at a directory.
  assert.deepEqual(
    faces.map((f) => f.ps),
    ['Only-Regular'],
  );
});

test('a face costs at most seven reads, none repeated and none past the end of the file', async () => {
  const tables = [
    ...F.faceTables({ ps: 'Var-Regular' }),
    ['fvar', F.fvar(['wght'], [{ nameId: 2, coords: [400] }])],
  ];
  const bytes = F.sfnt(tables);
  const r = bufferReader(bytes);
  await parseFontFile(r.read, bytes.length);
  assert.ok(r.log.length <= 1 + 7, `${r.log.length} reads`);
  const keys = r.log.map(([o, n]) => `${o}:${n}`);
  assert.equal(new Set(keys).size, keys.length);
  // A table whose recorded length runs past the file is read only up to the file's end.
  const cut = F.sfnt([...F.faceTables(), ['fvar', Buffer.alloc(16), { len: 1 << 30 }]]);
  const r2 = bufferReader(cut);
  await parseFontFile(r2.read, cut.length);
  for (const [offset, length] of r2.log) assert.ok(offset + length <= cut.length);
});

test('Chinese names: 0x804 beats the other Chinese languages, otherwise the first wins', async () => {
  const cases = [
    [[[0x404, '台灣名'], [0x804, '简体名']], '简体名'],
    [[[0x804, '简体名'], [0x404, '台灣名']], '简体名'],
    [[[0x404, '台灣名'], [0xc04, '香港名']], '台灣名'],
    [[[0x804, '甲'], [0x1004, '乙'], [0x804, '丙']], '丙'],
    [[[0x411, '日本語名'], [0x412, '한국어']], '日本語名'],
    [[[0x412, '한국어'], [0x1404, '澳門名']], '澳門名'],
  ];
  for (const [langs, expected] of cases) {
    const records = [
      { id: 1, text: 'Latin Family' },
      ...langs.map(([lang, text]) => ({ id: 1, lang, text })),
    ];
    const [face] = await parse(withNames(records));
    assert.equal(face.familyZh, expected, JSON.stringify(langs));
    assert.equal(face.family, 'Latin Family');
  }
});

test('a Japanese-only family name fills familyZh but never styleZh', async () => {
  const [face] = await parse(
    withNames([
      { id: 1, text: 'Mincho' },
      { id: 1, lang: 0x411, text: '明朝' },
      { id: 2, lang: 0x411, text: '標準' },
    ]),
  );
  assert.equal(face.familyZh, '明朝');
  assert.equal(face.styleZh, '');
});

test('typographic names come before the legacy ones, and Chinese styles from the Chinese slot', async () => {
  const [face] = await parse(
    withNames([
      { id: 1, text: 'Fam Light' },
      { id: 2, text: 'Regular' },
      { id: 16, text: 'Fam' },
      { id: 17, text: 'Light' },
      { id: 2, lang: 0x804, text: '常规' },
      { id: 17, lang: 0x804, text: '细体' },
      { id: 1, lang: 0x804, text: '家族' },
    ]),
  );
  assert.deepEqual([face.family, face.style, face.familyZh, face.styleZh], ['Fam', 'Light', '家族', '细体']);
});

test('Mac-only names are read as Latin-1', async () => {
  const [face] = await parse(
    withNames([
      { id: 1, platform: 1, text: 'Caf\u00e9 Mac' },
      { id: 2, platform: 1, text: 'R\u00e9gulier' },
      { id: 6, platform: 1, text: 'CafeMac-Regular' },
      // Other Mac encodings and languages are not read.
      { id: 1, platform: 1, encoding: 1, text: 'Wrong' },
    ]),
  );
  assert.deepEqual([face.family, face.style, face.ps], ['Caf\u00e9 Mac', 'R\u00e9gulier', 'CafeMac-Regular']);
});

test('name strings: decoding, trimming, absent strings and strings past the table', async () => {
  const cases = [
    // [records, expected family, expected ps]
    [[{ id: 1, text: '\u3000\ufeff Spaced\u0000 Name\u2029\t' }], 'Spaced Name', ''],
    [[{ id: 1, text: 'Emoji \u{1F600}' }], 'Emoji \u{1F600}', ''],
    [[{ id: 1, text: '  ' }, { id: 1, text: 'Second' }], 'Second', ''],
    [[{ id: 1, text: 'Cut', len: 400 }, { id: 1, platform: 0, encoding: 3, lang: 0, text: 'Unicode' }], 'Unicode', ''],
    // A PostScript name in any other language fills the empty English slot of ID 6.
    [[{ id: 1, text: 'Fam' }, { id: 6, lang: 0x407, text: 'Fam-Deutsch' }], 'Fam', 'Fam-Deutsch'],
    // Other IDs in other languages are ignored.
    [[{ id: 1, lang: 0x407, text: 'Familie' }, { id: 1, platform: 1, text: 'MacFam' }], 'MacFam', ''],
    // Name IDs that are not kept never fill a slot.
    [[{ id: 3, text: 'Unique' }, { id: 1, text: 'Fam' }], 'Fam', ''],
    // The Chinese PostScript name is the last resort, after the Mac one.
    [[{ id: 1, text: 'Fam' }, { id: 6, lang: 0x804, text: 'Fam-Zh' }], 'Fam', 'Fam-Zh'],
    [[{ id: 6, lang: 0x804, text: 'Fam-Zh' }, { id: 6, platform: 1, text: 'Fam-Mac' }], '', 'Fam-Mac'],
  ];
  for (const [records, family, ps] of cases) {
    const [face] = await parse(withNames(records));
    assert.equal(face.family, family, JSON.stringify(records));
    assert.equal(face.ps, ps, JSON.stringify(records));
  }
});

test('licence strings are appended until the text reaches 4000 characters, never cut', async () => {
  const a = 'a'.repeat(3000);
  const b = 'b'.repeat(3000);
  const c = 'c'.repeat(3000);
  const [face] = await parse(
    withNames([
      { id: 1, text: 'Fam' },
      { id: 13, text: a },
      { id: 14, lang: 0x804, text: b },
      { id: 13, text: c },
      { id: 13, platform: 1, text: 'Mac licence' },
    ]),
  );
  assert.equal(face.license.length, 6001);
  assert.equal(face.license, `${a} ${b}`);
  assert.equal(face.family, 'Fam');
});

test('cmap choice: best score first, the first of equal scores, bad offsets skipped', async () => {
  const f4 = (text) => F.mapText(text);
  const f12 = (text) => F.format12([...text].map((ch) => ({ start: ch.codePointAt(0), end: ch.codePointAt(0) })));
  const cases = [
    // [subtables, the text that the chosen one maps]
    [[{ body: f4('AB') }, { encoding: 10, body: f12('XYZ') }], 'XYZ'],
    [[{ body: f4('AB') }, { body: f4('XYZ') }], 'AB'],
    [[{ platform: 1, encoding: 0, body: f4('AB') }, { body: f4('XYZ') }], 'XYZ'],
    [[{ platform: 0, encoding: 3, body: f4('AB') }, { encoding: 0, body: f4('XYZ') }], 'AB'],
    [[{ encoding: 10, body: f4('AB') }, { platform: 0, encoding: 4, body: f12('XYZ') }], 'XYZ'],
    [[{ encoding: 1, body: f12('AB') }, { platform: 3, encoding: 2, body: f4('XYZ') }], 'AB'],
    [[{ body: f4('AB'), off: 100000 }, { encoding: 0, body: f4('XYZ') }], 'XYZ'],
  ];
  for (const [subtables, mapped] of cases) {
    const [face] = await parse(withCmap(F.cmapTable(subtables)));
    assert.equal(face.chars, mapped.length, JSON.stringify(subtables.map((s) => [s.platform, s.encoding])));
    for (const ch of mapped) assert.ok(hasBit(face.bmp, ch.codePointAt(0)));
  }
});

test('a cmap of format 6 only maps nothing, and the face is still listed', async () => {
  const [face] = await parse(withCmap(F.cmapTable([{ body: F.format6(0x41, [1, 2, 3]) }])));
  assert.equal(face.ps, 'Map-Regular');
  assert.equal(face.chars, 0);
  assert.deepEqual(face.langs, []);
  assert.ok(face.bmp.every((b) => b === 0));
});

test('format 4 visits only code points whose glyph is not 0', async () => {
  const cases = [
    // [segments, visited code points]
    [[{ start: 0x41, end: 0x45, glyphs: [0, 0, 0, 0, 0] }], []],
    [[{ start: 0x41, end: 0x45, glyphs: [0, 7, 0, 9, 0] }], [0x42, 0x44]],
    // idDelta applies to a non-zero glyph index and can wrap it to 0.
    [[{ start: 0x41, end: 0x43, delta: -7, glyphs: [7, 8, 9] }], [0x42, 0x43]],
    // With idRangeOffset 0 the glyph is c + idDelta: 0x42 + 0xFFBE wraps to 0.
    [[{ start: 0x41, end: 0x43, delta: -0x42 }], [0x41, 0x43]],
    [[{ start: 0x30, end: 0x39, delta: 100 }], [...Array(10).keys()].map((i) => 0x30 + i)],
    // Overlapping segments count each time.
    [[{ start: 0x41, end: 0x42, delta: 1 }, { start: 0x41, end: 0x41, delta: 5 }], [0x41, 0x42, 0x41]],
    // A later segment whose glyph for U+0041 wraps to 0 leaves the earlier mapping in place.
    [
      [{ start: 0x41, end: 0x41, delta: 1 }, { start: 0x30, end: 0x50, delta: -0x41 }],
      [0x41, ...[...Array(0x21).keys()].map((i) => 0x30 + i).filter((c) => c !== 0x41)],
    ],
    [[{ start: 0x41, end: 0x41, glyphs: [5] }, { start: 0x41, end: 0x41, delta: -0x41 }], [0x41]],
    [[{ start: 0x41, end: 0x41, delta: 1 }, { start: 0x41, end: 0x42, glyphs: [0, 3] }], [0x41, 0x42]],
    // A segment starting at 0xFFFF is skipped even when it is not the last.
    [[{ start: 0xffff, end: 0xffff, delta: 5 }, { start: 0x61, end: 0x61, delta: 1 }], [0x61]],
    [[{ start: 0x50, end: 0x40, delta: 1 }], []],
  ];
  for (const [segments, visited] of cases) {
    const [face] = await parse(withCmap(F.cmapTable([{ body: F.format4(segments) }])));
    assert.equal(face.chars, visited.length, JSON.stringify(segments));
    for (const c of visited) assert.ok(hasBit(face.bmp, c));
    const set = face.bmp.reduce((n, b) => n + b.toString(2).split('1').length - 1, 0);
    assert.equal(set, new Set(visited).size);
  }
});

test('a format 4 glyph position outside the table skips the rest of its segment', async () => {
  const body = F.format4([{ start: 0x41, end: 0x4a, glyphs: [1, 2, 3] }]);
  // Only three glyph entries exist; the table ends after them.
  const [face] = await parse(withCmap(F.cmapTable([{ body }])));
  assert.equal(face.chars, 3);
  assert.ok(hasBit(face.bmp, 0x43) && !hasBit(face.bmp, 0x44));
});

test('format 12 visits every code point of its groups, whatever the glyph', async () => {
  const body = F.format12([
    { start: 0x4e00, end: 0x4e09, glyph: 0 },
    { start: 0x1f600, end: 0x1f60f },
    { start: 0xfff0, end: 0x10005 },
    { start: 0x10fff0, end: 0xffffffff },
  ]);
  const [face] = await parse(withCmap(F.cmapTable([{ encoding: 10, body }])));
  assert.equal(face.chars, 10 + 16 + 22 + 16);
  for (const c of [0x4e00, 0x4e09, 0xfff0, 0xffff]) assert.ok(hasBit(face.bmp, c));
  assert.ok(!hasBit(face.bmp, 0x4e0a));
});

test('format 12 stops at the first group that runs past the table', async () => {
  const body = F.format12([{ start: 0x41, end: 0x42 }, { start: 0x61, end: 0x62 }]);
  const cut = body.subarray(0, body.length - 1);
  const [face] = await parse(withCmap(F.cmapTable([{ encoding: 10, body: cut }])));
  assert.equal(face.chars, 2);
});

test('a language is covered from 90 % of its sample characters', async () => {
  const minimums = { zh: 35, tc: 22, en: 12, ja: 18, ko: 10, ru: 17 };
  for (const [key, sample] of Object.entries(LANG_TESTS)) {
    const chars = [...sample];
    assert.equal(new Set(chars).size, chars.length);
    for (const [n, covered] of [
      [minimums[key] - 1, false],
      [minimums[key], true],
    ]) {
      const [face] = await parse(withCmap(F.cmapTable([{ body: F.mapText(chars.slice(0, n).join('')) }])));
      assert.equal(face.langs.includes(key), covered, `${key} with ${n} of ${chars.length}`);
    }
  }
  const all = Object.values(LANG_TESTS).join('');
  const [face] = await parse(withCmap(F.cmapTable([{ body: F.mapText(all) }])));
  assert.deepEqual(face.langs, ['zh', 'tc', 'en', 'ja', 'ko', 'ru']);
});

function variableFont(instances, names, axes = ['wght']) {
  return F.sfnt([
    ...F.faceTables({ family: 'My Font', style: 'Regular', ps: 'MyFont-Regular', names }),
    ['fvar', F.fvar(axes, instances)],
  ]);
}

test('named instances become faces with built PostScript names and rounded weights', async () => {
  const names = [
    { id: 25, text: 'MyFontVF' },
    { id: 256, text: 'Regular' },
    { id: 257, text: 'Semi Bold' },
    { id: 257, lang: 0x804, text: '半粗' },
    { id: 258, text: 'SemiBold' },
  ];
  const faces = await parse(
    variableFont(
      [
        { nameId: 256, coords: [400] },
        { nameId: 257, coords: [599.5] },
        { nameId: 258, coords: [600] },
      ],
      names,
    ),
  );
  assert.deepEqual(
    faces.map((f) => [f.ps, f.style, f.styleZh, f.weight, f.variable, f.family]),
    [
      ['MyFontVF-Regular', 'Regular', '', 400, true, 'My Font'],
      ['MyFontVF-SemiBold', 'Semi Bold', '半粗', 600, true, 'My Font'],
    ],
  );
});

test('instance rules: family as prefix, weight axis, missing styles', async () => {
  const cases = [
    // [instances, names, axes, expected [ps, weight] list]
    [[{ nameId: 300, coords: [700] }], [{ id: 300, text: 'Bold' }], ['wght'], [['MyFont-Bold', 700]]],
    [[{ nameId: 300, coords: [100, 700] }], [{ id: 300, text: 'Bold' }], ['wdth', 'wght'], [['MyFont-Bold', 700]]],
    [[{ nameId: 300, coords: [700] }], [{ id: 300, text: 'Wide' }], ['wdth'], [['MyFont-Wide', 400]]],
    // Of two weight axes the last counts.
    [[{ nameId: 300, coords: [300, 800] }], [{ id: 300, text: 'Two' }], ['wght', 'wght'], [['MyFont-Two', 800]]],
    [[{ nameId: 300, coords: [-5] }], [{ id: 300, text: 'Odd' }], ['wght'], [['MyFont-Odd', 400]]],
    [[{ nameId: 300, coords: [0.4] }], [{ id: 300, text: 'Zero' }], ['wght'], [['MyFont-Zero', 400]]],
    [[{ nameId: 300, coords: [250.5] }], [{ id: 300, platform: 1, text: 'Mac Style' }], ['wght'], [['MyFont-MacStyle', 251]]],
    // A prefix that cleans to nothing skips every instance: the face stays whole.
    [[{ nameId: 300, coords: [700] }], [{ id: 300, text: 'Bold' }, { id: 25, text: '—' }], ['wght'], [['MyFont-Regular', 400]]],
    // Instances without a style name are skipped; none left keeps the face.
    [[{ nameId: 301, coords: [700] }, { nameId: 302, coords: [300] }], [], ['wght'], [['MyFont-Regular', 400]]],
    // Name IDs below 256 other than the kept ones are never read, even for an instance.
    [[{ nameId: 100, coords: [700] }], [{ id: 100, text: 'Bogus' }], ['wght'], [['MyFont-Regular', 400]]],
  ];
  for (const [instances, names, axes, expected] of cases) {
    const faces = await parse(variableFont(instances, names, axes));
    assert.deepEqual(
      faces.map((f) => [f.ps, f.weight]),
      expected,
      JSON.stringify(instances),
    );
    assert.ok(faces.every((f) => f.variable));
  }
});

test('a failing read of the fvar table lists the face once', async () => {
  const bytes = variableFont([{ nameId: 300, coords: [700] }], [{ id: 300, text: 'Bold' }]);
  const fvarAt = bytes.length - F.fvar(['wght'], [{ nameId: 300, coords: [700] }]).length;
  const read = async (offset, length) => {
    if (offset === fvarAt) throw new Error('读取失败');
    return bytes.subarray(offset, offset + length);
  };
  const faces = await parseFontFile(read, bytes.length);
  assert.deepEqual(
    faces.map((f) => [f.ps, f.variable]),
    [['MyFont-Regular', true]],
  );
});

test('instance records past the end of the fvar table are not read', async () => {
  const table = F.fvar(['wght'], [{ nameId: 300, coords: [300] }, { nameId: 301, coords: [700] }]);
  const bytes = F.sfnt([
    ...F.faceTables({ names: [{ id: 300, text: 'Light' }, { id: 301, text: 'Bold' }] }),
    ['fvar', table.subarray(0, table.length - 2)],
  ]);
  const faces = await parse(bytes);
  assert.deepEqual(
    faces.map((f) => f.ps),
    ['TestSans-Light'],
  );
});

test('short OS/2 and post tables give the defaults', async () => {
  const cases = [
    // [os2 length, post length, weight, italic, mono]
    [63, 15, 400, false, false],
    [64, 16, 900, true, true],
  ];
  for (const [os2Len, postLen, weight, italic, mono] of cases) {
    const bytes = F.sfnt([
      ['OS/2', F.os2({ weight: 900, fsSelection: 0x21, length: os2Len })],
      ['cmap', F.cmapTable([{ body: F.mapText('A') }])],
      ['name', F.nameTable([{ id: 1, text: 'Short' }])],
      ['post', F.post({ fixedPitch: 1, length: postLen })],
    ]);
    const [face] = await parse(bytes);
    assert.deepEqual([face.weight, face.italic, face.mono], [weight, italic, mono], `${os2Len}/${postLen}`);
  }
});

test('a repeated table tag keeps its last directory record', async () => {
  const bytes = F.sfnt([
    ['name', F.nameTable([{ id: 1, text: 'Earlier' }])],
    ['cmap', F.cmapTable([{ body: F.mapText('A') }])],
    ['name', F.nameTable([{ id: 1, text: 'Later' }])],
  ]);
  const [face] = await parse(bytes);
  assert.equal(face.family, 'Later');
});

test('FONT_EXT accepts the four font suffixes in any case and nothing else', () => {
  const cases = [
    ['a.ttf', true],
    ['A.OTF', true],
    ['b.Ttc', true],
    ['c.otc', true],
    ['d.woff', false],
    ['e.ttf.bak', false],
    ['ttf', false],
    ['f.pfb', false],
  ];
  for (const [name, ok] of cases) assert.equal(FONT_EXT.test(name), ok, name);
});
