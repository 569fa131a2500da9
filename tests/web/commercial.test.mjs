// Commercial-use marks without a browser: name keys, weight words, the index, the marks and the
// daily fetch of the list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fam } from './model-context.mjs';
import { loadOnline } from './online-context.mjs';

const HOUR = 3600000;
const DAY = 24 * HOUR;

const LIST = [
  ['华康黑体', 'DFHeiStd-W5', '厂商免费'],
  ['Wide Sans', '', 'OFL'],
  ['Example Sans', '', 'Apache'],
  ['字', 'Zi-PS', '单字授权'],
  ['Dup Sans', '', '先到'],
  ['dup-sans', '', '后到'],
  ['', 'Only PS', ''],
];
// Entries that match none of the families below, to reach a list's minimum length.
const pad = (n) => Array.from({ length: n }, (_, i) => ['Pad Face ' + String.fromCharCode(97 + (i % 26)) + i, '', '']);

const FAMS = [
  fam('DFHei', { zh: '華康黑體' }),
  fam('DFHei Std'),
  fam('WideF', { en: 'Ｗｉｄｅ　Ｓａｎｓ' }),
  fam('Example Sans Medium'),
  fam('Example'),
  fam('字'),
  fam('Zi PS'),
  fam('Dup Sans'),
  fam('Only PS'),
  fam('Wide Sans', { zh: '华康黑体' }),
  fam('Plain'),
];

// A value of the page's context as plain data of this one.
const data = (m, expr) => JSON.parse(m.run(`JSON.stringify(${expr})`));
const marks = (m) => Object.fromEntries(m.run('fams').map((f) => [f.id, f.com ? f.com.lic : null]));

function withList(com, answers) {
  const m = loadOnline(answers);
  m.run(`lib = mergeLib(${JSON.stringify({ v: 1, tags: [], fonts: {}, first: { x: 1 }, settings: {}, com })})`);
  m.run(`setFams(${JSON.stringify(FAMS)})`);
  return m;
}

test('name keys fold width, case, spaces, punctuation and traditional characters', () => {
  const m = loadOnline();
  const cases = [
    ['華康黑體', '华康黑体'],
    ['Ｅｘａｍｐｌｅ　Ｓａｎｓ', 'examplesans'],
    ['Source Han Sans (SC)', 'sourcehansanssc'],
    ['思源黑体（粗）', '思源黑体粗'],
    ["O'Neil Sans’s_Pro-1.0, x", 'oneilsansspro10x'],
    ['【方正】小·标•宋[GBK]', '方正小标宋gbk'],
    ['漢儀書宋', '汉仪书宋'],
    [null, ''],
    [12, '12'],
  ];
  for (const [text, want] of cases) assert.equal(m.run(`comNorm(${JSON.stringify(text)})`), want, String(text));
});

test('trailing weight words go, the longest first, until none is left', () => {
  const m = loadOnline();
  const cases = [
    ['examplesansmedium', 'examplesans'],
    ['fontboldpro', 'font'],
    ['fontsemibold', 'font'],
    ['fontextralight', 'font'],
    ['dfheistdw5', 'dfhei'],
    ['font700', 'font'],
    ['font1500', 'font1'],
    ['思源黑体粗体', '思源黑体'],
    ['fontw', 'fontw'],
    ['boldfont', 'boldfont'],
    ['bold', ''],
  ];
  for (const [key, want] of cases) assert.equal(m.run(`comStrip(${JSON.stringify(key)})`), want, key);
});

test('families are marked by exact keys only, in the order name, English, Chinese', () => {
  const m = withList({ updated: '2026-05', at: Date.UTC(2026, 4, 31), fonts: LIST });
  assert.deepEqual(marks(m), {
    DFHei: '厂商免费', // 華康黑體 against 华康黑体
    'DFHei Std': '厂商免费', // the PostScript name without its weight words
    WideF: 'OFL', // full-width English name
    'Example Sans Medium': 'Apache',
    Example: null, // no partial matches
    字: null, // one-character keys are not kept
    'Zi PS': '单字授权', // yet the entry's PostScript name matches
    'Dup Sans': '先到', // the first entry wins a key
    'Only PS': '',
    'Wide Sans': '厂商免费', // the name (华康黑体) is tried before the English name
    Plain: null,
  });
  assert.equal(m.run('byId.get("Example Sans Medium").com.name'), 'Example Sans');
  // No list: no marks, also where there were some.
  m.run('lib.com = undefined; markCom()');
  assert.ok(Object.values(marks(m)).every((v) => v === null));
});

test('a list of fifty entries replaces the kept list and the marks, less the entries that are not arrays', async () => {
  const fonts = [...LIST.slice(1), 'not an entry', null, [7, 'NoText-PS'], ['Long Face', null, 0, 'extra'],
    ['Short Face'], ...pad(39)];
  assert.equal(fonts.length, 50);
  const m = withList({ updated: 'old', at: Date.UTC(2026, 4, 1), fonts: LIST },
    { online: { text: JSON.stringify({ v: 1, updated: '2026年6月', fonts }) } });
  const renders = m.renders();
  await m.run('loadCom()');
  assert.deepEqual(m.of('online').map((c) => c.payload), [{ action: 'comlist' }]);
  const com = m.run('lib.com');
  assert.equal(com.updated, '2026年6月');
  assert.equal(com.at, m.now());
  assert.equal(com.fonts.length, 50 - 3);
  const cut = data(m, 'lib.com.fonts').slice(LIST.length - 1, LIST.length + 1);
  assert.deepEqual(cut, [['Long Face', '', ''], ['Short Face']]);
  assert.equal(marks(m).DFHei, null, 'the entry left the list');
  assert.equal(marks(m).WideF, 'OFL');
  assert.ok(m.renders() > renders);
  m.advance(400);
  const saved = m.of('saveLibrary').at(-1);
  assert.equal(saved.payload.com.updated, '2026年6月');
});

test('a failed or unusable list leaves the kept list and the marks as they were', async () => {
  const list = (over) => ({ text: JSON.stringify({ v: 1, updated: 'x', fonts: pad(60), ...over }) });
  const cases = [
    ['49 entries', list({ fonts: pad(49) })],
    ['version 2', list({ v: 2 })],
    ['version as text', list({ v: '1' })],
    ['fonts not a list', list({ fonts: { a: ['Pad', '', ''] } })],
    ['no text', { text: null }],
    ['not JSON', { text: '<html>502 Bad Gateway</html>' }],
    ['a JSON array', { text: '[1,2,3]' }],
    ['no reply', null],
    ['the call fails', new Error('网络断了')],
  ];
  for (const [what, answer] of cases) {
    const kept = { updated: 'old', at: Date.UTC(2026, 4, 1), fonts: LIST };
    const m = withList(kept, { online: answer });
    const before = marks(m);
    await m.run('loadCom()');
    await m.settle();
    assert.equal(m.of('online').length, 1, what);
    assert.deepEqual(data(m, 'lib.com'), kept, what);
    assert.deepEqual(marks(m), before, what);
    assert.deepEqual(m.toasts, [], what);
  }
});

test('the list is fetched when the kept copy is a day old, and tried at most once an hour', async () => {
  const cases = [
    [23 * HOUR, 0],
    [25 * HOUR, 1],
    [-2 * DAY, 1], // fetched "in the future": the clock was set back
  ];
  for (const [age, want] of cases) {
    const m = loadOnline({ online: { text: null } });
    const com = { updated: '', at: m.now() - age, fonts: LIST };
    m.set('lib', { v: 1, tags: [], fonts: {}, first: {}, settings: {}, com });
    await m.run('loadCom()');
    assert.equal(m.of('online').length, want, `kept ${age / HOUR} hours`);
  }
  const m = loadOnline({ online: new Error('offline') });
  await m.run('loadCom()');
  m.advance(59 * 60000);
  await m.run('loadCom()');
  assert.equal(m.of('online').length, 1);
  m.advance(61 * 60000);
  await m.run('loadCom()');
  assert.equal(m.of('online').length, 2);
});

test('a list kept by an early build is cut to three elements and fetched again at this start', async () => {
  const early = [
    { updated: 'early', at: 0, source: 'web', fonts: LIST.map((e) => [...e, 'note']) },
    { updated: 'early', at: Date.UTC(2026, 4, 31), source: 'web', fonts: LIST },
    { updated: 'early', at: Date.UTC(2026, 4, 31), fonts: [[...LIST[0], 'note', 'more'], ...LIST.slice(1)] },
  ];
  for (const com of early) {
    const m = withList(com, { online: new Error('offline') });
    assert.equal(marks(m).DFHei, '厂商免费');
    assert.deepEqual(data(m, 'lib.com'), { updated: 'early', at: 0, fonts: LIST });
    await m.run('loadCom()');
    assert.equal(m.of('online').length, 1);
    // The rewritten copy is what the library keeps, so a later start fetches it again.
    m.advance(400);
    assert.deepEqual(m.of('saveLibrary').at(-1).payload.com, { updated: 'early', at: 0, fonts: LIST });
  }
});

test('a library event brings its own list and the marks follow it', () => {
  const m = withList({ updated: '', at: 1, fonts: LIST });
  m.advance(400);
  m.run(`onLibrary(${JSON.stringify({ v: 1, tags: [], fonts: {}, first: { x: 1 }, com: { updated: '', at: 1,
    fonts: [['Plain', '', '新授权']] } })})`);
  assert.equal(marks(m).Plain, '新授权');
  assert.equal(marks(m).DFHei, null);
});
