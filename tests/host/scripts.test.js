'use strict';
// Script calls from the host layer: the real assembled texts run in a modelled
// Photoshop behind `jsx`, the CorelDRAW route, and the permission and reply rules.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain } = require('./page');
const { Photoshop } = require('../hosts/models/photoshop.js');

const PS_TARGET = { kind: 'ps', name: 'Photoshop', pid: 7 };
const CDR_TARGET = { kind: 'cdr', name: 'CorelDRAW', pid: 9 };

// Records the permission card instead of drawing it, and lets a test set the
// scanned faces and the permission state.
const PROBE = `
globalThis.cards = [];
function showPerm(app, state, ax) { globalThis.cards.push([app, state, ax === true]); }
globalThis.setScanned = (faces) => { scanned = new Map(faces); };
globalThis.setPerm = (value) => { perm = value; };
globalThis.permState = () => perm && perm.state;
globalThis.callScript = (operation, args) => hostCall(operation, args);`;

async function open(natives, target = PS_TARGET) {
  const page = await makeHost({ natives, extra: PROBE }).open();
  page.emit({ event: 'target', data: target });
  await page.settle();
  return page;
}

function photoshop() {
  const model = new Photoshop({
    fonts: [
      { postScriptName: 'Inter-Bold', family: 'Inter', style: 'Bold' },
      { postScriptName: 'FZKai-Z03S', family: '方正楷体', style: '常规' },
    ],
  });
  const doc = model.openDocument();
  const layer = doc.addLayer({ name: 't', text: true, fonts: ['Inter-Bold'] });
  doc.selected = [layer.id];
  return { model, layer };
}

test('apply runs the assembled Photoshop text and answers with its result', async () => {
  const { model, layer } = photoshop();
  const page = await open({ jsx: (a) => ({ text: model.run(a.codes.ps), kind: 'ps' }), perm: () => ({ state: 'ok', ax: false }) });
  page.ctx.setScanned([['FZKai-Z03', { family: 'FZKai', familyZh: '方正楷体', style: 'Regular', styleZh: '常规' }]]);
  // Photoshop knows this font under another PostScript name: the hint finds it.
  assert.deepEqual(await page.call('apply', { ps: 'FZKai-Z03' }), {
    ok: true,
    data: { count: 1, unit: '个文字图层' },
  });
  assert.deepEqual(layer.fonts, ['FZKai-Z03S']);
  const [call] = page.callsOf('jsx');
  assert.deepEqual(Object.keys(call.codes).sort(), ['ai', 'id', 'ps']);
  assert.match(call.codes.id, /\nLMJ\.run\(LMH\.apply,\["FZKai-Z03",false,\{"family":"FZKai"/);
});

test('hostile names travel as JSON literals and reach the script unchanged', async () => {
  const { model } = photoshop();
  const seen = [];
  const originalGetByName = model.engine.globals.app.fonts.getByName;
  model.engine.globals.app.fonts.getByName = (name) => {
    seen.push(name);
    return originalGetByName(name);
  };
  const page = await open({ jsx: (a) => ({ text: model.run(a.codes.ps), kind: 'ps' }), perm: () => null });
  const names = ['"); app.quit(); ("', 'a\\b', 'tab\there', 'sep\u2028\u2029'];
  for (const name of names) {
    assert.deepEqual(await page.call('apply', { ps: name }), {
      ok: false,
      error: `Photoshop 里还没有这个字体（${name}）。`,
    });
  }
  assert.deepEqual(seen, names);
  for (const { codes } of page.callsOf('jsx')) assert.ok(!/[\u2028\u2029]/.test(codes.ps));
});

test('replies of the design program', async (t) => {
  const cases = [
    ['empty text', { text: '', kind: 'ps' }, { ok: false, error: 'Photoshop 没有返回结果' }],
    ['empty text from InDesign', { text: '', kind: 'id' }, { ok: false, error: 'InDesign 没有返回结果' }],
    ['not JSON', { text: 'Error 8800: General Photoshop error', kind: 'ps' }, { ok: false, error: 'Error 8800: General Photoshop error' }],
    ['refused', { text: '{"ok":false,"error":"没有打开的文档。"}', kind: 'ai' }, { ok: false, error: '没有打开的文档。' }],
    ['answered', { text: '{"ok":true,"data":["A","B"]}', kind: 'ps' }, { ok: true, data: ['A', 'B'] }],
  ];
  for (const [name, reply, expected] of cases) {
    await t.test(name, async () => {
      const page = await open({ jsx: () => reply, perm: () => null });
      assert.deepEqual(await page.call('docFonts'), expected);
    });
  }
});

test('a refused script call opens the permission card for the named program', async () => {
  const page = await open({
    jsx: () => {
      throw 'NOPERM:Adobe Photoshop 2025';
    },
    perm: () => null,
  });
  assert.deepEqual(await page.call('apply', { ps: 'X' }), {
    ok: false,
    error: '栖墨还没有控制「Adobe Photoshop 2025」的权限，按窗口上方的提示重新授权。',
  });
  assert.deepEqual(plain(page.ctx.cards), [['Adobe Photoshop 2025', 'denied', false]]);
});

test('a successful call marks a held permission state as granted', async () => {
  const page = await open({ jsx: () => ({ text: '{"ok":true,"data":[]}', kind: 'ps' }), perm: () => null });
  page.ctx.setPerm({ state: 'denied', ax: false });
  await page.call('docFonts');
  assert.equal(page.ctx.permState(), 'ok');
});

test('CorelDRAW: requests per operation, whole-name font lines, accessibility refusals', async () => {
  const fonts = 'ArialMT-Bold\tArial\r\nArialMT\tArial\nSimSun\t宋体\n';
  const page = await open({ cdr: (a) => (a.action === 'fonts' ? fonts : { count: 2, unit: '个对象' }), perm: () => null }, CDR_TARGET);
  page.ctx.setScanned([['SimSun', { family: 'SimSun', familyZh: '宋体', style: 'Regular', styleZh: '' }]]);
  await page.call('trial', { on: true });
  assert.deepEqual(await page.call('apply', { ps: 'SimSun', trial: true }), { ok: true, data: { count: 2, unit: '个对象' } });
  await page.call('trial', { end: true });
  await page.call('docFonts');
  assert.deepEqual(page.callsOf('cdr'), [
    { action: 'trialStart', payload: {} },
    { action: 'apply', payload: { ps: 'SimSun', trial: true, hint: { family: 'SimSun', familyZh: '宋体', style: 'Regular', styleZh: '' } } },
    { action: 'trialEnd', payload: { keep: false } },
    { action: 'docFonts', payload: {} },
  ]);
  assert.deepEqual(page.callsOf('jsx'), []);

  // Only a whole PostScript name followed by a tab counts.
  for (const [ps, known] of [['ArialMT', true], ['Arial', false], ['SimSun', true], ['宋体', false]]) {
    assert.equal(await page.ctx.callScript('has', [ps, {}]), known, ps);
  }
});

test('CorelDRAW without the accessibility permission opens its card', async () => {
  const page = await open({
    cdr: () => {
      throw 'AXPERM:CorelDRAW';
    },
    perm: () => null,
  }, CDR_TARGET);
  assert.deepEqual(await page.call('docFonts'), {
    ok: false,
    error: '栖墨还没有「辅助功能」权限，没法操作「CorelDRAW」，按窗口上方的提示打开。',
  });
  assert.deepEqual(plain(page.ctx.cards), [['CorelDRAW', 'denied', true]]);
});
