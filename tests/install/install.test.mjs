// The install: the program and its bridge, the desktop entry and its icons where the XDG
// conventions put them, and an entry whose command starts the installed program.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { startProgram, waitFor, webProcessMaps, windowGeometry, withProgram, x11 } from '../support/harness.mjs';

const APP_ID = 'cool.mirel.lumo.client';

// The entry's keys, with the entry's own escapes (\s \n \t \r \\) undone.
function readEntry(file) {
  const keys = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = line.match(/^([A-Za-z]+)=(.*)$/);
    if (m) keys[m[1]] = m[2].replace(/\\([sntr\\])/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r', '\\': '\\' })[c]);
  }
  return keys;
}

// The arguments of an Exec value: quoted arguments keep their spaces, and inside the quotes a
// backslash takes the next character as it is; %% is one %.
function execArgs(exec) {
  const args = [];
  for (const m of exec.matchAll(/"((?:[^"\\]|\\.)*)"|(\S+)/g)) {
    args.push((m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : m[2]).replace(/%%/g, '%'));
  }
  return args;
}

test('an install into a fresh prefix starts from its desktop entry', async (t) => {
  // Spaces and the characters that Exec quotes, in the prefix's name.
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-install-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const prefix = path.join(base, 'prefix $`"%');
  const install = spawnSync(process.env.CMAKE_COMMAND, ['--install', process.env.LUMO_BUILD_DIR, '--prefix', prefix],
    { encoding: 'utf8' });
  assert.equal(install.status, 0, install.stderr);

  const program = path.join(prefix, 'bin/栖墨');
  for (const file of [program, path.join(prefix, 'bin/LuMoBridge')]) fs.accessSync(file, fs.constants.X_OK);
  for (const size of [16, 24, 32, 48, 64, 128, 256]) {
    fs.accessSync(path.join(prefix, `share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`));
  }
  const entryFile = path.join(prefix, `share/applications/${APP_ID}.desktop`);
  const valid = spawnSync('desktop-file-validate', [entryFile], { encoding: 'utf8' });
  assert.equal(valid.status, 0, valid.stdout + valid.stderr);
  assert.equal(valid.stdout + valid.stderr, '');
  const entry = readEntry(entryFile);
  assert.equal(entry.Name, '栖墨');
  assert.deepEqual(entry.Categories.split(';').filter(Boolean), ['Graphics']);
  assert.equal(entry.Icon, APP_ID);
  assert.deepEqual(execArgs(entry.Exec), [program]);

  // Another module in the shared bin folder is no business of the page's process.
  fs.copyFileSync(path.join(prefix, 'bin/lumo-web-extension.so'), path.join(prefix, 'bin/other-module.so'));

  // Started by the entry's command, the installed program finds its bridge beside it, its
  // page's process loads the module installed beside it and no other, and its window carries the class the entry names; a second start from the entry shows it.
  process.env.LUMO_PROGRAM = execArgs(entry.Exec)[0];
  await withProgram({ wm: true, tray: true }, async (x, app) => {
    assert.deepEqual(await app.js(`return await __LUMO__.invoke('native', { m: 'target', a: {} })`), { current: null });
    const maps = webProcessMaps(app.pid);
    assert.ok(maps.includes(path.join(prefix, 'bin/lumo-web-extension.so')), 'the page loads the installed module');
    assert.ok(!maps.includes('other-module.so'), 'the page loads no other module of the folder');
    const id = await app.mainWindow();
    assert.equal(x11(x, 'xprop', '-id', id, 'WM_CLASS'), `WM_CLASS(STRING) = "${entry.StartupWMClass}", "${entry.StartupWMClass}"`);
    await app.js('await __LUMO__.close()');
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'the window hidden');
    const second = await startProgram(x, { dirs: app.dirs, control: false });
    assert.equal((await second.exited).code, 0);
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown by a second start');
  });
});

test('a prefix relative to the working directory gives the entry the absolute path of the program', (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-install-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  const install = spawnSync(process.env.CMAKE_COMMAND, ['--install', process.env.LUMO_BUILD_DIR, '--prefix', 'relative'],
    { cwd: base, encoding: 'utf8' });
  assert.equal(install.status, 0, install.stderr);
  const entry = readEntry(path.join(base, `relative/share/applications/${APP_ID}.desktop`));
  const program = path.join(base, 'relative/bin/栖墨');
  assert.deepEqual(execArgs(entry.Exec), [program]);
  fs.accessSync(program, fs.constants.X_OK);
});
