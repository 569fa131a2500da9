// The panel model without a browser: pinyin initials, search, filters, sorts, first-run marks,
// library merging and the debounced save.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadModel, fam } from './model-context.mjs';
import { makeFamilies } from './families.mjs';

const ids = (list) => Array.from(list, (f) => f.id);
const PALETTE_AT = (i) => ['#e5484d', '#f76b15', '#f2b84b', '#4fbf7a'][i];

test('pinyin initials of Chinese, ASCII and other characters', () => {
  const m = loadModel();
  const cases = [
    ['华文楷体', 'hwkt'],
    ['鸿蒙 华为', 'hmhw'],
    ['思源黑体', 'syht'],
    ['方正FZ 小标宋-GBK', 'fzfzxbsgbk'],
    ['霞鹜文楷', 'xwwk'],
    ['〇、。！', ''],
    ['', ''],
  ];
  for (const [text, want] of cases) assert.equal(m.run(`initials(${JSON.stringify(text)})`), want, text);
});

test('initials come from the table: characters the pinyin collator misplaces, without a collator', () => {
  const m = loadModel();
  // The runtime's collator is not used: initials stay right where it is missing.
  m.run('Intl.Collator = function () { throw new RangeError("no collator"); }');
  const cases = [
    ['龙刘罗路灵凌隆领楼六律论旅陆鲁', 'lllllllllllllll'],
    ['搭达', 'dd'],
    ['汉仪凌波体', 'hylbt'],
    ['〇㐀', ''],
  ];
  for (const [text, want] of cases) assert.equal(m.run(`initials(${JSON.stringify(text)})`), want, text);
});

test('a polyphonic character is found by the initial of any of its readings', () => {
  const m = loadModel();
  m.run(`setFams(${JSON.stringify([
    fam('Great Wall', { zh: '长城', name: '长城' }),
    fam('Chongqing', { zh: '重庆体', name: '重庆体' }),
    fam('Kai', { zh: '华文楷体', name: '华文楷体' }),
  ])})`);
  const cases = [
    ['cc', ['Great Wall']],
    ['zc', ['Great Wall']],
    ['cq', ['Chongqing']],
    ['zqt', ['Chongqing']],
    ['qt', ['Chongqing']],
    ['zz', []],
    ['hwkt', ['Kai']],
    ['hwk', ['Kai']],
    ['hwktx', []],
  ];
  for (const [q, want] of cases) {
    m.run(`S.q = ${JSON.stringify(q)}`);
    assert.deepEqual(ids(m.run('filtered("st")')), want, q);
  }
});

function searchModel() {
  const m = loadModel();
  m.set('lib', {
    v: 1, first: {}, settings: {},
    tags: [{ id: 'tA', name: '标题用', c: '#e5484d' }],
    fonts: { Roboto: { alias: '好看字', tags: ['tA'] }, 'Noto Serif': { st: 'kai' } },
  });
  m.run(`setFams(${JSON.stringify([
    fam('STKaiti', { zh: '华文楷体', name: '华文楷体', st: 'kai', langs: ['zh', 'en'] }),
    fam('Source Han Sans SC', { langs: ['zh'], st: 'hei' }),
    fam('Roboto'),
    fam('Noto Serif'),
    fam('HarmonyOS Sans', { st: 'hei', langs: ['zh'] }),
  ])})`);
  return m;
}

test('search by names, initials, known names, aliases, tags and style names', () => {
  const m = searchModel();
  const cases = [
    ['hwkt', ['STKaiti']],
    ['HWKT', ['STKaiti']],
    ['hw kt', []],
    ['华文', ['STKaiti']],
    ['stkai', ['STKaiti']],
    ['syht', ['Source Han Sans SC']],
    ['思源黑体', ['Source Han Sans SC']],
    ['好看', ['Roboto']],
    ['hkz', ['Roboto']],
    ['roboto', ['Roboto']],
    ['标题用', ['Roboto']],
    ['楷体', ['STKaiti', 'Noto Serif']],
    ['hmhw', ['HarmonyOS Sans']],
    ['华为', ['HarmonyOS Sans']],
    ['nothing-like-this', []],
  ];
  for (const [q, want] of cases) {
    m.run(`S.q = ${JSON.stringify(q)}.trim()`);
    assert.deepEqual(ids(m.run('filtered("st")')), want, q);
  }
});

// Search texts, sorted orders and earlier results are kept between searches; each change to the
// library must show in the next search, whichever way it was made.
test('searches and sorts see every change to the library', () => {
  const cases = [
    ['meta("Noto Serif").alias = "新名"', '新名', [], ['Noto Serif']],
    ['meta("Noto Serif").alias = "新名"', 'xm', [], ['Noto Serif']],
    ['delete entry("Roboto").alias; save()', '好看', ['Roboto'], []],
    ['delete entry("Roboto").alias; save()', 'hkz', ['Roboto'], []],
    ['lib.tags[0].name = "正文"; save()', '正文', [], ['Roboto']],
    ['lib.tags = []', '标题用', ['Roboto'], []],
    ['lib.fonts = idMap({})', '好看', ['Roboto'], []],
    ['lib = mergeLib({ fonts: { "HarmonyOS Sans": { alias: "好看" } } })', '好看', ['Roboto'], ['HarmonyOS Sans']],
    ['meta("Roboto").st = "song"', '宋体', [], ['Roboto']],
    ['meta("Roboto").tags = []', '标题用', ['Roboto'], []],
  ];
  for (const [change, q, before, after] of cases) {
    const m = searchModel();
    // The texts made in the background after the family list count as kept too.
    m.advance(1000);
    assert.equal(m.run('fams.every((f) => famInfo(f).py !== null)'), true, 'initials made in the background');
    m.run(`S.q = ${JSON.stringify(q)}`);
    assert.deepEqual(ids(m.run('filtered()')), before, `${q} before ${change}`);
    m.run(change);
    assert.deepEqual(ids(m.run('filtered()')), after, `${q} after ${change}`);
  }

  const m = loadModel();
  m.set('lib', { v: 1, tags: [], first: {}, settings: {}, fonts: {} });
  m.run(`setFams(${JSON.stringify([fam('b', { t: 2 }), fam('c', { t: 1 })])})`);
  const order = (sort, view = 'all') => {
    m.run(`S.sort = "${sort}"; S.view = "${view}"`);
    return ids(m.run('filtered()')).join(' ');
  };
  assert.equal(order('n'), 'b c');
  m.run('meta("c").alias = "a"');
  assert.equal(order('n'), 'c b');
  assert.equal(order('u'), 'b c');
  m.run('meta("c").used = 2; meta("b").used = 1');
  assert.equal(order('u'), 'c b');
  assert.equal(order('t', 'recent'), 'c b');
  m.run('lib = mergeLib({ fonts: { b: { used: 3 } } })');
  assert.equal(order('t', 'recent'), 'b');
});

// Each search after the first starts from an earlier result where it can; a fresh model that has
// never searched must give the same list at every step, including after backspaces and changes
// of view and filters in between.
test('typing, deleting and changing filters give the results of a fresh search', () => {
  const families = makeFamilies(400);
  const steps = ['g', 'ge', 'gen', 'gen ', 'gen s', 'gen', 'ge', 'f', 'fz', 'fzh', 'fzht', 'fzh', 'hy', 'hyk',
    '方', '方正', '方正黑', '方正', 'S.langs.add("zh")', '方正黑', 'hyk', 'S.view = "fav"', 'hy', 'S.view = "all"',
    'S.langs.clear()', 'hyk', '0', '00', '001', '0012', '001', '01', '', '3'];
  const typing = loadModel();
  typing.set('lib', { v: 1, tags: [], first: {}, settings: {}, fonts: { 'Gen Sans 00012': { fav: true } } });
  typing.run(`setFams(${JSON.stringify(families)})`);
  const state = [];
  for (const step of steps) {
    const code = /^S\./.test(step) ? step : `S.q = ${JSON.stringify(step)}`;
    typing.run(code);
    state.push(code);
    const fresh = loadModel();
    fresh.set('lib', { v: 1, tags: [], first: {}, settings: {}, fonts: { 'Gen Sans 00012': { fav: true } } });
    fresh.run(`setFams(${JSON.stringify(families)})`);
    for (const c of state) fresh.run(c);
    const want = ids(fresh.run('filtered()'));
    assert.deepEqual(ids(typing.run('filtered()')), want, step);
    assert.deepEqual(ids(typing.run('filtered("st")')), want, step);
  }
});

function filterModel() {
  const m = loadModel();
  m.set('lib', {
    v: 1, first: {}, settings: {},
    tags: [{ id: 'tA', name: 'A', c: '#000000' }, { id: 'tB', name: 'B', c: '#111111' }],
    fonts: {
      a: { fav: true, tags: ['tA', 'tB'], used: 2 },
      b: { tags: ['tA'] },
      c: { fav: false, tags: ['tB'], used: 1 },
      e: { st: 'song' },
    },
  });
  m.run(`setFams(${JSON.stringify([
    fam('a', { st: 'hei', langs: ['zh', 'en'], var: true, faces: [{ ps: 'A-R', weight: 400 }] }),
    fam('b', { st: 'hei', langs: ['zh'], var: true, mono: true }),
    fam('c', { st: 'kai', langs: ['zh', 'ja'], faces: [{ ps: 'C-R', weight: 400 }, { ps: 'C-B', weight: 700 }] }),
    fam('d', { st: null, langs: ['en'], mono: true }),
    fam('e', { st: 'hei', langs: ['zh', 'en'] }),
  ])})`);
  return m;
}

test('filters apply in order and combine', () => {
  const cases = [
    ['', 'a b c d e'],
    ['S.styles.add("hei")', 'a b'],
    ['S.styles.add("song")', 'e'],
    ['S.feats.add("var")', 'a b'],
    ['S.feats.add("var"); S.feats.add("mono")', 'b'],
    ['S.view = "fav"', 'a'],
    ['S.view = "recent"', 'a c'],
    ['S.view = "untag"', 'd e'],
    ['S.view = "doc"', ''],
    ['S.view = "doc"; S.docFonts = new Set(["C-B"])', 'c'],
    ['S.langs.add("zh"); S.langs.add("en")', 'a e'],
    ['S.tags.add("tA"); S.tags.add("tB")', 'a'],
    ['S.tags.add("tA"); S.tags.add("tB"); S.logic = "or"', 'a b c'],
    ['S.cover = true; S.coverSet = new Set(["b", "d"])', 'b d'],
    ['S.cover = false; S.coverSet = new Set(["b", "d"])', 'a b c d e'],
    ['S.cover = true; S.coverSet = null', 'a b c d e'],
    ['S.styles.add("hei"); S.langs.add("en"); S.q = "a"', 'a'],
  ];
  for (const [setup, want] of cases) {
    const m = filterModel();
    m.run(setup);
    // Sort "s" keeps the host order here except for c, which has two faces; use "t" ties instead.
    assert.deepEqual(ids(m.run('S.view === "recent" ? filtered() : filtered("x")')).join(' '), want, setup);
  }
});

test('group counts leave out their own group and stay unsorted', () => {
  const m = filterModel();
  m.run('S.styles.add("hei"); S.feats.add("mono"); S.sort = "s"');
  assert.deepEqual(ids(m.run('filtered()')), ['b']);
  assert.deepEqual(ids(m.run('filtered("st")')), ['b', 'd']);
  assert.deepEqual(ids(m.run('filtered("ft")')), ['a', 'b']);
  assert.equal(m.run('actCount()'), 2);
});

test('sorts keep the host order among ties and never add library entries', () => {
  const m = loadModel();
  m.set('lib', {
    v: 1, tags: [], first: {}, settings: {},
    fonts: { p: { used: 3, last: 100 }, q: { used: 3, last: 200 }, r: { used: 1, last: 900 }, w: { alias: '阿' } },
  });
  m.run(`setFams(${JSON.stringify([
    fam('w', { t: 5, n: 1, name: '左' }), fam('p', { t: 9, n: 4, name: '波' }), fam('x', { t: 5, n: 4, name: '西' }),
    fam('q', { t: 1, n: 2, name: '丘' }), fam('r', { t: 9, n: 1, name: '日' }), fam('y', { t: 5, n: 1, name: '一' }),
  ])})`);
  const before = m.run('JSON.stringify(lib.fonts)');
  const cases = [
    ['t', 'all', 'p r w x y q'],
    ['n', 'all', 'w p q r x y'],
    ['u', 'all', 'q p r w x y'],
    ['s', 'all', 'p x q w r y'],
    ['t', 'recent', 'q p r'],
  ];
  for (const [sort, view, want] of cases) {
    m.run(`S.sort = "${sort}"; S.view = "${view}"`);
    assert.equal(ids(m.run('filtered()')).join(' '), want, sort + ' ' + view);
  }
  assert.equal(m.run('JSON.stringify(lib.fonts)'), before);
});

test('the first run marks nothing as new; later families are new for seven days', () => {
  const m = loadModel();
  m.run(`setFams(${JSON.stringify([fam('a'), fam('b')])})`);
  assert.deepEqual(m.run('JSON.stringify(lib.first)'), '{"a":1,"b":1}');
  assert.equal(m.run('fams.some(isNew)'), false);
  m.advance(1000);
  m.run(`setFams(${JSON.stringify([fam('a'), fam('c')])})`);
  assert.equal(m.run('lib.first.c'), m.now());
  assert.equal(m.run('lib.first.b'), 1, 'entries of gone families stay');
  assert.deepEqual(ids(m.run('fams.filter(isNew)')), ['c']);
  m.advance(7 * 86400000 - 1001);
  assert.deepEqual(ids(m.run('fams.filter(isNew)')), ['c']);
  m.advance(2000);
  assert.deepEqual(ids(m.run('fams.filter(isNew)')), []);
  // A library whose first-seen map lost every key starts over as a first run.
  m.run('lib.first = {}');
  m.run(`setFams(${JSON.stringify([fam('a'), fam('d')])})`);
  assert.equal(m.run('lib.first.d'), 1);
});

test('a library from the host is merged over the defaults', () => {
  const m = loadModel();
  const cases = [
    [null, { v: 1, tags: [], fonts: {}, first: {}, settings: {} }],
    [[1, 2], { v: 1, tags: [], fonts: {}, first: {}, settings: {} }],
    [{ settings: null, first: null, tags: {}, fonts: [], v: '1' }, { v: 1, tags: [], fonts: {}, first: {}, settings: {} }],
    [{ tags: [{ id: 't1', name: 'x', c: '#000000' }], other: { keep: true }, com: { at: 5 } },
      { v: 1, tags: [{ id: 't1', name: 'x', c: '#000000' }], fonts: {}, first: {}, settings: {}, other: { keep: true },
        com: { updated: '', at: 5, fonts: [] } }],
    [{ v: 2, settings: { fs: 30 }, first: { a: 1 } }, { v: 2, tags: [], fonts: {}, first: { a: 1 }, settings: { fs: 30 } }],
  ];
  for (const [input, want] of cases) {
    assert.deepEqual(JSON.parse(m.run(`JSON.stringify(mergeLib(${JSON.stringify(input)}))`)), want, JSON.stringify(input));
  }
});

test('family ids from a file are entries, never properties of the page\'s objects', () => {
  const m = loadModel();
  // Written as text: a "__proto__" key in an object literal would set the prototype instead.
  const file = '{"fonts": {"__proto__": {"fav": true, "alias": "被改名", "tags": ["t1"]}, "constructor": {"alias": "构造"}},' +
    ' "first": {"constructor": 5, "toString": 7}, "__proto__": {"polluted": true}}';
  m.set('lib', m.run(`mergeLib(JSON.parse(${JSON.stringify(file)}))`));
  m.run(`setFams(${JSON.stringify([fam('__proto__'), fam('constructor'), fam('toString'), fam('hasOwnProperty'),
    fam('plain')])})`);
  const cases = [
    ['({}).fav', undefined],
    ['({}).alias', undefined],
    ['({}).polluted', undefined],
    ['lib.polluted', undefined],
    ['isFav(byId.get("__proto__"))', true],
    ['isFav(byId.get("plain"))', false],
    ['disp(byId.get("plain"))', 'plain'],
    ['disp(byId.get("__proto__"))', '被改名'],
    ['disp(byId.get("constructor"))', '构造'],
    ['lib.first.constructor', 5],
    ['lib.first.toString', 7],
    ['lib.first.plain', m.now()],
    ['lib.first.hasOwnProperty', m.now()],
    ['tagsOf(byId.get("plain")).length', 0],
  ];
  for (const [code, want] of cases) assert.equal(m.run(code), want, code);
  m.run('meta("plain").tags = ["x"]');
  assert.equal(m.run('tagsOf(byId.get("toString")).length'), 0, 'no shared tag list');
  assert.deepEqual(Object.keys(JSON.parse(m.run('JSON.stringify(lib.fonts)'))), ['__proto__', 'constructor', 'plain']);

  // A library without such an entry: writing one creates it like any other.
  m.set('lib', m.run('mergeLib({ fonts: { plain: {} } })'));
  m.run('meta("__proto__").fav = true; meta("valueOf").tags = ["t1"]');
  assert.equal(m.run('({}).fav'), undefined);
  assert.equal(m.run('({}).tags'), undefined);
  assert.equal(m.run('isFav(byId.get("__proto__")) && !isFav(byId.get("plain"))'), true);
  assert.equal(m.run('JSON.stringify(lib.fonts)'), '{"plain":{},"__proto__":{"fav":true},"valueOf":{"tags":["t1"]}}');
});

test('a hand-picked style must be one of the ten style keys; anything else counts as no choice', () => {
  const m = loadModel();
  m.set('lib', m.run(`mergeLib(${JSON.stringify({ fonts: {
    a: { st: 'constructor' }, b: { st: 'toString' }, c: { st: '__proto__' }, d: { st: 'kai' }, e: { st: 7 },
  } })})`));
  m.run(`setFams(${JSON.stringify([fam('a', { st: 'hei' }), fam('b'), fam('c'), fam('d', { st: 'hei' }),
    fam('e', { st: 'hasOwnProperty' })])})`);
  assert.deepEqual(['a', 'b', 'c', 'd', 'e'].map((id) => m.run(`styleOf(byId.get("${id}"))`)),
    ['hei', null, null, 'kai', null]);
  for (const [q, want] of [['黑体', ['a']], ['楷体', ['d']], ['function', []], ['native', []], ['zz', []]]) {
    m.run(`S.q = ${JSON.stringify(q)}`);
    assert.deepEqual(ids(m.run('filtered("st")')), want, q);
  }
});

test('tag colours other than #rrggbb read as the palette colour of the tag\'s place, at start and from events', () => {
  const m = loadModel();
  const tags = [{ id: 'a', name: 'A', c: '#A1b2C3' }, { id: 'b', name: 'B', c: 'red;background-image:url(http://x.test/a)' },
    'junk', { id: 'c', name: 3, c: '#12345' }, { id: 'd', name: 'D', c: null }, { name: 'no id', c: '#000000' }];
  const want = [{ id: 'a', name: 'A', c: '#A1b2C3' }, { id: 'b', name: 'B', c: PALETTE_AT(1) },
    { id: 'c', name: '', c: PALETTE_AT(2) }, { id: 'd', name: 'D', c: PALETTE_AT(3) }];
  assert.deepEqual(JSON.parse(m.run(`JSON.stringify(mergeLib(${JSON.stringify({ tags })}).tags)`)), want);
  m.run(`onLibrary(${JSON.stringify({ tags })})`);
  assert.deepEqual(JSON.parse(m.run('JSON.stringify(lib.tags)')), want);
});

test('entries that are not objects read as empty and meta replaces them', () => {
  const m = loadModel();
  m.set('lib', { v: 1, tags: [], first: {}, settings: {}, fonts: { a: 'junk', b: null } });
  m.run(`setFams(${JSON.stringify([fam('a', { name: '甲' }), fam('b')])})`);
  assert.equal(m.run('disp(byId.get("a"))'), '甲');
  assert.equal(m.run('isFav(byId.get("a")) || usedOf(byId.get("b"))'), 0);
  m.run('meta("a").fav = true');
  assert.equal(m.run('JSON.stringify(lib.fonts.a)'), '{"fav":true}');
});

test('the representative face', () => {
  const m = loadModel();
  const cases = [
    [[{ ps: 'I', italic: true, weight: 400 }, { ps: 'B', weight: 700 }, { ps: 'R', weight: 400 }], 'R'],
    [[{ ps: 'I', italic: true, weight: 400 }, { ps: 'B', weight: 700 }], 'B'],
    [[{ ps: 'I', italic: true, weight: 400 }], 'I'],
    [[], ''],
  ];
  for (const [faces, want] of cases) assert.equal(m.run(`repPs(${JSON.stringify({ faces })})`), want);
});

test('saving waits 400 ms after the last change and sends one copy', async () => {
  const m = loadModel();
  m.run('meta("a").fav = true; save()');
  m.advance(300);
  m.run('meta("b").alias = "乙"; save()');
  m.advance(399);
  assert.equal(m.calls.length, 0);
  m.advance(1);
  assert.equal(m.calls.length, 1);
  assert.equal(m.calls[0].method, 'saveLibrary');
  assert.deepEqual(m.calls[0].payload.fonts, { a: { fav: true }, b: { alias: '乙' } });
  m.run('Host.call = () => Promise.reject(new Error("磁盘满了"))');
  m.run('save()');
  m.advance(400);
  await new Promise((r) => setImmediate(r));
  assert.deepEqual(m.toasts, ['资料库保存失败：磁盘满了']);
});

test('a library event during a pending save is dropped; later ones replace all but the settings', () => {
  const m = loadModel();
  m.set('lib', { v: 1, first: {}, settings: { fs: 30 }, fonts: {},
    tags: [{ id: 'tA', name: 'A', c: '#000000' }, { id: 'tB', name: 'B', c: '#000000' }] });
  m.run('S.tags.add("tA"); S.tags.add("tB")');
  m.run('meta("x").fav = true; save()');
  m.advance(100);
  m.run('onLibrary({ v: 1, tags: [], fonts: { other: { fav: true } }, settings: { fs: 12 } })');
  assert.equal(m.run('JSON.stringify(lib.fonts)'), '{"x":{"fav":true}}');
  assert.equal(m.renders(), 0);
  m.advance(300);
  assert.deepEqual(m.calls.at(-1).payload.fonts, { x: { fav: true } });
  m.run('onLibrary("not an object")');
  assert.equal(m.renders(), 0);
  m.run('onLibrary({ tags: [{ id: "tB", name: "B", c: "#000000" }], fonts: { other: { fav: true } }, first: null, settings: { fs: 12 } })');
  assert.equal(m.run('JSON.stringify(lib.fonts)'), '{"other":{"fav":true}}');
  assert.equal(m.run('lib.settings.fs'), 30);
  assert.equal(m.run('JSON.stringify(lib.first)'), '{}');
  assert.equal(m.run('[...S.tags].join()'), 'tB');
  assert.equal(m.renders(), 1);
});

test('junk tag ids from an early build are dropped', () => {
  const m = loadModel();
  // Ids written as numbers are no tag ids at all: reading the file drops them.
  m.run(`lib = mergeLib(${JSON.stringify({
    v: 1, first: {}, settings: {}, tags: [{ id: '3', name: 'kept', c: '#000000' }, { id: 't1', name: 'x', c: '#000000' }],
    fonts: { a: { tags: [1, '2', 't1', 5] }, b: { tags: ['4', 4] }, c: { tags: ['3', 3, '1x'] }, d: { fav: true } },
  })})`);
  assert.equal(m.run('dropJunkTags()'), true);
  assert.deepEqual(JSON.parse(m.run('JSON.stringify(lib.fonts)')),
    { a: { tags: ['t1'] }, b: {}, c: { tags: ['3', '1x'] }, d: { fav: true } });
  assert.equal(m.run('dropJunkTags()'), false);
});

// A file may name one tag hundreds of thousands of times in an entry: the repeats are dropped
// when the entry is rebuilt, a later tag of an id already taken with them, and tags are found
// by a map, not by walking the tag list for every id an entry names.
test('repeated tag ids are dropped and tags are looked up without walking the list', () => {
  const m = loadModel();
  const tags = Array.from({ length: 2000 }, (_, i) => ({ id: 't' + i, name: 'n' + i, c: '#e5484d' }));
  tags.push({ id: 't5', name: 'second t5', c: '#000000' });
  const refs = Array.from({ length: 30000 }, (_, i) => 't' + (1999 - (i % 2000)));
  m.run(`lib = mergeLib(${JSON.stringify({ v: 1, tags, fonts: { Roboto: { tags: [...refs, 'gone', 't3'] } } })})`);
  assert.equal(m.run('lib.fonts.Roboto.tags.length'), 2001);
  assert.deepEqual(JSON.parse(m.run('JSON.stringify(lib.fonts.Roboto.tags.slice(0, 2).concat(lib.fonts.Roboto.tags.slice(-1)))')),
    ['t1999', 't1998', 'gone']);
  assert.equal(m.run('lib.tags.length'), 2000);
  assert.equal(m.run('tagById("t5").name'), 'n5');
  // Every read of a tag's id is counted: a search over the entry's 2001 ids looks at each tag once.
  m.run(`globalThis.idReads = 0;
    lib.tags = lib.tags.map((t) => ({ get id() { idReads++; return t.id; }, name: t.name, c: t.c }));`);
  m.set('fams', [fam('Roboto'), fam('Inter')]);
  m.run('S.q = "n1234"');
  assert.deepEqual(ids(m.run('filtered("st")')), ['Roboto']);
  assert.ok(m.run('idReads') <= 2000, `${m.run('idReads')} reads of tag ids`);
  m.run('lib.tags.push({ id: "tNew", name: "newest", c: "#000000" }); meta("Inter").tags = ["tNew"]');
  m.run('S.q = "newest"');
  assert.deepEqual(ids(m.run('filtered("st")')), ['Inter'], 'a tag added to the list is found');
});
