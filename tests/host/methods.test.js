'use strict';
// The host layer's method table: dialogs and files, the native hand-offs, try-outs.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain } = require('./page');

test('exportLib proposes a dated name and writes the library under the chosen name', async (t) => {
  const cases = [
    { chosen: '/home/mo/导出/mine', file: '/home/mo/导出/mine.json', name: 'mine.json' },
    { chosen: '/home/mo/mine.json', file: '/home/mo/mine.json', name: 'mine.json' },
    { chosen: '/home/mo/MINE.JSON', file: '/home/mo/MINE.JSON', name: 'MINE.JSON' },
    { chosen: '/home/mo/mine.json.bak', file: '/home/mo/mine.json.bak.json', name: 'mine.json.bak.json' },
    { chosen: '/home/mo/a\\b', file: '/home/mo/a\\b.json', name: 'a\\b.json' },
  ];
  for (const c of cases) {
    await t.test(c.chosen, async () => {
      const page = await makeHost({ natives: { saveDialog: () => c.chosen } }).open();
      const before = new Date().toISOString().slice(0, 10);
      const reply = await page.call('exportLib', { json: '{"v":1}' });
      const after = new Date().toISOString().slice(0, 10);
      assert.deepEqual(reply, { ok: true, data: { name: c.name } });
      const [dialog] = page.callsOf('saveDialog');
      assert.equal(dialog.title, '导出栖墨资料库');
      assert.ok([before, after].map((d) => `栖墨资料库-${d}.json`).includes(dialog.name), dialog.name);
      assert.deepEqual(page.callsOf('writeText'), [{ path: c.file, text: '{"v":1}' }]);
    });
  }
});

test('cancelled dialogs answer null and touch no file', async (t) => {
  for (const method of ['exportLib', 'importLib', 'openTxt']) {
    await t.test(method, async () => {
      const page = await makeHost({ natives: { saveDialog: () => null, openDialog: () => null } }).open();
      assert.deepEqual(await page.call(method, { json: '{}' }), { ok: true, data: null });
      assert.deepEqual(page.callsOf('writeText'), []);
      assert.deepEqual(page.callsOf('readText').length, 1, 'only client.json was read');
    });
  }
});

test('importLib and openTxt read the chosen file', async (t) => {
  const cases = [
    { method: 'importLib', text: '{"a":1}', data: { json: '{"a":1}' }, types: ['json'], title: '导入栖墨资料库' },
    { method: 'importLib', text: null, data: { json: null }, types: ['json'], title: '导入栖墨资料库' },
    { method: 'openTxt', text: '\ufeff思源黑体\n', data: { text: '思源黑体\n' }, types: ['txt'], title: '选择字体名单（TXT）' },
    { method: 'openTxt', text: null, data: { text: '' }, types: ['txt'], title: '选择字体名单（TXT）' },
  ];
  for (const c of cases) {
    await t.test(`${c.method} ${JSON.stringify(c.text)}`, async () => {
      const page = makeHost({ natives: { openDialog: () => '/x/list' } });
      if (c.text !== null) page.files.put('/x/list', c.text);
      await page.open();
      assert.deepEqual(await page.call(c.method), { ok: true, data: c.data });
      assert.deepEqual(page.callsOf('openDialog'), [{ types: c.types, title: c.title }]);
    });
  }
});

// readText gives nothing for a file that is not UTF-8: a backup is then read with its bad
// bytes replaced (the panel can tell the user what it is), and one that cannot be read at
// all fails with the reason.
test('importLib reads a file that is not UTF-8 with its bad bytes replaced, and names one it cannot read', async () => {
  const bytes = Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]);
  const page = makeHost({
    natives: {
      openDialog: () => '/x/backup.json',
      readText: () => null,
      range: () => bytes,
    },
  });
  page.files.put('/x/backup.json', 'x'.repeat(bytes.length));
  await page.open();
  assert.deepEqual(await page.call('importLib'), { ok: true, data: { json: '{"\ufffd":1}' } });
  page.natives.range = () => {
    throw 'Permission denied (os error 13)';
  };
  assert.deepEqual(await page.call('importLib'),
    { ok: false, error: 'backup.json 读不出来（Permission denied (os error 13)）' });
});

test('bridge and service methods pass their arguments on as texts', async () => {
  const echo = (a, call) => ({ m: call.m, a });
  const page = await makeHost({
    natives: { copy: echo, reveal: echo, shop: echo, online: echo, selfUpdate: echo },
  }).open();
  const cases = [
    ['copy', { text: 'Noto Sans' }, { m: 'copy', a: { text: 'Noto Sans' } }],
    ['copy', { text: 12 }, { m: 'copy', a: { text: '12' } }],
    ['copy', {}, { m: 'copy', a: { text: '' } }],
    ['reveal', { file: '/f/a.ttf' }, { m: 'reveal', a: { path: '/f/a.ttf' } }],
    ['shop', { url: 'https://example.com/' }, { m: 'shop', a: { url: 'https://example.com/' } }],
    ['online', { action: 'update', manual: true }, { m: 'online', a: { action: 'update', manual: true } }],
    ['selfUpdate', { x: 1 }, { m: 'selfUpdate', a: {} }],
  ];
  for (const [method, payload, data] of cases) {
    assert.deepEqual(await page.call(method, payload), { ok: true, data }, method);
  }
});

// A design program that answers script operations from a table; the real script calls
// replace the placeholder that the host layer carries until they are added.
const SCRIPTS = `
globalThis.ops = [];
globalThis.failing = {};
function hostCall(operation, args) {
  globalThis.ops.push([operation].concat(args || []));
  if (globalThis.failing[operation]) return Promise.reject(new Error(globalThis.failing[operation]));
  if (globalThis.answer) return Promise.resolve(globalThis.answer(operation));
  return Promise.resolve(operation === 'docFonts' ? ['A-Regular'] : operation === 'apply' ? { count: 1 } : true);
}`;

async function withScripts() {
  const page = await makeHost({ extra: SCRIPTS }).open();
  page.ops = () => plain(page.ctx.ops.splice(0));
  return page;
}

const DROPPED = { ok: true, data: { dropped: true } };

test('a try-out step reaches the design program only while a try-out runs; a plain apply always', async () => {
  const page = await withScripts();
  assert.deepEqual(await page.call('apply', { ps: 'A-Regular', trial: true }), DROPPED);
  await page.call('trial', { on: true });
  await page.call('apply', { ps: 'A-Regular', trial: true });
  await page.call('apply', { ps: 'A-Regular', trial: false });
  assert.deepEqual(await page.call('trial', { end: true, keep: true }), { ok: true, data: true });
  assert.deepEqual(await page.call('apply', { ps: 'A-Regular', trial: true }), DROPPED);
  await page.call('apply', { ps: 'A-Regular' });
  const hint = { family: '', familyZh: '', style: '', styleZh: '' };
  assert.deepEqual(page.ops(), [
    ['trialStart'],
    ['apply', 'A-Regular', true, hint],
    ['apply', 'A-Regular', false, hint],
    ['trialEnd', true],
    ['apply', 'A-Regular', false, hint],
  ]);
});

test('ending a try-out tells whether the design program took all of it back', async () => {
  for (const [reply, data] of [[true, true], [false, false], ['closed', 'closed'], [null, true], [{}, true], ['other', true]]) {
    const page = await withScripts();
    page.ctx.answer = (operation) => (operation === 'trialEnd' ? reply : true);
    await page.call('trial', { on: true });
    assert.deepEqual(await page.call('trial', { end: true, keep: false }), { ok: true, data }, JSON.stringify(reply));
  }
});

test('an end that comes after another design program ended the try-out asks no design program', async () => {
  for (const keep of [false, true]) {
    const page = await withScripts();
    page.emit({ event: 'target', data: { kind: 'ps', name: 'Photoshop', pid: 4 } });
    await page.call('trial', { on: true });
    page.emit({ event: 'target', data: { kind: 'ai', name: 'Illustrator', pid: 5 } });
    await page.settle();
    // The panel had not heard of it yet: Esc or Enter still ends its try-out.
    assert.deepEqual(await page.call('trial', { end: true, keep }), { ok: true, data: keep });
    assert.deepEqual(page.ops(), [['trialStart']]);
  }
});

test('a try-out start that the design program answers after another one came into use starts none', async () => {
  const page = await withScripts();
  page.emit({ event: 'target', data: { kind: 'ps', name: 'Photoshop', pid: 4 } });
  await page.settle();
  page.ctx.answer = (operation) => {
    if (operation === 'trialStart') page.emit({ event: 'target', data: { kind: 'ai', name: 'Illustrator', pid: 5 } });
    return true;
  };
  assert.deepEqual(await page.call('trial', { on: true }), { ok: false, error: '设计软件换了，请重新开始试字' });
  assert.deepEqual(await page.call('apply', { ps: 'B', trial: true }), DROPPED);
  assert.deepEqual(page.ops().map((op) => op[0]), ['trialStart']);
});

test('ending a try-out clears it even when the design program fails to end it', async () => {
  const page = await withScripts();
  await page.call('trial', { on: true });
  page.ctx.failing.trialEnd = '没有打开的文档';
  assert.deepEqual(await page.call('trial', { end: true }), { ok: false, error: '没有打开的文档' });
  assert.deepEqual(await page.call('apply', { ps: 'B', trial: true }), DROPPED);
  assert.deepEqual(page.ops().map((op) => op.slice(0, 3)), [['trialStart'], ['trialEnd', false]]);
});

test('a refused try-out start starts none: its steps are dropped', async () => {
  const page = await withScripts();
  page.ctx.failing.trialStart = '先选中文字图层';
  assert.deepEqual(await page.call('trial', { on: true }), { ok: false, error: '先选中文字图层' });
  assert.deepEqual(await page.call('trial', {}), { ok: true, data: true });
  assert.deepEqual(await page.call('apply', { ps: 'B', trial: true }), DROPPED);
  assert.deepEqual(page.ops().map((op) => op.slice(0, 3)), [['trialStart']]);
});

test('docFonts asks the design program only when one is in use', async () => {
  const page = await withScripts();
  assert.deepEqual(await page.call('docFonts'), { ok: true, data: [] });
  assert.deepEqual(page.ops(), []);
  page.emit({ event: 'target', data: { kind: 'ps', name: 'Photoshop', pid: 4 } });
  await page.settle();
  assert.deepEqual(await page.call('docFonts'), { ok: true, data: ['A-Regular'] });
  assert.deepEqual(page.ops(), [['docFonts']]);
});
