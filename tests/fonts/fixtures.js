'use strict';
// Well-formed fixtures to damage, and the shape every parsed face must keep.
const assert = require('node:assert/strict');
const F = require('./sfnt.js');

function fixtures() {
  const variable = F.sfnt([
    ...F.faceTables({ names: [{ id: 25, text: 'VF' }, { id: 300, text: 'Light' }, { id: 301, text: 'Bold' }] }),
    ['fvar', F.fvar(['wdth', 'wght'], [{ nameId: 300, coords: [100, 300] }, { nameId: 301, coords: [100, 700] }])],
  ]);
  const wide = F.sfnt([
    ['cmap', F.cmapTable([
      { body: F.format4([{ start: 0x41, end: 0x5a, glyphs: Array.from({ length: 26 }, (_, i) => i) }, { start: 0x4e00, end: 0x4eff, delta: 3 }]) },
      { encoding: 10, body: F.format12([{ start: 0x20, end: 0x7e }, { start: 0x20000, end: 0x2a6df }]) },
    ])],
    ['name', F.nameTable([
      { id: 1, text: 'Wide' },
      { id: 1, lang: 0x804, text: '宽' },
      { id: 13, text: 'SIL Open Font License' },
      { id: 1, platform: 1, text: 'Wide Mac' },
    ])],
    ['OS/2', F.os2({ weight: 500 })],
    ['post', F.post({ fixedPitch: 1 })],
  ]);
  return {
    plain: F.font(),
    collection: F.collection([F.faceTables({ ps: 'One' }), F.faceTables({ ps: 'Two' })]),
    variable,
    wide,
  };
}

const TEXT = ['family', 'style', 'ps', 'familyZh', 'styleZh', 'license'];
const FLAGS = ['italic', 'mono', 'variable'];

function checkFaces(faces, label) {
  assert.ok(Array.isArray(faces), label);
  for (const f of faces) {
    for (const k of TEXT) assert.equal(typeof f[k], 'string', `${label}: ${k}`);
    for (const k of FLAGS) assert.equal(typeof f[k], 'boolean', `${label}: ${k}`);
    assert.ok(Number.isInteger(f.weight) && f.weight >= 0, `${label}: weight ${f.weight}`);
    assert.ok(Number.isInteger(f.chars) && f.chars >= 0, `${label}: chars ${f.chars}`);
    assert.ok(Array.isArray(f.langs), label);
    assert.ok(f.bmp instanceof Uint8Array && f.bmp.length === 8192, label);
  }
}

module.exports = { fixtures, checkFaces };
