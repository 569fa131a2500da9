// Single instance and start-up failure of the real program.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { freshDirs, sleep, startProgram, waitFor, windowGeometry, withProgram } from '../support/harness.mjs';

test('a second start exits 0 after about 3 s and brings the hidden window back', async () => {
  await withProgram({ wm: true, tray: true }, async (x, app) => {
    const id = await app.mainWindow();
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown');
    // Close with closing to the background on (the default): hidden, still running.
    await app.js('await __LUMO__.close()');
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'the window hidden');
    await sleep(300);
    assert.equal(app.proc.exitCode, null);

    const second = await startProgram(x, { dirs: app.dirs, control: false });
    const end = await second.exited;
    assert.equal(end.code, 0, second.stderr);
    assert.ok(end.ms > 3000 && end.ms < 20000, `second start lived ${end.ms} ms`);
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown again');
    assert.equal(app.proc.exitCode, null);
  });
});

test('a start without a display fails with 101 and the start-up message', async () => {
  const app = await startProgram(null, { control: false });
  const end = await app.exited;
  assert.equal(end.code, 101);
  assert.match(app.stderr, /^栖墨启动失败: /);
});

// Something at the lock's name that no instance could hold ends the start with the reason,
// not silently as though another instance ran.
test('a lock that is a folder, a FIFO or a link fails the start with 101 and the reason', async () => {
  for (const [kind, plant] of [
    ['folder', (lock) => fs.mkdirSync(lock)],
    ['fifo', (lock) => execFileSync('mkfifo', [lock])],
    ['link', (lock) => fs.symlinkSync(path.join(path.dirname(lock), 'elsewhere'), lock)],
  ]) {
    const dirs = freshDirs();
    const lock = path.join(dirs.XDG_RUNTIME_DIR, 'cool.mirel.lumo.client.single');
    plant(lock);
    const app = await startProgram(null, { dirs, control: false });
    const end = await app.exited;
    assert.equal(end.code, 101, kind);
    assert.equal(app.stderr, `栖墨启动失败: ${lock}: 不是当前用户自己的普通文件\n`, kind);
  }
});
