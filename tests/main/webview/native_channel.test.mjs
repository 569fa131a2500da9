// The page's calls of `native` through the real program and its web view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { startDisplay, startProgram } from '../../support/harness.mjs';

// Runs one native call in the page: {ok, value} or {ok: false, error, type}.
const callNative = (app, m, a) =>
  app.js(`try {
    return { ok: true, value: await __LUMO__.invoke('native', ${JSON.stringify({ m, a })}) };
  } catch (e) {
    return { ok: false, error: e, type: typeof e };
  }`);

test('the page calls native and gets its replies', async (t) => {
  const x = await startDisplay();
  t.after(() => x.stop());
  const app = await startProgram(x);
  t.after(() => app.stop());
  await app.domReady;
  const { dirs } = app;

  await t.test('info maps the environment, keys sorted', async () => {
    const reply = await callNative(app, 'info', {});
    assert.equal(reply.ok, true);
    assert.deepEqual(Object.keys(reply.value), [
      'dev', 'home', 'local', 'platform', 'support', 'tmp', 'tray', 'version', 'windir']);
    assert.deepEqual(reply.value, {
      dev: false,
      home: dirs.HOME,
      local: dirs.XDG_DATA_HOME,
      platform: 'linux',
      support: dirs.XDG_CONFIG_HOME,
      tmp: dirs.TMPDIR + '/',
      tray: false, // no tray runs on this display
      version: reply.value.version,
      windir: '',
    });
    assert.match(reply.value.version, /^\d+\.\d+\.\d+/);
  });

  const folder = path.join(dirs.HOME, '字体 库');
  const file = path.join(folder, 'new', 'client.json');

  await t.test('writeText creates folders and replaces the file', async () => {
    const text = JSON.stringify({ 名称: '思源黑体', on: true });
    assert.deepEqual(await callNative(app, 'writeText', { path: file, text }), { ok: true, value: true });
    assert.equal(fs.readFileSync(file, 'utf8'), text);
    assert.equal(fs.existsSync(path.join(folder, 'new', 'client.tmp~')), false);
  });

  await t.test('list gives one row per entry', async () => {
    fs.writeFileSync(path.join(folder, 'a.ttf'), Buffer.alloc(300, 7));
    fs.utimesSync(path.join(folder, 'a.ttf'), 1_500_000_000, 1_500_000_000);
    const reply = await callNative(app, 'list', { dir: folder });
    assert.equal(reply.ok, true);
    const rows = reply.value.sort((p, q) => (p[0] < q[0] ? -1 : 1));
    assert.deepEqual(rows.map((r) => r.slice(0, 2)), [['a.ttf', false], ['new', true]]);
    assert.deepEqual(rows[0], ['a.ttf', false, 300, 1_500_000_000]);
  });

  await t.test('read gives Base64 of the range', async () => {
    const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    const font = path.join(folder, 'range.bin');
    fs.writeFileSync(font, bytes);
    const reply = await callNative(app, 'read', { path: font, offset: 250, length: 100 });
    assert.deepEqual(reply, { ok: true, value: bytes.subarray(250).toString('base64') });
  });

  await t.test('names outside the table reach the bridge process', async () => {
    const reply = await callNative(app, 'target', {});
    assert.equal(reply.ok, true);
    assert.ok('current' in reply.value, JSON.stringify(reply.value));
    // A case variant of a served name is the bridge's to refuse.
    const refused = await callNative(app, 'Info', {});
    assert.equal(refused.ok, false);
    assert.equal(refused.type, 'string');
  });

  await t.test('a rejected call reaches the page as a plain string', async () => {
    const cases = [
      ['openDir', { path: path.join(dirs.HOME, 'unplugged') }, '文件夹不存在（可能是移动硬盘没插上）'],
      ['read', { path: path.join(dirs.HOME, 'none.ttf') }, 'No such file or directory (os error 2)'],
    ];
    for (const [m, a, error] of cases) {
      assert.deepEqual(await callNative(app, m, a), { ok: false, error, type: 'string' }, m);
    }
  });
});
