'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Photoshop } = require('./models/photoshop.js');
const { call } = require('./script.js');
const { TWO_DOCUMENT_ENDS } = require('./orders.js');

const FONTS = [
  { postScriptName: 'SourceHanSansSC-Regular', family: 'Source Han Sans SC', style: 'Regular' },
  { postScriptName: 'SourceHanSansSC-Bold', family: 'Source Han Sans SC', style: 'Bold' },
  { postScriptName: 'FZHei-B01', family: '方正黑体', style: '常规' },
  { postScriptName: 'Inter-Black', family: 'Inter', style: 'Black' },
];
const BASE = 'SourceHanSansSC-Regular';

function setupIn(ps) {
  const doc = ps.openDocument();
  const title = doc.addLayer({ name: 'title', text: true, fonts: [BASE, BASE] });
  const photo = doc.addLayer({ name: 'photo' });
  doc.selected = [title.id];
  return { ps, doc, title, photo };
}

const setup = () => setupIn(new Photoshop({ fonts: FONTS }));

const ps = (model, op, args) => call(model, 'ps', op, args);

test('apply changes the selected text layers with one command, as one history state', () => {
  const { ps: model, doc, title, photo } = setup();
  const other = doc.addLayer({ name: 'other', text: true, fonts: [BASE] });
  const unselected = doc.addLayer({ name: 'unselected', text: true, fonts: [BASE] });
  doc.selected = [title.id, photo.id, other.id];
  const reply = ps(model, 'apply', ['SourceHanSansSC-Bold', false, {}]);
  assert.deepStrictEqual(reply, { ok: true, data: { count: 2, unit: '个文字图层' } });
  assert.deepStrictEqual(model.actions, [
    { event: 'set', doc: doc.id, layers: [title.id, other.id], font: 'SourceHanSansSC-Bold' },
  ]);
  assert.deepStrictEqual(title.fonts, ['SourceHanSansSC-Bold', 'SourceHanSansSC-Bold']);
  assert.deepStrictEqual(unselected.fonts, [BASE]);
  assert.deepStrictEqual(
    doc.history.map((s) => s.name),
    ['Open', '砚川：应用字体'],
  );
});

test('the modelled Action Manager refuses what Photoshop refuses', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  // A well-formed "set" of the text style, then one part of it changed at a time.
  const command = (edit) => `
    var c = charIDToTypeID, s = stringIDToTypeID, mode = DialogModes.NO;
    var ref = new ActionReference(), style = new ActionDescriptor(), desc = new ActionDescriptor();
    var target = c('TxLr'), key = c('null'), cls = s('textStyle'), event = c('setd');
    ${edit}
    ref.putProperty(c('Prpr'), c('TxtS'));
    ref.putEnumerated(target, c('Ordn'), c('Trgt'));
    style.putString(s('fontPostScriptName'), 'Inter-Black');
    desc.putReference(key, ref);
    desc.putObject(s('to'), cls, style);
    executeAction(event, desc, mode);`;
  assert.strictEqual(typeIdsAgree(model), true);
  model.run(command(''));
  assert.deepStrictEqual(title.fonts, ['Inter-Black', 'Inter-Black']);
  const refused = [
    ['another class of target', "target = c('Lyr ');"],
    ['no "null" target', "key = c('From');"],
    ['another class of object', "cls = c('Lyr ');"],
    ['another command', "event = c('slct');"],
    ['a dialog', 'mode = DialogModes.ALL;'],
  ];
  for (const [name, edit] of refused) {
    assert.throws(() => model.run(command(edit)), /stopped the program/, name);
  }
  const gets = [
    ['a document enumerated by another type', "r.putProperty(c('Prpr'), s('targetLayersIDs')); r.putEnumerated(c('Dcmn'), c('Lyr '), c('Trgt'));"],
    ['a layer property of a document', "r.putProperty(c('Prpr'), s('layerKind')); r.putEnumerated(c('Dcmn'), c('Ordn'), c('Trgt'));"],
    ['a property of an unknown class', "r.putProperty(c('Prpr'), s('layerKind')); r.putIdentifier(c('Chnl'), 1);"],
    ['a property a history state does not have', "r.putProperty(c('Prpr'), c('NmbL')); r.putEnumerated(c('HstS'), c('Ordn'), c('Trgt'));"],
    ['a history state enumerated by another type', "r.putProperty(c('Prpr'), c('Idnt')); r.putEnumerated(c('HstS'), c('Dcmn'), c('Trgt'));"],
  ];
  const get = (refCode) => `var c = charIDToTypeID, s = stringIDToTypeID, r = new ActionReference(); ${refCode} executeActionGet(r);`;
  for (const [name, refCode] of gets) {
    assert.throws(() => model.run(get(refCode)), /stopped the program/, name);
  }
  // A history state that is gone is an error of the moment, not a malformed request.
  assert.throws(() => model.run(get("r.putProperty(c('Prpr'), c('Nm  ')); r.putIdentifier(c('HstS'), 99);")),
    (e) => e.message === 'General Photoshop error occurred. This functionality may not be available in this version of Photoshop.');
  const select = (refCode) => `var c = charIDToTypeID, r = new ActionReference(), d = new ActionDescriptor();
    ${refCode} d.putReference(c('null'), r); executeAction(c('slct'), d, DialogModes.NO);`;
  assert.throws(() => model.run(select("r.putIdentifier(c('Lyr '), 1);")), /stopped the program/, 'selecting a layer');
  assert.throws(() => model.run(select("r.putIdentifier(c('HstS'), 99);")), /General Photoshop error/);
});

function typeIdsAgree(model) {
  const pairs = [['setd', 'set'], ['TxLr', 'textLayer'], ['Lyr ', 'layer'], ['Dcmn', 'document'], ['TxtS', 'textStyle']];
  return pairs.every(([char, string]) =>
    model.run(`charIDToTypeID('${char}') === stringIDToTypeID('${string}') &&
      typeIDToStringID(charIDToTypeID('${char}')) === '${string}' && typeIDToCharID(stringIDToTypeID('${string}')) === '${char}'`));
}

test('apply falls back to changing layers one by one, inside layer sets too', () => {
  const model = new Photoshop({ fonts: FONTS });
  const doc = model.openDocument();
  const nested = doc.addLayer({ name: 'set', set: [] });
  const child = doc.addLayer({ name: 'inner', text: true, fonts: [BASE] }, nested);
  doc.selected = [child.id];
  model.setdFails = true;
  assert.strictEqual(ps(model, 'apply', ['Inter-Black', false, {}]).ok, true);
  assert.deepStrictEqual(child.fonts, ['Inter-Black']);
});

test('apply refusals', () => {
  const { ps: model, doc, photo } = setup();
  const cases = [
    [['NoSuch-Font', false, {}], 'Photoshop 里还没有这个字体（NoSuch-Font）。'],
    [['Inter-Black', false, {}], '先在图层面板选中要改的文字图层。'],
  ];
  doc.selected = [photo.id];
  for (const [args, error] of cases) {
    assert.deepStrictEqual(ps(model, 'apply', args), { ok: false, error });
  }
  model.active = null;
  model.documents = [];
  assert.deepStrictEqual(ps(model, 'apply', ['Inter-Black', false, {}]), {
    ok: false,
    error: '没有打开的文档。',
  });
  assert.deepStrictEqual(ps(model, 'docFonts', []), { ok: true, data: [] });
});

test('a font renamed by Photoshop is found by family and style of the hint', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  const hint = { family: 'FZHei', familyZh: '方正黑体', style: 'Regular', styleZh: '常规' };
  const reply = ps(model, 'apply', ['FZHei-B01-Renamed', false, hint]);
  assert.strictEqual(reply.ok, true);
  assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01']);
  assert.deepStrictEqual(ps(model, 'has', ['FZHei-B01-Renamed', hint]), { ok: true, data: true });
  assert.deepStrictEqual(ps(model, 'has', ['FZHei-B01-Renamed', {}]), { ok: true, data: false });
});

test('three try-out steps leave one history state; ending without keeping returns to the start', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  assert.deepStrictEqual(ps(model, 'trialStart', []), { ok: true, data: 1 });
  for (const font of ['Inter-Black', 'FZHei-B01', 'SourceHanSansSC-Bold']) {
    assert.strictEqual(ps(model, 'apply', [font, true, {}]).ok, true);
    assert.deepStrictEqual(doc.history.map((s) => s.name), ['Open', '砚川：试字']);
  }
  assert.deepStrictEqual(title.fonts, ['SourceHanSansSC-Bold', 'SourceHanSansSC-Bold']);
  assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: true });
  assert.deepStrictEqual(title.fonts, [BASE, BASE]);
  assert.strictEqual(model.env.LUMO_PS_TRIAL, '');
});

test('ending a try-out without keeping returns to its start however full the history is', () => {
  for (const limit of [50, 4]) {
    const model = new Photoshop({ fonts: FONTS, historyLimit: limit });
    const doc = model.openDocument();
    const title = doc.addLayer({ name: 'title', text: true, fonts: [BASE] });
    doc.selected = [title.id];
    // The user's own work fills the history.
    for (let i = 0; i < limit + 10; i++) {
      doc.edit(`Edit ${i}`, () => {
        title.fonts = [i % 2 ? 'FZHei-B01' : 'SourceHanSansSC-Bold'];
      });
    }
    assert.strictEqual(doc.history.length, limit);
    const own = title.fonts.slice();
    const last = doc.history.at(-1).name;
    ps(model, 'trialStart', []);
    for (const font of ['Inter-Black', BASE, 'Inter-Black']) ps(model, 'apply', [font, true, {}]);
    assert.deepStrictEqual(doc.history.slice(-2).map((s) => s.name), [last, '砚川：试字'], `limit ${limit}`);
    ps(model, 'trialEnd', [false]);
    assert.deepStrictEqual(title.fonts, own, `limit ${limit}`);
    assert.strictEqual(doc.activeHistoryState.name, last, `limit ${limit}`);
  }
});

test('a try-out never steps back over the user\'s own work', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  ps(model, 'trialStart', []);
  ps(model, 'apply', ['Inter-Black', true, {}]);
  // The user changes the text during the try-out: Esc leaves that change alone.
  doc.edit('Edit Type Layer', () => {
    title.fonts = ['FZHei-B01', 'FZHei-B01'];
  });
  ps(model, 'trialEnd', [false]);
  assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01']);
  assert.strictEqual(doc.activeHistoryState.name, 'Edit Type Layer');
});

test('ending a try-out with keep leaves the last step', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  ps(model, 'trialStart', []);
  ps(model, 'apply', ['Inter-Black', true, {}]);
  ps(model, 'trialEnd', [true]);
  assert.deepStrictEqual(title.fonts, ['Inter-Black', 'Inter-Black']);
  assert.strictEqual(doc.history.at(-1).name, '砚川：试字');
});

const names = (doc) => doc.history.map((s) => s.name);
// The user's own change of every layer's font, as one history state.
const userSets = (doc, font, name = 'Edit Type Layer') => doc.edit(name, () => {
  for (const layer of doc.allLayers()) if (layer.isText) layer.fonts = layer.fonts.map(() => font);
});

test('with linear or non-linear history, ending without keeping returns to the start and keeping leaves the last step', () => {
  for (const nonLinearHistory of [false, true]) {
    for (const keep of [false, true]) {
      const name = `non-linear ${nonLinearHistory}, keep ${keep}`;
      const model = new Photoshop({ fonts: FONTS, nonLinearHistory });
      const doc = model.openDocument();
      const title = doc.addLayer({ name: 'title', text: true, fonts: [BASE] });
      doc.selected = [title.id];
      userSets(doc, 'FZHei-B01');
      ps(model, 'trialStart', []);
      for (const font of ['Inter-Black', 'SourceHanSansSC-Bold', 'Inter-Black']) {
        assert.strictEqual(ps(model, 'apply', [font, true, {}]).ok, true, name);
        assert.deepStrictEqual(title.fonts, [font], name);
        assert.strictEqual(doc.activeHistoryState, doc.history.at(-1), name);
      }
      assert.deepStrictEqual(ps(model, 'trialEnd', [keep]), { ok: true, data: true }, name);
      assert.deepStrictEqual(title.fonts, [keep ? 'Inter-Black' : 'FZHei-B01'], name);
      assert.strictEqual(doc.activeHistoryState.name, keep ? '砚川：试字' : 'Edit Type Layer', name);
      // Each step deletes the one before, which non-linear history would keep.
      assert.deepStrictEqual(names(doc).slice(1), keep ? ['Edit Type Layer', '砚川：试字'] : ['Edit Type Layer'], name);
    }
  }
});

test('a step that changes nothing, with or without a history state, never takes back the user\'s kept step', () => {
  // The kept font is Inter-Black: trying it again changes nothing.
  const steps = [['Inter-Black'], ['Inter-Black', 'FZHei-B01'], ['FZHei-B01', 'Inter-Black'],
    // The user makes the latest state active again: Esc takes it off again.
    ['FZHei-B01', 'Inter-Black', 'redo']];
  for (const unchangedStepRecordsState of [false, true]) {
    for (const fonts of steps) {
      const name = `state for an unchanged step: ${unchangedStepRecordsState}, steps ${fonts}`;
      const model = new Photoshop({ fonts: FONTS, unchangedStepRecordsState });
      const { doc, title } = setupIn(model);
      // A font kept with Enter leaves a try-out step as the latest state.
      ps(model, 'trialStart', []);
      ps(model, 'apply', ['Inter-Black', true, {}]);
      ps(model, 'trialEnd', [true]);
      const kept = doc.history.length;
      // The next try-out starts on the same text.
      ps(model, 'trialStart', []);
      for (const font of fonts) {
        if (font === 'redo') doc.select(doc.history.length - 1);
        else assert.strictEqual(ps(model, 'apply', [font, true, {}]).ok, true, name);
      }
      assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: true }, name);
      assert.deepStrictEqual(title.fonts, ['Inter-Black', 'Inter-Black'], name);
      assert.strictEqual(doc.activeIndex, kept - 1, name);
      assert.strictEqual(doc.history[kept - 1].name, '砚川：试字', name);
    }
  }
});

test('a try-out steps back only over its own last step while it is the active and latest state', () => {
  // What the user does after a step, and whether the step is then off the text.
  const cases = [
    // The user deletes the try-out step from the history: the kept step before it is
    // now the active and latest state, named as a try-out step is.
    ['deletes the step', (doc) => doc.deleteState(doc.activeIndex), true],
    // The user undoes the try-out step, then Esc: the step stays undone and leaves the
    // history; nothing else moves.
    ['undoes the step', (doc) => doc.select(doc.activeIndex - 1), true, (doc) => doc.history.pop()],
    // The user works on, then undoes that: Esc would redo nothing and step back over nothing.
    ['works on and undoes it', (doc) => {
      userSets(doc, 'SourceHanSansSC-Bold');
      doc.select(doc.activeIndex - 1);
    }, false],
    // The user works on, a step lands on top, the user undoes both: stepping back from
    // the latest state would redo the user's undone work.
    ['works on, a step follows, the user undoes both', (doc, model) => {
      userSets(doc, 'SourceHanSansSC-Bold');
      ps(model, 'apply', [BASE, true, {}]);
      doc.select(doc.activeIndex - 2);
    }, false],
  ];
  for (const [what, userAction, off, takenOff = () => {}] of cases) {
    const { ps: model, doc, title } = setup();
    // A font kept from an earlier try-out.
    ps(model, 'trialStart', []);
    ps(model, 'apply', ['FZHei-B01', true, {}]);
    ps(model, 'trialEnd', [true]);
    ps(model, 'trialStart', []);
    ps(model, 'apply', ['Inter-Black', true, {}]);
    userAction(doc, model);
    const before = { fonts: title.fonts.slice(), active: doc.activeIndex, states: names(doc) };
    takenOff({ history: before.states });
    assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: off }, `the user ${what}`);
    assert.deepStrictEqual({ fonts: title.fonts, active: doc.activeIndex, states: names(doc) }, before, `the user ${what}`);
  }
});

test('a step over the user\'s own work stays, and the end says the text is not back at its start', () => {
  const { ps: model, doc, title } = setup();
  ps(model, 'trialStart', []);
  ps(model, 'apply', ['Inter-Black', true, {}]);
  userSets(doc, 'FZHei-B01');
  // The next step cannot step back over the user's change; it is a step of its own.
  ps(model, 'apply', ['SourceHanSansSC-Bold', true, {}]);
  assert.deepStrictEqual(names(doc), ['Open', '砚川：试字', 'Edit Type Layer', '砚川：试字']);
  assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: false });
  assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01']);
  assert.strictEqual(doc.activeHistoryState.name, 'Edit Type Layer');
});

test('starting a try-out or ending it at once leaves the user\'s latest state alone', () => {
  for (const latest of ['Edit Type Layer', '砚川：试字']) {
    const { ps: model, doc, title } = setup();
    userSets(doc, 'FZHei-B01', latest);
    ps(model, 'trialStart', []);
    assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: true }, latest);
    assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01'], latest);
    ps(model, 'trialStart', []);
    ps(model, 'apply', ['Inter-Black', true, {}]);
    ps(model, 'trialEnd', [false]);
    assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01'], latest);
    assert.deepStrictEqual({ states: names(doc), active: doc.activeIndex }, { states: ['Open', latest], active: 1 }, latest);
  }
});

test('a try-out goes on in the document brought to the front, keeping one state there, and Esc takes back its step in each open document', () => {
  const FONT_CYCLE = ['Inter-Black', 'SourceHanSansSC-Bold'];
  for (const { stepHere, stepsThere, atEsc, closed, workHere, name, answer } of TWO_DOCUMENT_ENDS) {
    const { ps: model, doc, title } = setup();
    ps(model, 'trialStart', []);
    if (stepHere) ps(model, 'apply', ['Inter-Black', true, {}]);
    const other = model.openDocument();
    const layer = other.addLayer({ name: 't', text: true, fonts: [BASE] });
    other.selected = [layer.id];
    userSets(other, 'FZHei-B01');
    const own = names(other);
    for (let i = 0; i < stepsThere; i++) {
      assert.strictEqual(ps(model, 'apply', [FONT_CYCLE[i % 2], true, {}]).ok, true, name);
      assert.deepStrictEqual(names(other), [...own, '砚川：试字'], name);
    }
    if (workHere) userSets(doc, 'FZHei-B01');
    if (closed) model.closeDocument(closed === 'first' ? doc : other);
    const front = atEsc === 'first' ? doc : other;
    model.active = front;
    assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: answer }, name);
    assert.strictEqual(model.active, front, name);
    if (closed !== 'other') {
      assert.deepStrictEqual(names(other), own, name);
      assert.deepStrictEqual(layer.fonts, ['FZHei-B01'], name);
    }
    if (closed !== 'first') {
      assert.deepStrictEqual(names(doc), workHere ? ['Open', '砚川：试字', 'Edit Type Layer'] : ['Open'], name);
      assert.deepStrictEqual(title.fonts, workHere ? ['FZHei-B01', 'FZHei-B01'] : [BASE, BASE], name);
    }
  }
});

const REDO = '历史记录里还有可以重做的步骤，试字会把它们清掉：先回到最新的一步，再试字。';
const look = (doc) => ({ states: doc.history.slice(), active: doc.activeIndex, fonts: doc.allLayers().map((l) => l.fonts.slice()) });

test('a try-out never clears states the user can redo: it refuses to start or to step over them', () => {
  // What the user does before the start or after the first step, leaving states to redo.
  const cases = [
    ['steps back before the start', false, (doc) => {
      userSets(doc, 'FZHei-B01');
      doc.edit('Brush Tool', () => {});
      doc.select(1);
    }],
    ['edits after a step and steps back over the edit', true, (doc) => {
      userSets(doc, 'FZHei-B01');
      doc.select(doc.activeIndex - 1);
    }],
    ['steps back over a step and the edit before it', true, (doc) => doc.select(doc.activeIndex - 2)],
  ];
  for (const nonLinearHistory of [false, true]) {
    for (const [what, stepFirst, userAction] of cases) {
      const name = `non-linear: ${nonLinearHistory}; the user ${what}`;
      const model = new Photoshop({ fonts: FONTS, nonLinearHistory });
      const { doc } = setupIn(model);
      userSets(doc, 'SourceHanSansSC-Bold');
      if (stepFirst) {
        ps(model, 'trialStart', []);
        ps(model, 'apply', ['Inter-Black', true, {}]);
      }
      userAction(doc);
      const before = look(doc);
      const refused = stepFirst ? ps(model, 'apply', ['FZHei-B01', true, {}]) : ps(model, 'trialStart', []);
      assert.deepStrictEqual(refused, { ok: false, error: REDO }, name);
      assert.deepStrictEqual(look(doc), before, name);
      // Nothing of the try-out is on the text: the end changes nothing either.
      ps(model, 'trialEnd', [false]);
      assert.deepStrictEqual(look(doc), before, name);
    }
  }
});

test('however many steps, a try-out keeps one state and never pushes out the user\'s', () => {
  for (const nonLinearHistory of [false, true]) {
    for (const steps of [30, 49, 50, 60]) {
      const name = `non-linear: ${nonLinearHistory}, ${steps} steps`;
      const model = new Photoshop({ fonts: FONTS, nonLinearHistory, historyLimit: 50 });
      const { doc, title } = setupIn(model);
      for (let i = 0; i < 20; i++) userSets(doc, i % 2 ? 'FZHei-B01' : 'SourceHanSansSC-Bold');
      const before = look(doc);
      ps(model, 'trialStart', []);
      for (let i = 0; i < steps; i++) {
        assert.strictEqual(ps(model, 'apply', [i % 2 ? BASE : 'Inter-Black', true, {}]).ok, true, name);
        assert.deepStrictEqual(doc.history.slice(0, -1), before.states, name);
        assert.deepStrictEqual(names(doc).at(-1), '砚川：试字', name);
      }
      assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: true }, name);
      assert.deepStrictEqual(look(doc), before, name);
      assert.deepStrictEqual(title.fonts, ['FZHei-B01', 'FZHei-B01'], name);
    }
  }
});

test('a step that fails midway leaves the text as it was and no half change in the history', () => {
  for (const trial of [true, false]) {
    const name = trial ? 'a try-out step' : 'a plain apply';
    const model = new Photoshop({ fonts: FONTS });
    const { doc, title } = setupIn(model);
    const locked = doc.addLayer({ name: 'locked', text: true, fonts: [BASE] });
    doc.selected = [title.id, locked.id];
    if (trial) {
      ps(model, 'trialStart', []);
      assert.strictEqual(ps(model, 'apply', ['Inter-Black', true, {}]).ok, true);
    }
    // The user locks the second layer: Photoshop refuses the one command, and the
    // layers one by one change up to the locked one.
    locked.allLocked = true;
    const reply = ps(model, 'apply', ['FZHei-B01', trial, {}]);
    assert.deepStrictEqual(reply, { ok: false, error: 'Could not complete your request because the layer is locked.' }, name);
    assert.deepStrictEqual({ states: names(doc), title: title.fonts, locked: locked.fonts },
      { states: ['Open'], title: [BASE, BASE], locked: [BASE] }, name);
    if (!trial) continue;
    // The try-out goes on from there, and its end has nothing to take back.
    locked.allLocked = false;
    assert.strictEqual(ps(model, 'apply', ['FZHei-B01', true, {}]).ok, true);
    assert.deepStrictEqual(ps(model, 'trialEnd', [false]), { ok: true, data: true });
    assert.deepStrictEqual({ states: names(doc), title: title.fonts, locked: locked.fonts },
      { states: ['Open'], title: [BASE, BASE], locked: [BASE] }, name);
  }
});

test('the modelled Photoshop: the current state as Photoshop records it, deleting states, locked layers', () => {
  const { ps: model, doc, title } = setup();
  userSets(doc, 'FZHei-B01');
  userSets(doc, 'Inter-Black');
  const current = "var r = new ActionReference(); r.putProperty(charIDToTypeID('HstS'), charIDToTypeID('CrnH'));";
  assert.strictEqual(model.run(`${current} executeActionGet(r).getInteger(charIDToTypeID('ItmI'))`), 3);
  doc.select(1);
  const del = (ref) => model.run(`${ref} var d = new ActionDescriptor(); d.putReference(charIDToTypeID('null'), r);
    executeAction(charIDToTypeID('Dlt '), d, DialogModes.NO);`);
  // Linear history: the deleted state goes with every state after it.
  del(current);
  assert.deepStrictEqual({ states: names(doc), fonts: title.fonts }, { states: ['Open'], fonts: [BASE, BASE] });
  assert.throws(() => del(current), /General Photoshop error/, 'the first state stays');
  assert.throws(() => del("var r = new ActionReference(); r.putProperty(charIDToTypeID('Prpr'), charIDToTypeID('Idnt'));"),
    /stopped the program/, 'deleting a property');
  // With non-linear history only the deleted state goes.
  const other = new Photoshop({ fonts: FONTS, nonLinearHistory: true });
  const second = setupIn(other);
  userSets(second.doc, 'FZHei-B01');
  userSets(second.doc, 'Inter-Black');
  second.doc.select(1);
  other.run(`${current} var d = new ActionDescriptor(); d.putReference(charIDToTypeID('null'), r);
    executeAction(charIDToTypeID('Dlt '), d, DialogModes.NO);`);
  assert.deepStrictEqual({ states: names(second.doc), active: second.doc.activeIndex }, { states: ['Open', 'Edit Type Layer'], active: 0 });
  // A script that throws inside suspendHistory keeps what it changed, as one state.
  const change = "app.activeDocument.layers[0].textItem.font = 'Inter-Black';";
  assert.throws(() => model.run(`app.activeDocument.suspendHistory('Half', "${change} throw new Error('midway');");`), /midway/);
  assert.deepStrictEqual({ states: names(doc), fonts: title.fonts }, { states: ['Open', 'Half'], fonts: ['Inter-Black', 'Inter-Black'] });
  // A locked layer's text refuses a change, by the command and by the layer.
  title.allLocked = true;
  assert.deepStrictEqual(ps(model, 'apply', ['FZHei-B01', false, {}]),
    { ok: false, error: 'Could not complete your request because the layer is locked.' });
  assert.throws(() => model.run(change), /locked/);
  assert.deepStrictEqual({ states: names(doc), fonts: title.fonts }, { states: ['Open', 'Half'], fonts: ['Inter-Black', 'Inter-Black'] });
});

test('try-out start needs selected text layers', () => {
  const { ps: model, doc, photo } = setup();
  doc.selected = [photo.id];
  assert.deepStrictEqual(ps(model, 'trialStart', []), {
    ok: false,
    error: '先在图层面板选中要试字的文字图层。',
  });
});

test('document fonts are listed once each, in order, from at most 3000 layers', () => {
  const model = new Photoshop({ fonts: FONTS });
  const doc = model.openDocument();
  doc.addLayer({ name: 'a', text: true, fonts: ['Inter-Black', BASE, 'Inter-Black'] });
  doc.addLayer({ name: 'b' });
  doc.addLayer({ name: 'c', text: true, fonts: ['FZHei-B01'] });
  assert.deepStrictEqual(ps(model, 'docFonts', []), {
    ok: true,
    data: ['Inter-Black', BASE, 'FZHei-B01'],
  });

  for (let i = 0; i < 5000; i++) doc.addLayer({ name: `p${i}` });
  doc.addLayer({ name: 'late', text: true, fonts: ['SourceHanSansSC-Bold'] });
  model.indexReads = 0;
  const reply = ps(model, 'docFonts', []);
  assert.deepStrictEqual(reply.data, ['Inter-Black', BASE, 'FZHei-B01']);
  assert.strictEqual(model.indexReads, 3000);
});
