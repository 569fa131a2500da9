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
  assert.strictEqual(app.env.LUMO_ID_TRIAL, `0|${doc.id}:2`);
  assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: true });
  assert.deepStrictEqual(names(a), ['FZKai-Z03', 'MinionPro-Regular', 'MinionPro-Regular']);
  assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), ['Typing']);
  assert.strictEqual(app.env.LUMO_ID_TRIAL, '');
});

test('a try-out step that fails leaves the text as the previous step left it, and the try-out goes on', () => {
  const kai = 'FZKai-Z03';
  // A font the text refuses, and a selection that is gone once the previous step is off.
  const failures = [
    ['a font the text refuses', () => {}, /^字体没有应用上：/],
    ['no selection', (app) => (app.selection = []), /^先选中文字框，或在文字里选中一段。$/],
  ];
  for (const [what, before, error] of failures) {
    const { app, doc, a } = setup();
    app.selection = [new TextFrame(a)];
    id(app, 'apply', [kai, false, {}]);
    id(app, 'trialStart', []);
    id(app, 'apply', ['Inter-Bold', true, {}]);
    before(app);
    assert.match(id(app, 'apply', [what === 'no selection' ? kai : 'Stubborn', true, {}]).error, error, what);
    assert.deepStrictEqual({ fonts: names(a), undo: doc.undoSteps.map((s) => s.name), redo: doc.redoSteps.length },
      { fonts: Array(3).fill('Inter-Bold'), undo: ['砚川：应用字体', '砚川：试字'], redo: 0 }, what);
    // The step is still the try-out's: the next step and the end take it back, and only it.
    app.selection = [new TextFrame(a)];
    assert.strictEqual(id(app, 'apply', ['MinionPro-Regular', true, {}]).ok, true, what);
    assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: true }, what);
    assert.deepStrictEqual({ fonts: names(a), undo: doc.undoSteps.map((s) => s.name) },
      { fonts: Array(3).fill(kai), undo: ['砚川：应用字体'] }, what);
  }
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

test('a try-out goes on in another document, and Esc takes its step back in each document, the one behind too', () => {
  // A step in the first document, steps in the other, and whether the user then works on
  // in the first document, which is behind when Esc comes.
  const cases = [[true, false, false], [true, true, false], [false, true, false], [true, true, true]];
  for (const [stepHere, stepThere, workHere] of cases) {
    const name = `step here: ${stepHere}, there: ${stepThere}, work here after: ${workHere}`;
    const { app, doc, a, b } = setup();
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
    if (workHere) doc.edit('Typing', () => (b.fonts[0] = app.font('FZKai-Z03')));
    app.active = other;
    if (stepThere) {
      assert.strictEqual(id(app, 'apply', ['Inter-Bold', true, {}]).ok, true, name);
      assert.strictEqual(id(app, 'apply', ['MinionPro-Regular', true, {}]).ok, true, name);
      assert.deepStrictEqual(other.undoSteps.map((s) => s.name), ['砚川：试字', '砚川：试字'], name);
    }
    // Only a step the user has worked on after stays.
    assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: !workHere }, name);
    assert.deepStrictEqual(names(c), ['FZKai-Z03'], name);
    assert.deepStrictEqual(other.undoSteps.map((s) => s.name), ['砚川：试字'], name);
    assert.deepStrictEqual(names(a), Array(3).fill(stepHere && workHere ? 'Inter-Bold' : 'MinionPro-Regular'), name);
    assert.deepStrictEqual(doc.undoSteps.map((s) => s.name), workHere ? ['砚川：试字', 'Typing'] : [], name);
  }
});

const REDO = '文档里还有撤销后可以重做的步骤，试字会把它们清掉：先重做回来（或接着改一步），再试字。';

test('a try-out never clears steps the user can redo: it refuses to start or to step over them', () => {
  const kai = 'FZKai-Z03';
  // What the user does before the start or after the first step, leaving steps to redo.
  const cases = [
    ['undoes two steps before the start', false, (doc) => {
      doc.undo();
      doc.undo();
    }],
    ['undoes a try-out step kept before', false, (doc, app) => {
      id(app, 'trialStart', []);
      id(app, 'apply', ['Inter-Bold', true, {}]);
      id(app, 'trialEnd', [true]);
      doc.undo();
    }],
    ['types after a step and undoes the typing', true, (doc, app, b) => {
      doc.edit('Typing', () => (b.fonts[0] = app.font(kai)));
      doc.undo();
    }],
    ['undoes a step and the change before it', true, (doc) => {
      doc.undo();
      doc.undo();
    }],
  ];
  for (const [what, stepFirst, userAction] of cases) {
    const { app, doc, a, b } = setup();
    doc.edit('Move', () => {});
    doc.edit('Typing', () => (b.fonts[1] = app.font(kai)));
    app.selection = [new TextFrame(a)];
    if (stepFirst) {
      id(app, 'trialStart', []);
      id(app, 'apply', ['Inter-Bold', true, {}]);
    }
    userAction(doc, app, b);
    const look = () => ({ a: names(a), b: names(b), undo: doc.undoSteps.map((s) => s.name), redo: doc.redoSteps.map((s) => s.name) });
    const before = look();
    const reply = stepFirst ? id(app, 'apply', [kai, true, {}]) : id(app, 'trialStart', []);
    assert.deepStrictEqual(reply, { ok: false, error: REDO }, what);
    assert.deepStrictEqual(look(), before, what);
  }
  // What an end undid is the try-out's own: the next try-out may clear it.
  const { app, doc, a } = setup();
  app.selection = [new TextFrame(a)];
  for (const font of ['Inter-Bold', kai]) {
    assert.strictEqual(id(app, 'trialStart', []).ok, true, font);
    assert.strictEqual(id(app, 'apply', [font, true, {}]).ok, true, font);
    assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: true }, font);
    assert.deepStrictEqual(doc.redoSteps.map((s) => s.name), ['砚川：试字'], font);
  }
  assert.deepStrictEqual(names(a), Array(3).fill('MinionPro-Regular'));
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
  // The step went with its document, saved or not: the end says so, as it is no change
  // of the user's that it could not take back.
  assert.deepStrictEqual(id(app, 'trialEnd', [false]), { ok: true, data: 'closed' });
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
