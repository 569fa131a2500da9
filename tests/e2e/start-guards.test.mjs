// What the program's surroundings can hold against its start, in the real program: a limit
// on file sizes, a FIFO at the program's own fontconfig file, a lock that no instance can hold.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  focusWindow, freshDirs, programPath, sleep, startDisplay, startProgram, x11,
} from '../support/harness.mjs';
import { panelStarted } from './road/user.mjs';

const libraryPath = (dirs) => path.join(dirs.XDG_CONFIG_HOME, '砚川', 'library.json');

// The program started through a shell that sets a file-size limit (ulimit -f, in 512-byte
// blocks), as a login shell or a service manager may.
function limitedProgram(dirs, bytes) {
  const wrapper = path.join(dirs.HOME, 'limited');
  fs.writeFileSync(wrapper, `#!/bin/sh\nulimit -f ${bytes / 512}\nexec '${programPath()}'\n`, { mode: 0o755 });
  return wrapper;
}

async function startedWith(t, dirs, program) {
  const x = await startDisplay({});
  t.after(() => x.stop());
  const saved = process.env.LUMO_PROGRAM;
  process.env.LUMO_PROGRAM = program;
  try {
    const app = await startProgram(x, { dirs });
    t.after(() => app.stop());
    return app;
  } finally {
    process.env.LUMO_PROGRAM = saved;
  }
}

// Messages between the program and its page that outgrow the limit used to end the program
// with SIGXFSZ as the web view made room for them: a library of 3 MB did at every start. Such
// a message now fails in the web view (the page waits for that answer), and nothing ends.
test('under a file-size limit smaller than the library the program keeps running and the library stays',
  { timeout: 120000 }, async (t) => {
    const dirs = freshDirs();
    const fonts = {};
    for (let i = 0; i < 60000; i++) fonts[`Family ${i}`] = { fav: true, alias: `alias number ${i}` };
    const library = JSON.stringify({ v: 1, tags: [], fonts, first: {} });
    fs.mkdirSync(path.dirname(libraryPath(dirs)), { recursive: true });
    fs.writeFileSync(libraryPath(dirs), library);
    const app = await startedWith(t, dirs, limitedProgram(dirs, 1 << 20));
    await Promise.race([app.domReady, app.exited]);
    const end = await Promise.race([app.exited, sleep(8000).then(() => null)]);
    assert.equal(end, null, `the program ended: ${JSON.stringify(end)} ${app.stderr}`);
    assert.equal(fs.readFileSync(libraryPath(dirs), 'utf8'), library);
  });

// fontconfig reads the program's own file in conf.d as the toolkit starts: a FIFO there (or a
// link to one) held the start for good. Only a plain file is the program's file.
test('whatever is at the program\'s fontconfig file but a plain file goes before the start; a plain file stays',
  { timeout: 200000 }, async (t) => {
    const cases = [
      ['fifo', (file) => execFileSync('mkfifo', [file]), false],
      ['link to a fifo', (file) => {
        execFileSync('mkfifo', [`${file}.fifo`]);
        fs.symlinkSync(`${file}.fifo`, file);
      }, false],
      ['empty folder', (file) => fs.mkdirSync(file), false],
      ['plain file', (file) => fs.writeFileSync(file, '<fontconfig></fontconfig>\n'), true],
    ];
    for (const [kind, plant, stays] of cases) {
      await t.test(kind, async (t) => {
        const dirs = freshDirs();
        const file = path.join(dirs.XDG_CONFIG_HOME, 'fontconfig/conf.d/60-lumo-session-fonts.conf');
        fs.mkdirSync(path.dirname(file), { recursive: true });
        plant(file);
        const app = await startedWith(t, dirs, programPath());
        await panelStarted(app);
        // The bridge rewrites a plain file there to list this session's folder.
        if (stays) assert.match(fs.readFileSync(file, 'utf8'), /<dir>.*lumo-fonts<\/dir>/);
        else assert.throws(() => fs.lstatSync(file), { code: 'ENOENT' });
      });
    }
  });

// Started from the desktop's menu, the program's standard error reaches nobody: a start that
// fails shows its reason in a message box as well, and ends with 101 once that is closed.
test('a lock that no instance can hold shows the failure in a message box, and the start ends with 101 once it is closed',
  { timeout: 60000 }, async (t) => {
    const dirs = freshDirs();
    const lock = path.join(dirs.XDG_RUNTIME_DIR, 'cool.mirel.lumo.client.single');
    fs.mkdirSync(lock);
    // A window manager hands the message box the keyboard, as a desktop does.
    const x = await startDisplay({ wm: true });
    t.after(() => x.stop());
    const app = await startProgram(x, { dirs, control: false });
    t.after(() => app.stop());
    await focusWindow(x, '栖墨启动失败');
    await sleep(300);
    assert.equal(app.proc.exitCode, null, 'the program waits for the message box');
    x11(x, 'xdotool', 'key', 'Escape');
    const end = await app.exited;
    assert.equal(end.code, 101);
    assert.equal(app.stderr, `栖墨启动失败: ${lock}: 不是当前用户自己的普通文件\n`);
  });
