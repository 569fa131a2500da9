'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { InDesign, TextFrame, InsertionPoint, Group, Rectangle, Text } = require('./models/indesign.js');
const { call } = require('./script.js');

const FONTS = [
  { postscriptName: 'MinionPro-Regular', fontFamily: 'Minion Pro', fontStyleName: 'Regular' },
  { postscriptName: 'FZKai-Z03', fontFamily: '方正楷体', fontStyleName: '常规' },
  { postscriptName: 'Inter-Bold', fontFamily: 'Inter', fontStyleName: 'Bold' },
  { postscriptName: 'Stubborn', fontFamily: 'Stubborn', fontStyleName: 'Regular', refuses: true },
];

function setup() {
  const app = new InDesign({ fonts: FONTS });
  const doc = app.openDocument();
  const minion = app.font('MinionPro-Regular');
  const a = doc.addStory([minion, minion, minion]);
  const b = doc.addStory([minion, minion]);
  return { app, doc, a, b, minion };
}

const id = (app, op, args) => call(app, 'id', op, args);
const names = (story) => story.fonts.map((f) => (typeof f === 'string' ? f : f.postscriptName));

test('targets by selection kind', () => {
  const cases = [
    ['a text frame: all its text', ({ a }) => [new TextFrame(a)], 1, { a: 3, b: 0 }],
    ['an insertion point: its whole story', ({ a }) => [new InsertionPoint(a)], 1, { a: 3, b: 0 }],
    ['a word: itself', ({ a }) => [new Text(a, 1, 2, 'Word')], 1, { a: 1, b: 0 }],
    [
      'a group of two frames and a picture',
      ({ a, b }) => [new Group([new TextFrame(a), new Rectangle(), new TextFrame(b)])],
      2,
      { a: 3, b: 2 },
    ],
    ['nothing that holds text', () => [new Rectangle(), null], 0, null],
  ];
  for (const [name, selection, count, changed] of cases) {
    const stories = setup();
    stories.app.selection = selection(stories);
    const reply = id(stories.app, 'apply', ['Inter-Bold', false, {}]);
    if (!count) {
      assert.deepStrictEqual(reply, { ok: false, error: '先选中文字框，或在文字里选中一段。' }, name);
      continue;
    }
    assert.deepStrictEqual(reply, { ok: true, data: { count, unit: '处文字' } }, name);
    const bold = (story) => names(story).filter((n) => n === 'Inter-Bold').length;
    assert.deepStrictEqual({ a: bold(stories.a), b: bold(stories.b) }, changed, name);
  }
});

test('a try-out of three fonts ends where it began, in one undo', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  assert.deepStrictEqual(id(app, 'trialStart', []), { ok: true, data: 1 });
  for (const font of ['Inter-Bold', 'FZKai-Z03', 'Inter-Bold']) {
    assert.strictEqual(id(app, 'apply', [font, true, {}]).ok, true);
    assert.strictEqual(doc.undoSteps.length, 1);
    assert.strictEqual(doc.undoSteps[0].label, '砚川：试字');
  }
  assert.strictEqual(app.env.LUMO_ID_TRIAL, 'applied');
  id(app, 'trialEnd', [false]);
  assert.deepStrictEqual(names(a), ['MinionPro-Regular', 'MinionPro-Regular', 'MinionPro-Regular']);
  assert.strictEqual(doc.undoSteps.length, 0);
  assert.strictEqual(app.env.LUMO_ID_TRIAL, '');
});

test('ending right after the start undoes nothing; keep leaves the step', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  id(app, 'apply', ['FZKai-Z03', false, {}]);
  id(app, 'trialStart', []);
  id(app, 'trialEnd', [false]);
  assert.deepStrictEqual(names(a), ['FZKai-Z03', 'FZKai-Z03', 'FZKai-Z03']);
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.label), ['砚川：应用字体']);

  id(app, 'trialStart', []);
  id(app, 'apply', ['Inter-Bold', true, {}]);
  id(app, 'trialEnd', [true]);
  assert.deepStrictEqual(names(a), ['Inter-Bold', 'Inter-Bold', 'Inter-Bold']);
});

test('a try-out step without a started try-out is a plain step that undoes nothing', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  id(app, 'apply', ['FZKai-Z03', true, {}]);
  id(app, 'apply', ['Inter-Bold', true, {}]);
  assert.strictEqual(doc.undoSteps.length, 2);
  assert.strictEqual(app.env.LUMO_ID_TRIAL, undefined);
});

test('fonts are found by PostScript name, else by the hint; refusals', () => {
  const { app, a } = setup();
  app.selection = [new TextFrame(a)];
  const hint = { family: 'FZKai', familyZh: '方正楷体', style: 'Regular', styleZh: '常规' };
  assert.deepStrictEqual(id(app, 'has', ['FZKaiRenamed', hint]), { ok: true, data: true });
  assert.strictEqual(id(app, 'apply', ['FZKaiRenamed', false, hint]).ok, true);
  assert.deepStrictEqual(names(a), ['FZKai-Z03', 'FZKai-Z03', 'FZKai-Z03']);
  assert.deepStrictEqual(id(app, 'apply', ['Nope', false, {}]), {
    ok: false,
    error: 'InDesign 里还没有这个字体（Nope）。',
  });
  assert.match(id(app, 'apply', ['Stubborn', false, {}]).error, /^字体没有应用上：Invalid value/);
});

test('without a document', () => {
  const app = new InDesign({ fonts: FONTS });
  assert.deepStrictEqual(id(app, 'trialStart', []), { ok: false, error: '没有打开的文档。' });
  assert.deepStrictEqual(id(app, 'docFonts', []), { ok: true, data: [] });
});

test('document fonts come from the text; fonts known only by name are left out', () => {
  const { app, doc, minion } = setup();
  const kai = app.font('FZKai-Z03');
  doc.addStory([kai, 'Missing Font\tRegular', minion, kai]);
  assert.deepStrictEqual(id(app, 'docFonts', []), {
    ok: true,
    data: ['MinionPro-Regular', 'FZKai-Z03'],
  });
});
