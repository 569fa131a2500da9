'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Photoshop } = require('./models/photoshop.js');
const { call } = require('./script.js');

const FONTS = [
  { postScriptName: 'SourceHanSansSC-Regular', family: 'Source Han Sans SC', style: 'Regular' },
  { postScriptName: 'SourceHanSansSC-Bold', family: 'Source Han Sans SC', style: 'Bold' },
  { postScriptName: 'FZHei-B01', family: '方正黑体', style: '常规' },
  { postScriptName: 'Inter-Black', family: 'Inter', style: 'Black' },
];
const BASE = 'SourceHanSansSC-Regular';

function setup() {
  const ps = new Photoshop({ fonts: FONTS });
  const doc = ps.openDocument();
  const title = doc.addLayer({ name: 'title', text: true, fonts: [BASE, BASE] });
  const photo = doc.addLayer({ name: 'photo' });
  return { ps, doc, title, photo };
}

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
  ];
  for (const [name, refCode] of gets) {
    const code = `var c = charIDToTypeID, s = stringIDToTypeID, r = new ActionReference(); ${refCode} executeActionGet(r);`;
    assert.throws(() => model.run(code), /stopped the program/, name);
  }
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

test('a try-out step in another document does not step back in it', () => {
  const { ps: model, doc, title } = setup();
  doc.selected = [title.id];
  ps(model, 'trialStart', []);
  const other = model.openDocument();
  const layer = other.addLayer({ name: 't', text: true, fonts: [BASE] });
  other.selected = [layer.id];
  ps(model, 'apply', ['Inter-Black', true, {}]);
  ps(model, 'apply', ['FZHei-B01', true, {}]);
  assert.deepStrictEqual(
    other.history.map((s) => s.name),
    ['Open', '砚川：试字', '砚川：试字'],
  );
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
