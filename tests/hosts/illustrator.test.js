'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Illustrator, TextRange, GroupItem } = require('./models/illustrator.js');
const { call, LMS } = require('./script.js');
const { TWO_DOCUMENT_ENDS } = require('./orders.js');

const FONTS = [
  { name: 'MyriadPro-Regular', family: 'Myriad Pro', style: 'Regular' },
  { name: 'Inter-Bold', family: 'Inter', style: 'Bold' },
  { name: 'FZShuTi', family: '方正舒体', style: '常规' },
  { name: 'Georgia', family: 'Georgia', style: 'Regular' },
];
const M = 'MyriadPro-Regular';

const ai = (app, op, args) => call(app, 'ai', op, args);

function setup(fonts = FONTS, grouping = 'call') {
  const app = new Illustrator({ fonts, grouping });
  const one = app.addFrame([M, M, 'Georgia', 'Georgia']);
  const two = app.addFrame(['Georgia', M]);
  return { app, one, two };
}

test('apply sets the font on selected frames, walking groups and passing over locked and hidden ones', () => {
  const { app, one, two } = setup();
  const locked = app.addFrame([M], { locked: true });
  const hidden = app.addFrame([M], { hidden: true });
  app.selection = [new GroupItem([one, locked, new GroupItem([two, hidden])])];
  assert.deepStrictEqual(ai(app, 'apply', ['Inter-Bold', false, {}]), {
    ok: true,
    data: { count: 2, unit: '个文字对象' },
  });
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('Inter-Bold'));
  assert.deepStrictEqual(app.fontNames(locked), [M]);
  assert.deepStrictEqual(app.fontNames(hidden), [M]);
  assert.strictEqual(app.redraws, 1);
});

test('a bare insertion point stands for its whole story', () => {
  const { app, one } = setup();
  app.selection = new TextRange(one.story, 2, 2);
  ai(app, 'apply', ['FZShuTi', false, {}]);
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('FZShuTi'));
  app.selection = new TextRange(one.story, 0, 1);
  ai(app, 'apply', ['Georgia', false, {}]);
  assert.deepStrictEqual(app.fontNames(one), ['Georgia', 'FZShuTi', 'FZShuTi', 'FZShuTi']);
});

test('a try-out over two frames gives back every run as it was, and the undo steps', () => {
  for (const grouping of ['call', 'change']) {
    const { app, one, two } = setup(FONTS, grouping);
    const doc = app.active;
    // The user's own last change comes before the try-out and must stay undoable.
    doc.edit(() => {
      two.story.fonts[1] = app.font('FZShuTi');
    });
    const steps = doc.undoSteps.length;
    app.selection = [one, two];
    assert.deepStrictEqual(ai(app, 'trialStart', []), { ok: true, data: 2 });
    for (const font of ['Inter-Bold', 'FZShuTi', 'Inter-Bold']) {
      assert.deepStrictEqual(ai(app, 'apply', [font, true, {}]).data, { count: 2, unit: '个文字对象' });
      assert.deepStrictEqual(app.fontNames(two), [font, font]);
    }
    assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: true });
    assert.deepStrictEqual(app.fontNames(one), [M, M, 'Georgia', 'Georgia'], grouping);
    assert.deepStrictEqual(app.fontNames(two), ['Georgia', 'FZShuTi'], grouping);
    // With a step per call the undo alone brings the text back and leaves no step behind.
    if (grouping === 'call') assert.strictEqual(doc.undoSteps.length, steps);
    assert.ok(doc.undoSteps.length >= steps, grouping);
    doc.undoSteps.length = steps;
    doc.undo();
    assert.deepStrictEqual(app.fontNames(two), ['Georgia', M], `${grouping}: the user's change undoes`);
  }
});

test('a change of the user\'s own during a try-out is never undone by a step or the revert', () => {
  const S = 'FZShuTi';
  const I = 'Inter-Bold';
  // What the user does after the first step; the fonts after Esc; whether Esc says all is
  // back. After a change of the user's own the step stays, and so does the next.
  const cases = [
    ['edits another frame', (doc, one, two, app) => doc.edit(() => (two.story.fonts[0] = app.font(S))), {
      one: Array(4).fill(I),
      two: [S, S],
    }, false],
    ['changes a word of the try-out text', (doc, one, two, app) => doc.edit(() => (one.story.fonts[0] = app.font('Georgia'))), {
      one: ['Georgia', I, I, I],
      two: ['Georgia', S],
    }, false],
    ['undoes the try-out step', (doc) => doc.undo(), {
      one: [M, M, 'Georgia', 'Georgia'],
      two: ['Georgia', S],
    }, true],
  ];
  for (const grouping of ['call', 'change']) {
    for (const [what, userAction, expected, back] of cases) {
      for (const stepAfter of [false, true]) {
        const name = `${grouping}: the user ${what}, then ${stepAfter ? 'a step and ' : ''}Esc`;
        const { app, one, two } = setup(FONTS, grouping);
        const doc = app.active;
        doc.edit(() => (two.story.fonts[1] = app.font(S)));
        app.selection = [one];
        ai(app, 'trialStart', []);
        ai(app, 'apply', [I, true, {}]);
        userAction(doc, one, two, app);
        if (stepAfter) assert.strictEqual(ai(app, 'apply', [S, true, {}]).ok, true, name);
        assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: back }, name);
        assert.deepStrictEqual({ one: app.fontNames(one), two: app.fontNames(two) }, expected, name);
      }
    }
  }
});

test('Esc changes nothing unless the text is exactly as the step left it and the undo brings back what was before', () => {
  const I = 'Inter-Bold';
  const S = 'FZShuTi';
  const setAll = (app, frame, font) => app.active.edit(() => frame.story.fonts.fill(app.font(font)));
  const holds = (frames, font) => frames.every((frame) => frame.story.fonts.every((f) => f.name === font));
  // Undoes the step, in as many undo steps as it made, and the user's change before it.
  const undoToTried = (app, one, two) => {
    do app.active.undo();
    while (!holds([one, two], I));
  };
  // The user's actions after the first try-out step (which sets Inter-Bold, after
  // FZShuTi on two frames). The text is not as the step left it, or what an undo takes
  // is not the step.
  const cases = [
    ['sets a frame to a font the try-out showed before', (app, one, two) => setAll(app, two, S)],
    ['changes a character away and back', (app, one) => {
      app.active.edit(() => (one.story.fonts[0] = app.font('Georgia')));
      app.active.edit(() => (one.story.fonts[0] = app.font(I)));
    }],
    // The user's change before the try-out, and the step, undone: the text happens to be
    // as the step left it.
    ['undoes the step and an earlier change of the same text', undoToTried, I],
    ['undoes the step and an earlier change, with another change before those', undoToTried, I, true],
    ['works on another frame', (app, one, two, other) => setAll(app, other, 'Georgia')],
  ];
  const text = (app) => app.active.stories.map((story) => story.fonts.map((f) => f.name).join() + story.chars.join(''));
  const steps = (list) => list.map((e) => e.text.map((t) => t.fonts.map((f) => f.name).join() + t.chars.join('')).join('/'));
  for (const grouping of ['call', 'change']) {
    for (const [what, userAction, tried = S, earlier = false] of cases) {
      const name = `${grouping}: the user ${what}`;
      const app = new Illustrator({ fonts: FONTS, grouping });
      const one = app.addFrame([I, I, I]);
      const two = app.addFrame([I, I]);
      const other = app.addFrame([M]);
      if (earlier) setAll(app, other, 'Georgia');
      // The user's own change right before the try-out, from the font a step will set.
      app.active.edit(() => [one, two].forEach((frame) => frame.story.fonts.fill(app.font(M))));
      app.selection = [one, two];
      ai(app, 'trialStart', []);
      ai(app, 'apply', [tried, true, {}]);
      if (tried === S) ai(app, 'apply', [I, true, {}]);
      userAction(app, one, two, other);
      const before = { text: text(app), undo: steps(app.active.undoSteps), redo: steps(app.active.redoSteps) };
      assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: false }, name);
      assert.deepStrictEqual({ text: text(app), undo: steps(app.active.undoSteps), redo: steps(app.active.redoSteps) }, before, name);
    }
  }
});

test('trying the font the text already has leaves the user\'s apply of it alone', () => {
  for (const grouping of ['call', 'change']) {
    const { app, one } = setup(FONTS, grouping);
    app.selection = [one];
    ai(app, 'apply', ['Inter-Bold', false, {}]);
    ai(app, 'trialStart', []);
    ai(app, 'apply', ['Inter-Bold', true, {}]);
    ai(app, 'trialEnd', [false]);
    assert.deepStrictEqual(app.fontNames(one), Array(4).fill('Inter-Bold'), grouping);
  }
});

test('a try-out goes on in another document, and Esc takes its step back in each open document it reached', () => {
  for (const grouping of ['call', 'change']) {
    for (const { stepHere, stepsThere, atEsc, closed, workHere, name: what, answer } of TWO_DOCUMENT_ENDS) {
      const name = `${grouping}, ${what}`;
      const { app, one } = setup(FONTS, grouping);
      const first = app.active;
      app.selection = [one];
      ai(app, 'trialStart', []);
      if (stepHere) ai(app, 'apply', ['Inter-Bold', true, {}]);
      const other = app.openDocument();
      const frame = app.addFrame([M, M]);
      other.edit(() => {
        frame.story.fonts[0] = app.font('Georgia');
      });
      app.selection = [frame];
      for (let i = 0; i < stepsThere; i++) {
        assert.strictEqual(ai(app, 'apply', [i % 2 ? 'Inter-Bold' : 'FZShuTi', true, {}]).ok, true, name);
        assert.deepStrictEqual(app.fontNames(frame), Array(2).fill(i % 2 ? 'Inter-Bold' : 'FZShuTi'), name);
      }
      if (workHere) first.edit(() => (one.story.fonts[0] = app.font('Georgia')));
      if (closed) app.closeDocument(closed === 'first' ? first : other);
      const front = atEsc === 'first' ? first : other;
      app.active = front;
      assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: answer }, name);
      assert.strictEqual(app.active, front, name);
      if (closed !== 'other') {
        assert.deepStrictEqual(app.fontNames(frame), ['Georgia', M], name);
        assert.strictEqual(other.undoSteps.length, 1, name);
      }
      if (closed !== 'first') {
        const tried = ['Georgia', ...Array(3).fill('Inter-Bold')];
        assert.deepStrictEqual(app.fontNames(one), workHere ? tried : [M, M, 'Georgia', 'Georgia'], name);
      }
    }
  }
});

test('a frame whose text the user typed in or deleted from is left as it is', () => {
  const A = 'Inter-Bold';
  const S = 'FZShuTi';
  // What the user does to the first frame's story.
  const edits = [
    ['types a character in the tried font', (story, app) => story.insert(2, 'x', app.font(A))],
    ['types a character in another font', (story, app) => story.insert(2, 'x', app.font('Georgia'))],
    ['deletes a character', (story) => story.remove(1, 1)],
    // As long as before, but every character after the first has moved.
    ['types at the start and deletes the last', (story, app) => {
      story.insert(0, 'x', app.font(A));
      story.remove(4, 1);
    }],
  ];
  for (const grouping of ['call', 'change']) {
    for (const [what, edit] of edits) {
      for (const stepAfter of [false, true]) {
        const name = `${grouping}: the user ${what}, then ${stepAfter ? 'a step and ' : ''}Esc`;
        const { app, one, two } = setup(FONTS, grouping);
        app.selection = [one, two];
        ai(app, 'trialStart', []);
        ai(app, 'apply', [A, true, {}]);
        app.active.edit(() => edit(one.story, app));
        const typed = { one: app.fontNames(one), text: one.story.chars.join('') };
        if (stepAfter) ai(app, 'apply', [S, true, {}]);
        // Nothing is repaired by position: the text is as the user left it, the step
        // after it taken back.
        assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: false }, name);
        assert.deepStrictEqual({ one: app.fontNames(one), text: one.story.chars.join('') }, typed, name);
        assert.deepStrictEqual(app.fontNames(two), [A, A], name);
      }
    }
    // The fonts, place by place, are as before the step, but the second character, which
    // moved to the first place, still holds the tried font: the text is not back.
    const app = new Illustrator({ fonts: FONTS, grouping });
    const frame = app.addFrame([A, M]);
    app.selection = [frame];
    ai(app, 'trialStart', []);
    ai(app, 'apply', [A, true, {}]);
    app.active.edit(() => {
      frame.story.remove(0, 1);
      frame.story.insert(1, 'x', app.font(M));
    });
    assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: false }, grouping);
    assert.deepStrictEqual({ fonts: app.fontNames(frame), text: frame.story.chars.join('') }, { fonts: [A, M], text: 'bx' }, grouping);
  }
});

test('a frame removed during a try-out is passed over; a closed document gets the refusal', () => {
  const { app, one, two } = setup();
  app.selection = [one, two];
  ai(app, 'trialStart', []);
  ai(app, 'apply', ['Inter-Bold', true, {}]);
  one.remove();
  assert.deepStrictEqual(ai(app, 'apply', ['FZShuTi', true, {}]).data, { count: 1, unit: '个文字对象' });
  // Removing a frame is a change of the user's: the step before it stays.
  assert.deepStrictEqual(ai(app, 'trialEnd', [false]), { ok: true, data: false });
  assert.deepStrictEqual(app.fontNames(two), ['Inter-Bold', 'Inter-Bold']);
  app.closeDocument();
  assert.deepStrictEqual(ai(app, 'apply', ['Georgia', false, {}]), { ok: false, error: '没有打开的文档。' });
});

test('a try-out step acts on the frames of the try-out, not on a changed selection', () => {
  const { app, one, two } = setup();
  app.selection = [one];
  ai(app, 'trialStart', []);
  app.selection = [two];
  ai(app, 'apply', ['Inter-Bold', true, {}]);
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('Inter-Bold'));
  assert.deepStrictEqual(app.fontNames(two), ['Georgia', M]);
  ai(app, 'trialEnd', [true]);
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('Inter-Bold'));
});

test('try-out start allows at most 5000 characters', () => {
  const app = new Illustrator({ fonts: FONTS });
  const big = app.addFrame(Array(4000).fill(M));
  const rest = app.addFrame(Array(1000).fill(M));
  app.selection = [big, rest];
  assert.deepStrictEqual(ai(app, 'trialStart', []), { ok: true, data: 2 });
  app.addFrame([M]);
  app.selection = [big, rest, app.textFrames[2]];
  assert.deepStrictEqual(ai(app, 'trialStart', []), {
    ok: false,
    error: '选中的文字太多（超过 5000 字），试字只支持少量文字。',
  });
});

test('refusals', () => {
  const { app } = setup();
  app.selection = [];
  const cases = [
    ['apply', ['Nope', false, {}], 'Illustrator 里找不到这个字体（Nope）。'],
    ['apply', ['Georgia', false, {}], '先选中文字对象，或在文字里选中一段。'],
    ['trialStart', [], '先选中要试字的文字对象。'],
  ];
  for (const [op, args, error] of cases) assert.deepStrictEqual(ai(app, op, args), { ok: false, error });
  app.closeDocument();
  assert.deepStrictEqual(ai(app, 'apply', ['Georgia', false, {}]), { ok: false, error: '没有打开的文档。' });
  assert.deepStrictEqual(ai(app, 'docFonts', []), { ok: true, data: [] });
});

test('a damaged font in the list: found by a guarded scan once, then by its index', () => {
  const fonts = [FONTS[0], { name: 'Broken', family: 'x', style: 'y', damaged: true }, ...FONTS.slice(1)];
  const { app, one } = setup(fonts);
  app.selection = [one];
  const hint = { family: '方正舒体', familyZh: '', style: '常规', styleZh: '' };
  assert.deepStrictEqual(ai(app, 'has', ['FZShuTi', hint]), { ok: true, data: true });
  assert.strictEqual(ai(app, 'apply', ['FZShuTi', false, {}]).ok, true);
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('FZShuTi'));
  app.fontScans = 0;
  assert.strictEqual(ai(app, 'apply', ['FZShuTi', false, {}]).ok, true);
  assert.strictEqual(app.fontScans, 1, 'the second call reads only the remembered index');
});

test('a new host script version replaces the old one and its try-out', () => {
  const { app, one } = setup();
  app.selection = [one];
  ai(app, 'trialStart', []);
  ai(app, 'apply', ['Inter-Bold', true, {}]);
  // The same engine receives a script whose marker differs.
  const marker = /LM\.__cv = '([0-9a-f]{10})'/.exec(LMS.ai)[1];
  const newer = LMS.ai.split(marker).join('0123456789');
  app.run(`${LMS.common}\n${newer}\nLMJ.run(LMH.trialEnd,[false])`);
  assert.deepStrictEqual(app.fontNames(one), Array(4).fill('Inter-Bold'));
  assert.strictEqual(app.engine.context.LM.__cv, '0123456789');
});

test('document fonts, once each in order, from at most 3000 frames', () => {
  const app = new Illustrator({ fonts: FONTS });
  app.addFrame([M, 'Georgia', M]);
  app.addFrame(['Inter-Bold']);
  assert.deepStrictEqual(ai(app, 'docFonts', []), { ok: true, data: [M, 'Georgia', 'Inter-Bold'] });
  for (let i = 0; i < 3000; i++) app.addFrame([M]);
  app.addFrame(['FZShuTi']);
  assert.deepStrictEqual(ai(app, 'docFonts', []).data, [M, 'Georgia', 'Inter-Bold']);
});
