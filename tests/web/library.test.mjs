// Library organisation without a browser: name keys, the batch-tag text and name matching, tags
// and their order, aliases and styles, the export file, merging and replacing the library.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { loadModel, fam } from './model-context.mjs';

const src = (name) => fs.readFileSync(new URL('../../web/app/' + name, import.meta.url), 'utf8');

// The model with the organisation module; the commercial-use module brings the shared name table.
function libModel(library, families = []) {
  const m = loadModel();
  m.run(src('75-commercial.js'));
  m.run(src('80-library.js'));
  m.set('__lib', library);
  m.run('lib = mergeLib(__lib)');
  m.run(`setFams(${JSON.stringify(families)})`);
  return m;
}

const json = (m, code) => JSON.parse(m.run(`JSON.stringify(${code})`));

test('name keys fold case, spaces, punctuation and traditional forms', () => {
  const m = libModel();
  const cases = [
    ['方正黑體', '方正黑体'],
    ['華康 圓體 W5', '华康圆体w5'],
    ['Source-Han_Sans·SC•Bold', 'sourcehansansscbold'],
    ['(站酷) 【快乐体】 [2016]', '站酷快乐体2016'],
    ['汉仪, 旗黑.（简）', '汉仪旗黑简'],
    ['點陣號', '点阵号'],
    ['黑粗楷宋明繁', '黑粗楷宋明繁'],
    [' \t ', ''],
  ];
  for (const [text, want] of cases) assert.equal(m.run(`norm(${JSON.stringify(text)})`), want, text);
});

test('the batch-tag text: tag lines, names under the last tag, what is ignored', () => {
  const m = libModel();
  const cases = [
    ['【手写】\n霞鹜文楷\n[手写]\n站酷小薇', [['手写', '霞鹜文楷'], ['手写', '站酷小薇']]],
    ['思源黑体\n之前的行\n【标题】\n  庞门正道  \n\n', [['标题', '庞门正道']]],
    ['【标题】\r\n庞门正道\r\n【】\r\n', [['标题', '庞门正道'], ['标题', '【】']]],
    ['[ 免费商用 ]\n【手写]\nA', [['手写', 'A']]],
    ['【 】\nA\n【x】\n【 】', [['x', '【 】']]],
    ['【只有标签】\n', []],
    ['【手写】\nA\n【\u200b\u2060\ufeff】\nB\n[\u202e\u200d]', [['手写', 'A'], ['手写', '【\u200b\u2060\ufeff】'],
      ['手写', 'B'], ['手写', '[\u202e\u200d]']]],
    ['', []],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(json(m, `parseTxt(${JSON.stringify(text)}).map((p) => [p.tag, p.name])`), want, text);
  }
});

const MATCH_FAMS = [
  fam('Heiti', { name: '方正黑体', zh: '方正黑体' }),
  fam('SourceHanSansSC', { name: '思源黑体 SC', zh: '思源黑体 SC', en: 'Source Han Sans SC' }),
  fam('SourceHanSerif', { name: '思源宋体', zh: '思源宋体' }),
  fam('Ma', { name: '马', zh: '马' }),
  fam('Zcool', { name: '站酷快乐体', en: 'ZCOOL KuaiLe', faces: [{ ps: 'ZCOOLKuaiLe-Regular', style: 'Regular',
    weight: 400, italic: false }] }),
  fam('Roboto'),
];

test('names match exactly first, then by start, then by containment', () => {
  const m = libModel({ fonts: { Roboto: { alias: '好用的无衬线' } } }, MATCH_FAMS);
  const cases = [
    ['方正黑體', 'Heiti', true],
    ['FANGZHENG', null, null],
    ['source han sans sc', 'SourceHanSansSC', true],
    ['zcoolkuaile-regular', 'Zcool', true],
    ['好用的无衬线', 'Roboto', true],
    ['roboto', 'Roboto', true],
    ['思源', 'SourceHanSansSC', false],
    ['思源宋体 Bold', 'SourceHanSerif', false],
    ['马', 'Ma', true],
    ['马克笔', null, null],
    ['方', 'Heiti', false],
    ['快乐', 'Zcool', false],
    ['kuaile', 'Zcool', false],
    ['【】', null, null],
    ['不存在的字体', null, null],
  ];
  for (const [name, id, exact] of cases) {
    const hit = json(m, `(() => { const h = matchFont(${JSON.stringify(name)}); return h && [h.f.id, h.exact]; })()`);
    assert.deepEqual(hit, id === null ? null : [id, exact], name);
  }
});

test('a check counts tags and lines and lists fuzzy and missing names', () => {
  const m = libModel({}, MATCH_FAMS);
  const res = json(m, `(() => { const r = checkPairs(parseTxt("【黑】\\n方正黑體\\n思源\\n【圆】\\n不存在\\n马\\n[黑]\\n快乐"));
    return { ...r, fuzzy: r.fuzzy.map((x) => [x.name, x.f.id]),
      matched: r.matched.map((x) => [x.tag, x.f.id]) }; })()`);
  assert.deepEqual(res, {
    tags: 2, lines: 5, exact: 2,
    fuzzy: [['思源', 'SourceHanSansSC'], ['快乐', 'Zcool']],
    missing: ['不存在'],
    matched: [['黑', 'Heiti'], ['黑', 'SourceHanSansSC'], ['圆', 'Ma'], ['黑', 'Zcool']],
  });
});

test('applying matches creates each tag once and never adds a tag twice', () => {
  const m = libModel({ tags: [{ id: 'tOld', name: '黑', c: '#e5484d' }], fonts: { Heiti: { tags: ['tOld'] } } },
    MATCH_FAMS);
  const n = m.run('applyPairs(checkPairs(parseTxt("【黑】\\n方正黑体\\n思源\\n【圆】\\n马\\n思源黑体 SC")).matched)');
  assert.equal(n, 3);
  const lib = json(m, 'lib');
  assert.deepEqual(lib.tags.map((t) => t.name), ['黑', '圆']);
  const round = lib.tags[1];
  assert.notEqual(round.id, 'tOld');
  assert.equal(round.c, '#f76b15', 'the palette colour at the index of the new tag');
  assert.deepEqual(lib.fonts.Heiti.tags, ['tOld']);
  assert.deepEqual(lib.fonts.SourceHanSansSC.tags, ['tOld', round.id]);
  assert.deepEqual(lib.fonts.Ma.tags, [round.id]);
});

test('new tags: unique ids even within one millisecond, colours cycling through the palette', () => {
  const m = libModel();
  m.run('Math.random = () => 0.5');
  const tags = json(m, 'Array.from({ length: 12 }, (_, i) => ensureTag("t" + i))');
  assert.equal(new Set(tags.map((t) => t.id)).size, 12);
  assert.match(tags[0].id, /^t[0-9a-z]+$/);
  assert.ok(tags[0].id.startsWith('t' + m.now().toString(36)));
  assert.deepEqual(tags.map((t) => t.c), json(m, '[...PALETTE, PALETTE[0], PALETTE[1]]'));
  assert.equal(m.run('ensureTag("t3").id'), tags[3].id, 'an existing name gives its tag');
});

test('dragging a tag onto another puts it at that index', () => {
  const cases = [
    [0, 2, ['2', '3', '1', '4']],
    [3, 1, ['1', '4', '2', '3']],
    [1, 1, ['1', '2', '3', '4']],
    [2, 0, ['3', '1', '2', '4']],
    [0, 3, ['2', '3', '4', '1']],
    [0, 4, ['1', '2', '3', '4']],
  ];
  for (const [from, to, want] of cases) {
    const m = libModel({ tags: ['1', '2', '3', '4'].map((id) => ({ id, name: 'n' + id, c: '#000000' })) });
    m.run(`moveTag(${from}, ${to})`);
    assert.deepEqual(json(m, 'lib.tags.map((t) => t.id)'), want, `${from} onto ${to}`);
  }
});

test('deleting a tag removes it from entries and from the tag filter', () => {
  const m = libModel({
    tags: [{ id: 'a', name: 'A', c: '#000000' }, { id: 'b', name: 'B', c: '#000000' }],
    fonts: { x: { fav: true, tags: ['a'] }, y: { tags: ['b', 'a'] }, z: 'junk' },
  });
  m.run('S.tags.add("a"); S.tags.add("b")');
  assert.equal(m.run('tagCount("a")'), 2);
  m.run('deleteTag("a")');
  assert.deepEqual(json(m, 'lib'), {
    v: 1, tags: [{ id: 'b', name: 'B', c: '#000000' }], fonts: { x: { fav: true }, y: { tags: ['b'] } },
    first: {}, settings: {},
  });
  assert.deepEqual(json(m, '[...S.tags]'), ['b']);
});

test('aliases: a new name is kept, the own name, blanks or invisible marks alone clear it', () => {
  const cases = [
    ['  好记的名字 ', { alias: '好记的名字' }],
    ['方正黑体', {}],
    ['   ', {}],
    ['', {}],
    ['\u200b\u200c\u200d', {}],
    [' \u2060\ufeff\u200e\u202b\u2067 ', {}],
    ['\u200b名\u200b', { alias: '\u200b名\u200b' }],
  ];
  for (const [text, want] of cases) {
    const m = libModel({ fonts: { Heiti: { alias: '旧名' } } }, MATCH_FAMS);
    m.run(`setAlias(byId.get("Heiti"), ${JSON.stringify(text)})`);
    assert.deepEqual(json(m, 'lib.fonts.Heiti'), want, JSON.stringify(text));
  }
});

test('a hand-picked style is set over the automatic one and dropped by picking the automatic', () => {
  const m = libModel({}, [fam('K', { st: 'kai', langs: ['zh'] })]);
  m.run('setStyle(byId.get("K"), "hand")');
  assert.equal(m.run('styleOf(byId.get("K"))'), 'hand');
  m.run('setStyle(byId.get("K"), "kai")');
  assert.deepEqual(json(m, 'lib.fonts.K'), {});
  assert.equal(m.run('styleOf(byId.get("K"))'), 'kai');
});

test('the export file holds the whole library with the UTC time of the export', () => {
  const library = { tags: [{ id: 'a', name: 'A', c: '#112233' }], fonts: { x: { fav: true } }, first: { x: 1 },
    settings: { fs: 30 }, com: { updated: 'u', at: 5, fonts: [] }, extra: [1] };
  const m = libModel(library);
  const text = m.run('exportData()');
  assert.match(text, /^\{\n "app": "栖墨",\n "type": "library",/);
  assert.deepEqual(JSON.parse(text), {
    app: '栖墨', type: 'library', exported: new Date(m.now()).toISOString(), library: { v: 1, ...library },
  });
  assert.equal(JSON.parse(text).exported, '2026-06-01T00:00:00.000Z');
});

test('only a text whose library has a tag array and a fonts object is read as an export', () => {
  const m = libModel();
  const read = (text) => json(m, `readExport(${JSON.stringify(text)})`);
  for (const bad of ['', 'not json', '[]', '{"library": null}', '{"library": {"tags": {}, "fonts": {}}}',
    '{"library": {"tags": [], "fonts": null}}', '{"library": {"tags": [], "fonts": []}}',
    '{"tags": [], "fonts": {}}']) {
    assert.equal(read(bad), null, bad);
  }
  assert.deepEqual(read('\uFEFF{"app": "x", "library": {"tags": [], "fonts": {"a": {}}}}'),
    { tags: [], fonts: { a: {} } });
  // Tags without a text id go; a colour that is not #rrggbb takes the palette colour of its place.
  assert.deepEqual(read(JSON.stringify({ library: { fonts: {}, tags: [
    { id: 'a', name: 'A', c: '#A1b2C3' }, 'junk', { name: 'no id' }, { id: 'b', name: 7, c: 'red;background:url(x)' },
  ] } })).tags, [{ id: 'a', name: 'A', c: '#A1b2C3' }, { id: 'b', name: '', c: '#f76b15' }]);
});

test('merging adds what is missing and never loses or lowers what is there', () => {
  const m = libModel({
    tags: [{ id: 'tHand', name: '手写', c: '#e5484d' }, { id: 'tKeep', name: '标题', c: '#f76b15' }],
    fonts: {
      a: { fav: true, alias: '我的名字', st: 'kai', used: 9, last: 77, tags: ['tKeep', 'gone'] },
      b: { used: 2 },
    },
    first: { a: 1 },
    settings: { fs: 30 },
    com: { updated: 'mine', at: 1, fonts: [] },
  });
  m.run('S.tags.add("tKeep")');
  const file = {
    tags: [{ id: 'tOther', name: '手写', c: '#000000' }, { id: 'tNew', name: '新的', c: '#123456' },
      { id: 'tKeep', name: '别的名字', c: '#654321' }],
    fonts: {
      a: { fav: false, alias: '文件里的名字', st: 'hei', used: 3, last: 99, tags: ['tOther', 'tNew', 'unknown'] },
      b: { fav: true, alias: '文件别名', st: 'song', used: 5, tags: ['tOther'] },
      c: { used: 'x', tags: [] },
      d: null,
    },
  };
  assert.equal(m.run(`mergeLibFile(readExport(${JSON.stringify(JSON.stringify({ library: file }))}))`), true);
  assert.deepEqual(json(m, 'lib'), {
    v: 1,
    tags: [{ id: 'tHand', name: '手写', c: '#e5484d' }, { id: 'tKeep', name: '标题', c: '#f76b15' },
      { id: 'tNew', name: '新的', c: '#123456' }],
    fonts: {
      a: { fav: true, alias: '我的名字', st: 'kai', used: 9, last: 77, tags: ['tKeep', 'tHand', 'tNew'] },
      b: { used: 5, alias: '文件别名', fav: true, st: 'song', tags: ['tHand'] },
    },
    first: { a: 1 },
    settings: { fs: 30 },
    com: { updated: 'mine', at: 1, fonts: [] },
  });
  assert.deepEqual(json(m, '[...S.tags]'), ['tKeep']);
});

test('a merge or replace that would change nothing says so and leaves the library as it was', () => {
  const library = {
    tags: [{ id: 'tA', name: '手写', c: '#e5484d' }],
    fonts: { a: { fav: true, alias: '甲', st: 'kai', used: 4, tags: ['tA'] }, b: { used: 1 } },
    com: { updated: 'mine', at: 1, fonts: [] },
  };
  const m = libModel(library);
  const before = m.run('JSON.stringify(lib)');
  const files = [
    m.run('exportData()'),
    JSON.stringify({ library: { tags: [{ id: 'tOther', name: '手写', c: '#000000' }], fonts: {
      a: { fav: false, alias: '别名', st: 'hei', used: 2, tags: ['tOther', 'nowhere'] }, b: { st: 'constructor' },
      c: {}, d: null, e: { used: -1, tags: [] } } } }),
  ];
  for (const text of files) {
    assert.equal(m.run(`mergeLibFile(readExport(${JSON.stringify(text)}))`), false, text);
    assert.equal(m.run('JSON.stringify(lib)'), before);
  }
  assert.equal(m.run(`replaceLib(readExport(${JSON.stringify(files[0])}))`), false);
  assert.equal(m.run('JSON.stringify(lib)'), before, 'the commercial-use list stays too');
  assert.equal(m.run(`replaceLib(readExport(${JSON.stringify(files[1])}))`), true);
});

test('a merged file\'s family ids and style names stay data: nothing reaches the page\'s objects', () => {
  const m = libModel({ tags: [{ id: 't1', name: 'T', c: '#e5484d' }], fonts: { a: {} } },
    [fam('a'), fam('b', { st: 'hei' }), fam('c', { st: 'song' })]);
  // Written as text: a "__proto__" key in an object literal would set the prototype instead.
  const text = '{"library": {"tags": [], "fonts": {"__proto__": {"fav": true, "alias": "被改名", "tags": ["t1"]},' +
    ' "b": {"st": "constructor"}, "c": {"st": "toString"}, "constructor": {"used": 3}}}}';
  assert.equal(m.run(`mergeLibFile(readExport(${JSON.stringify(text)}))`), true);
  const cases = [
    ['({}).fav', undefined],
    ['({}).alias', undefined],
    ['({}).tags', undefined],
    ['[...fams].filter(isFav).length', 0],
    ['fams.map(disp).join()', 'a,b,c'],
    ['styleOf(byId.get("b")) + styleOf(byId.get("c"))', 'heisong'],
    ['[lib.fonts.b, lib.fonts.c].join()', ','],
    ['lib.fonts.constructor.used', 3],
  ];
  for (const [code, want] of cases) assert.equal(m.run(code), want, code);
  m.run('addTagTo("a", "t1")');
  assert.equal(m.run('tagsOf(byId.get("b")).length'), 0, 'no shared tag list');
  assert.equal(m.run('JSON.stringify(lib.fonts.__proto__)'), '{"alias":"被改名","fav":true,"tags":["t1"]}');
});

test('replacing takes the file\'s tags and entries and keeps first-seen times and settings', () => {
  const m = libModel({
    tags: [{ id: 'a', name: 'A', c: '#000000' }, { id: 'b', name: 'B', c: '#000000' }],
    fonts: { x: { fav: true, alias: 'mine' } },
    first: { x: 1, y: 5 },
    settings: { fs: 30, sort: 'n' },
    com: { updated: 'mine', at: 1, fonts: [] },
    extra: true,
  });
  m.run('S.tags.add("a"); S.tags.add("b")');
  const file = { tags: [{ id: 'b', name: 'B2', c: '#123456' }], fonts: { y: { tags: ['b'] } }, first: { y: 9 },
    settings: { fs: 12 }, com: { updated: 'theirs' } };
  m.run(`replaceLib(readExport(${JSON.stringify(JSON.stringify({ library: file }))}))`);
  assert.deepEqual(json(m, 'lib'), {
    v: 1, tags: [{ id: 'b', name: 'B2', c: '#123456' }], fonts: { y: { tags: ['b'] } },
    first: { x: 1, y: 5 }, settings: { fs: 30, sort: 'n' },
  });
  assert.deepEqual(json(m, '[...S.tags]'), ['b']);
});
