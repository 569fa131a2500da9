'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { buildFamilies } = require('../../core/families.js');

// A scanned face with the fields that the family builder reads.
function face(ps, o = {}) {
  return {
    file: o.file || `/f/${ps}.ttf`,
    mtime: o.mtime || 100,
    ps,
    family: o.family === undefined ? 'Fam' : o.family,
    familyZh: o.familyZh || '',
    style: o.style === undefined ? 'Regular' : o.style,
    styleZh: o.styleZh || '',
    weight: o.weight || 400,
    italic: Boolean(o.italic),
    mono: Boolean(o.mono),
    variable: Boolean(o.variable),
    chars: o.chars || 100,
    langs: o.langs || ['en'],
    open: Boolean(o.open),
  };
}

function build(faces) {
  const scanned = new Map(faces.map((f) => [f.ps, f]));
  const hostFonts = faces.map((f) => ({ ps: f.ps, family: f.family || f.familyZh, style: f.style }));
  return buildFamilies(hostFonts, scanned);
}

test('a family holds every field, built from its faces in order', () => {
  const fams = build([
    face('A-Bold', { weight: 700, style: 'Bold', mtime: 200, file: '/f/a.ttc', chars: 20000, mono: true }),
    face('A-Regular', { familyZh: '字体甲', mtime: 200, file: '/f/a.ttc', langs: ['zh', 'en'], mono: true }),
    face('A-Light', { weight: 300, style: 'Light', styleZh: '细', file: '/f/a-light.ttf', mtime: 300, variable: true, open: true, langs: ['en', 'ru'] }),
  ]);
  assert.deepEqual(fams, [
    {
      id: 'Fam',
      name: '字体甲',
      en: 'Fam',
      zh: '字体甲',
      css: 'Fam',
      faces: [
        { ps: 'A-Light', style: '细', weight: 300, italic: false },
        { ps: 'A-Regular', style: 'Regular', weight: 400, italic: false },
        { ps: 'A-Bold', style: 'Bold', weight: 700, italic: false },
      ],
      n: 3,
      langs: ['en', 'zh', 'ru'],
      t: 300,
      st: 'other',
      var: true,
      mono: false,
      open: true,
      big: true,
      multi: true,
      files: ['/f/a.ttc', '/f/a-light.ttf'],
    },
  ]);
});

test('faces sort upright first, then by weight, then by style; ties keep their order', () => {
  const [fam] = build([
    face('W700', { weight: 700, style: 'Bold' }),
    face('W400i', { weight: 400, italic: true, style: 'Italic' }),
    face('W400', { weight: 400, style: 'Regular' }),
    face('W700i', { weight: 700, italic: true, style: 'Bold Italic' }),
    face('W400b', { weight: 400, style: 'Book' }),
    face('Tie1', { weight: 500, style: 'Same' }),
    face('Tie2', { weight: 500, style: 'Same' }),
  ]);
  assert.deepEqual(
    fam.faces.map((f) => f.ps),
    ['W400b', 'W400', 'Tie1', 'Tie2', 'W700', 'W400i', 'W700i'],
  );
});

test('families come in the order of their first face, keyed by family else Chinese family', () => {
  const fams = build([
    face('B-1', { family: 'Beta' }),
    face('Z-1', { family: '', familyZh: '只有中文', langs: ['zh'] }),
    face('A-1', { family: 'Alpha' }),
    face('B-2', { family: 'Beta', familyZh: '贝塔' }),
  ]);
  assert.deepEqual(
    fams.map((f) => [f.id, f.name, f.en, f.zh, f.css, f.n]),
    [
      ['Beta', '贝塔', 'Beta', '贝塔', 'Beta', 2],
      ['只有中文', '只有中文', '', '只有中文', '只有中文', 1],
      ['Alpha', 'Alpha', 'Alpha', '', 'Alpha', 1],
    ],
  );
});

test('big from 20000 characters, multi from three faces, style only with zh or tc', () => {
  const cases = [
    // [faces, big, multi, st]
    [[face('X', { chars: 19999 })], false, false, null],
    [[face('X', { chars: 20000 })], true, false, null],
    [[face('X'), face('Y', { chars: 5, weight: 500 })], false, false, null],
    [[face('X'), face('Y', { weight: 500 }), face('Z', { weight: 600 })], false, true, null],
    [[face('X', { family: 'Some Song', langs: ['tc'] })], false, false, 'song'],
    [[face('X', { family: '宋体', langs: ['en'] })], false, false, null],
  ];
  for (const [faces, big, multi, st] of cases) {
    const [fam] = build(faces);
    assert.deepEqual([fam.big, fam.multi, fam.st], [big, multi, st], faces.map((f) => f.ps).join());
  }
});

test('mono needs every face fixed-pitch; a host font unknown to the scan is left out', () => {
  const [fam] = build([face('M1', { mono: true }), face('M2', { mono: true, weight: 700 })]);
  assert.equal(fam.mono, true);
  const scanned = new Map([['K', face('K')]]);
  const fams = buildFamilies([{ ps: 'Gone', family: 'Fam', style: 'x' }, { ps: 'K', family: 'Fam', style: 'x' }], scanned);
  assert.deepEqual(
    fams[0].faces.map((f) => f.ps),
    ['K'],
  );
});
