// The file dialogs of `native` in the real program: shown on the desktop, answered by keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { focusWindow, startDisplay, startProgram, x11 } from '../../support/harness.mjs';

// Starts a call in the page without waiting for it; `settled` gives its outcome later.
async function startCall(app, slot, m, a) {
  await app.js(`window[${JSON.stringify(slot)}] = __LUMO__.invoke('native', ${JSON.stringify({ m, a })})
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
    return true;`);
  return () => app.js(`return await window[${JSON.stringify(slot)}];`);
}

// Gives the dialog of that caption the keyboard and types the keys.
async function answerDialog(x, title, ...keys) {
  await focusWindow(x, title);
  for (const key of keys) x11(x, 'xdotool', 'key', '--clearmodifiers', key);
}

test('the file dialogs answer the page', async (t) => {
  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x);
  t.after(() => app.stop());
  await app.domReady;
  const folder = path.join(app.dirs.HOME, '字体');
  fs.mkdirSync(folder);

  await t.test('a cancelled open dialog gives null', async () => {
    const settled = await startCall(app, 'open', 'openDialog', { title: '导入资料库', types: ['json'] });
    await answerDialog(x, '导入资料库', 'Escape');
    assert.deepEqual(await settled(), { ok: true, value: null });
  });

  await t.test('pickFolders starts in the named folder and gives the chosen ones', async () => {
    const settled = await startCall(app, 'pick', 'pickFolders', { title: '添加字体文件夹', dir: folder });
    await answerDialog(x, '添加字体文件夹', 'Return');
    assert.deepEqual(await settled(), { ok: true, value: [folder] });
  });

  await t.test('the save dialog proposes the name and gives the chosen path', async () => {
    const settled = await startCall(app, 'save', 'saveDialog', { title: '导出资料库', name: 'library.json' });
    await answerDialog(x, '导出资料库', 'Return');
    const reply = await settled();
    assert.equal(reply.ok, true);
    assert.equal(path.basename(reply.value), 'library.json');
    assert.ok(path.isAbsolute(reply.value), reply.value);
  });
});
