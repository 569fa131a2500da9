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
  const { app, doc, a, b } = setup();
  const kai = app.font('FZKai-Z03');
  doc.edit('Typing', () => {
    a.fonts[0] = kai;
  });
  app.selection = [new TextFrame(a), new TextFrame(b)];
  assert.deepStrictEqual(id(app, 'trialStart', []), { ok: true, data: 2 });
  for (const font of ['Inter-Bold', 'FZKai-Z03', 'Inter-Bold']) {
    assert.strictEqual(id(app, 'apply', [font, true, {}]).ok, true);
    assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['Typing', '砚川：试字']);
  }
  assert.strictEqual(app.env.LUMO_ID_TRIAL, `${doc.id}|2|0`);
  assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: true });
  assert.deepStrictEqual(names(a), ['FZKai-Z03', 'MinionPro-Regular', 'MinionPro-Regular']);
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['Typing']);
  assert.strictEqual(app.env.LUMO_ID_TRIAL, '');
});

test('a try-out step that fails after undoing the one before leaves the user\'s work alone', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  id(app, 'apply', ['FZKai-Z03', false, {}]);
  id(app, 'trialStart', []);
  id(app, 'apply', ['Inter-Bold', true, {}]);
  assert.match(id(app, 'apply', ['Stubborn', true, {}]).error, /^字体没有应用上：/);
  assert.deepStrictEqual(names(a), Array(3).fill('FZKai-Z03'));
  // Neither the next step nor the revert may undo the user's apply.
  assert.strictEqual(id(app, 'apply', ['MinionPro-Regular', true, {}]).ok, true);
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['砚川：应用字体', '砚川：试字']);
  id(app, 'trialStart', []);
  id(app, 'apply', ['Inter-Bold', true, {}]);
  id(app, 'apply', ['Stubborn', true, {}]);
  id(app, 'trialEnd', [false]);
  assert.deepStrictEqual(names(a), Array(3).fill('MinionPro-Regular'));
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['砚川：应用字体', '砚川：试字']);
});

test('a change of the user\'s own during a try-out is never undone by a step or the revert', () => {
  const kai = 'FZKai-Z03';
  const cases = [
    ['types', (doc, b, app) => doc.edit('Typing', () => (b.fonts[1] = app.font(kai))), {
      a: Array(3).fill('Inter-Bold'),
      b: [kai, kai],
      steps: ['Paste', '砚川：试字', 'Typing'],
      back: false,
    }],
    ['undoes the try-out step', (doc) => doc.undo(), {
      a: Array(3).fill('MinionPro-Regular'),
      b: [kai, 'MinionPro-Regular'],
      steps: ['Paste'],
      back: true,
    }],
  ];
  for (const [what, userAction, expected] of cases) {
    for (const stepAfter of [false, true]) {
      const name = `the user ${what}, then ${stepAfter ? 'a step and ' : ''}Esc`;
      const { app, doc, a, b } = setup();
      doc.edit('Paste', () => (b.fonts[0] = app.font(kai)));
      app.selection = [new TextFrame(a)];
      id(app, 'trialStart', []);
      id(app, 'apply', ['Inter-Bold', true, {}]);
      userAction(doc, b, app);
      if (stepAfter) assert.strictEqual(id(app, 'apply', [kai, true, {}]).ok, true, name);
      const back = id(app, 'trialEnd', [false]).data;
      assert.deepStrictEqual({ a: names(a), b: names(b), steps: doc.undoSteps.map((s) => s.name), back }, expected, name);
      assert.strictEqual(app.env.LUMO_ID_TRIAL, '', name);
    }
  }
});

test('a try-out belongs to its document: in another one a step starts afresh and a revert undoes nothing there', () => {
  for (const [stepHere, stepThere] of [[true, false], [true, true], [false, true]]) {
    const name = `step here: ${stepHere}, there: ${stepThere}`;
    const { app, doc, a } = setup();
    // Another document whose last undo step is a font kept from a try-out, at the same
    // place in its undo history as the step of this try-out will be in the first.
    const other = app.openDocument();
    const c = other.addStory([app.font('MinionPro-Regular')]);
    app.selection = [new TextFrame(c)];
    id(app, 'trialStart', []);
    id(app, 'apply', ['FZKai-Z03', true, {}]);
    id(app, 'trialEnd', [true]);
    app.active = doc;
    app.selection = [new TextFrame(a)];
    id(app, 'trialStart', []);
    if (stepHere) id(app, 'apply', ['Inter-Bold', true, {}]);
    app.active = other;
    if (stepThere) {
      assert.strictEqual(id(app, 'apply', ['Inter-Bold', true, {}]).ok, true, name);
      assert.deepStrictEqual(other.undoSteps.map((s) => s.name), ['砚川：试字', '砚川：试字'], name);
    }
    // A step left in the first document stays there: the end cannot say all is back.
    assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: !stepHere }, name);
    assert.deepStrictEqual(names(c), ['FZKai-Z03'], name);
    assert.deepStrictEqual(other.undoSteps.map((s) => s.name), ['砚川：试字'], name);
    assert.deepStrictEqual(names(a), Array(3).fill(stepHere ? 'Inter-Bold' : 'MinionPro-Regular'), name);
  }
});

test('a font kept with Enter is never taken back by the next try-out', () => {
  const K = 'Inter-Bold';
  // The steps of the next try-out and the user's undos and redos in between.
  const cases = [
    [],
    [K],
    [K, 'FZKai-Z03'],
    ['FZKai-Z03', K],
    ['FZKai-Z03', 'undo'],
    ['FZKai-Z03', 'undo', 'MinionPro-Regular'],
    // The step of the same font after undoing the one before makes no undo step: the
    // user's redo brings the tried font back, and Esc takes it off again.
    ['FZKai-Z03', K, 'redo'],
  ];
  for (const unchangedScriptRecordsStep of [false, true]) {
    for (const actions of cases) {
      const name = `a step for an unchanged text: ${unchangedScriptRecordsStep}; ${actions.join(', ')}`;
      const app = new InDesign({ fonts: FONTS, unchangedScriptRecordsStep });
      const doc = app.openDocument();
      const a = doc.addStory(Array(3).fill(app.font('MinionPro-Regular')));
      app.selection = [new TextFrame(a)];
      id(app, 'trialStart', []);
      id(app, 'apply', [K, true, {}]);
      id(app, 'trialEnd', [true]);
      const kept = doc.undoSteps.length;
      id(app, 'trialStart', []);
      for (const action of actions) {
        if (action === 'undo') doc.undo();
        else if (action === 'redo') doc.redoSteps.length && doc.redo();
        else assert.strictEqual(id(app, 'apply', [action, true, {}]).ok, true, name);
      }
      assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: true }, name);
      assert.deepStrictEqual(names(a), Array(3).fill(K), name);
      assert.strictEqual(doc.undoSteps.length, kept, name);
      assert.strictEqual(doc.undoName, '砚川：试字', name);
    }
  }
});

test('with a full undo history a step is still taken back, and one the limit moved is left alone', () => {
  const kai = 'FZKai-Z03';
  // The user's undos and edits after the first step, the fonts at the end, and whether
  // the end can say all is back.
  const cases = [
    [['Inter-Bold'], [], 'MinionPro-Regular', true],
    [['Inter-Bold', kai], [], 'MinionPro-Regular', true],
    // The user's edit pushes the oldest step out; undoing it puts the try-out step on
    // top one place lower than it was made: it is not taken for certain, and stays.
    [['Inter-Bold'], ['edit', 'undo'], 'Inter-Bold', false],
  ];
  for (const [steps, userActions, font, back] of cases) {
    const name = `steps ${steps}, then ${userActions}`;
    const app = new InDesign({ fonts: FONTS, undoLimit: 3 });
    const doc = app.openDocument();
    const a = doc.addStory(Array(3).fill(app.font('MinionPro-Regular')));
    const b = doc.addStory([app.font('MinionPro-Regular')]);
    for (let i = 0; i < 3; i++) doc.edit('Typing', () => (b.fonts[0] = app.font(i % 2 ? kai : 'Inter-Bold')));
    app.selection = [new TextFrame(a)];
    id(app, 'trialStart', []);
    id(app, 'apply', [steps[0], true, {}]);
    for (const action of userActions) {
      if (action === 'edit') doc.edit('Typing', () => (b.fonts[0] = app.font(kai)));
      else doc.undo();
    }
    for (const step of steps.slice(1)) id(app, 'apply', [step, true, {}]);
    assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: back }, name);
    assert.deepStrictEqual(names(a), Array(3).fill(font), name);
  }
});

test('items that have become invalid are passed over', () => {
  const { app, a, b } = setup();
  const gone = new TextFrame(b);
  const removed = app.activeDocument.addStory([app.font('MinionPro-Regular')]);
  const word = new Text(removed, 0, 1, 'Word');
  gone.remove();
  removed.remove();
  app.selection = [gone, word, new TextFrame(a)];
  assert.deepStrictEqual(id(app, 'apply', ['Inter-Bold', false, {}]), { ok: true, data: { count: 1, unit: '处文字' } });
  assert.deepStrictEqual(names(a), Array(3).fill('Inter-Bold'));
});

test('a closed document leaves nothing to undo and gets the script\'s refusal', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  id(app, 'trialStart', []);
  id(app, 'apply', ['Inter-Bold', true, {}]);
  doc.close();
  assert.deepStrictEqual(id(app, 'apply', ['FZKai-Z03', true, {}]), { ok: false, error: '没有打开的文档。' });
  // The step went with its document, saved or not: the end cannot say the text is back.
  assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: false });
  assert.strictEqual(app.env.LUMO_ID_TRIAL, '');
});

test('ending right after the start undoes nothing; keep leaves the step', () => {
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  id(app, 'apply', ['FZKai-Z03', false, {}]);
  id(app, 'trialStart', []);
  id(app, 'trialEnd', [false]);
  assert.deepStrictEqual(names(a), ['FZKai-Z03', 'FZKai-Z03', 'FZKai-Z03']);
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['砚川：应用字体']);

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
