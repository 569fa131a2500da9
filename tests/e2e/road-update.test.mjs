// The update road through the real program: a test build that trusts the test key runs
// from a program folder of its own, finds the update that a loopback service offers,
// and on "立即更新" downloads and installs it; the program in the package starts in
// its place while the old one ends. The package is written as zip tools on Windows write
// it, without Unix modes: the installed programs must still be executable. The program folder
// is the user's own (a file of theirs ends in ".old"): only the backups the install made go.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startDisplay, startProgram, waitFor, x11 } from '../support/harness.mjs';
import { click, pageText, press } from './road/user.mjs';
import { startUpdateService, zipOf } from './update/service.mjs';

const shipped = path.dirname(process.env.LUMO_PROGRAM);
const testKeyProgram = process.env.LUMO_PROGRAM_TEST_KEY;

// The processes whose executable is this file now.
function runningFrom(file) {
  return fs.readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/exe`) === file;
    } catch {
      return false;
    }
  }).map(Number);
}

// The version after this one, as the loopback service offers it.
const [major, minor] = process.env.LUMO_VERSION.split('.').map(Number);
const offered = `${major}.${minor + 1}.0`;
const update = {
  type: 'update', product: 'lumo-app', platform: 'linux', version: offered,
  url: `${process.env.LUMO_DOWNLOAD_PREFIX}qimo-${offered}.zip`,
};

test('"立即更新" installs the offered version into the program folder and starts it', {
  timeout: 280000,
}, async (t) => {
  // The running program: the test build, with the real bridge beside it.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-update-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const program = path.join(folder, '栖墨');
  fs.copyFileSync(testKeyProgram, program);
  fs.copyFileSync(path.join(shipped, 'LuMoBridge'), path.join(folder, 'LuMoBridge'));
  for (const f of ['栖墨', 'LuMoBridge']) fs.chmodSync(path.join(folder, f), 0o755);
  fs.writeFileSync(path.join(folder, 'notes.old'), 'the user\'s');
  process.env.LUMO_PROGRAM = program;

  // The package: the shipped build, which trusts only the maker's key.
  const zip = zipOf({ '栖墨': path.join(shipped, '栖墨'), LuMoBridge: path.join(shipped, 'LuMoBridge') },
    { unixModes: false });
  const service = await startUpdateService({
    update: { ...update, notes: '更快的扫描' },
    zip,
  });
  t.after(() => service.stop());

  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, {
    env: { LUMO_SERVICE_URL: service.url, no_proxy: '*', NO_PROXY: '*' },
  });
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();

  // The check at the end of the start shows the bar.
  await waitFor(async () => (await pageText(app, '#upText')) === `栖墨有新版本 ${offered}`, 60000,
    'the update bar');
  const check = service.requests.find((r) => r.path === '/v1/update');
  assert.deepEqual(JSON.parse(check.body), { platform: 'linux', product: 'lumo-app' });
  if (await app.js(`return document.getElementById('tour').classList.contains('show');`)) {
    await click(x, app, win, '#tourSkip');
  }

  await click(x, app, win, '#upBtn');
  await waitFor(async () => (await pageText(app, '#dlgOk')) === '立即更新', 10000, 'the update dialog');
  assert.match(await pageText(app, '#dlgMsg'), /更快的扫描/);
  await click(x, app, win, '#dlgOk');

  // The old program ends by itself once the new files are in place; a failed install
  // shows its dialog instead.
  let ended = null;
  app.exited.then((e) => (ended = e));
  await waitFor(() => ended, 30000, 'the old program\'s end').catch(async (e) => {
    const failure = await app.js(`return document.getElementById('dialog').classList.contains('show') &&
      document.getElementById('dlgTitle').textContent === '没能自动更新' &&
      document.getElementById('dlgMsg').textContent;`).catch(() => null);
    throw failure ? new Error(`the install failed: ${failure}`) : e;
  });
  assert.equal(ended.code, 0, app.stderr);
  assert.ok(service.requests.some((r) => r.method === 'GET' && r.path === '/package.zip'));
  for (const f of ['栖墨', 'LuMoBridge']) {
    assert.ok(fs.readFileSync(path.join(folder, f)).equals(fs.readFileSync(path.join(shipped, f))),
      `${f} is the packaged one`);
    assert.equal(fs.statSync(path.join(folder, f)).mode & 0o111, 0o111, `${f} stays executable`);
  }
  assert.equal(fs.existsSync(path.join(app.dirs.XDG_RUNTIME_DIR, 'lumo-client-update')), false,
    'the work folder is removed');
  assert.deepEqual(fs.readdirSync(folder).filter((f) => f.endsWith('.old')).sort(),
    ['LuMoBridge.old', 'notes.old', '栖墨.old']);

  // The new program runs from the same file, shows its window and page, and removes the
  // backups of the old files.
  const [next] = await waitFor(() => {
    const pids = runningFrom(program);
    return pids.length ? pids : null;
  }, 15000, 'the new program');
  t.after(() => {
    try {
      process.kill(next, 'SIGKILL');
    } catch {}
  });
  await waitFor(() => app.pageLoads === 2, 60000, 'the new program\'s page');
  await waitFor(() => x11(x, 'xdotool', 'search', '--onlyvisible', '--pid', String(next)), 10000,
    'the new program\'s window');
  await waitFor(() => fs.readdirSync(folder).filter((f) => f.endsWith('.old')).join() === 'notes.old', 30000,
    'the backups removed');
  assert.equal(fs.readFileSync(path.join(folder, 'notes.old'), 'utf8'), 'the user\'s');
  assert.equal(fs.existsSync(path.join(folder, '.lumo-update-backups')), false, 'the record goes with them');

  // The packaged build knows only the maker's key: the same offer does not verify there.
  assert.equal(await app.js('await checkUpdate(true); return upOffer;'), null);
  assert.equal(await app.js(`return document.getElementById('upbar').hidden;`), true);
});

test('after "立即更新" fails, the download toast goes and stays gone under and after "没能自动更新"', {
  timeout: 280000,
}, async (t) => {
  // A package without the program in it: the download succeeds, the install refuses it.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-update-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  fs.writeFileSync(path.join(folder, 'readme.txt'), '没有程序');
  const service = await startUpdateService({
    update: { ...update, notes: '' },
    zip: zipOf({ 'readme.txt': path.join(folder, 'readme.txt') }),
  });
  t.after(() => service.stop());
  process.env.LUMO_PROGRAM = testKeyProgram;

  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, { env: { LUMO_SERVICE_URL: service.url, no_proxy: '*', NO_PROXY: '*' } });
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();
  await waitFor(async () => (await pageText(app, '#upText')) === `栖墨有新版本 ${offered}`, 60000, 'the update bar');
  if (await app.js(`return document.getElementById('tour').classList.contains('show');`)) {
    await click(x, app, win, '#tourSkip');
  }
  // A family is selected, as after any use; what the page asks of the host is noted.
  await app.js(`select(cur[1].id, true); window.called = []; const call = Host.call;
    Host.call = (m, ...a) => (called.push(m), call(m, ...a));`);
  await click(x, app, win, '#upBtn');
  await waitFor(async () => (await pageText(app, '#dlgOk')) === '立即更新', 10000, 'the update dialog');
  // By the keys: 查看 hides while the download runs, so the failure has no opener to go back to.
  await waitFor(() => app.js(`return document.activeElement.id === 'dlgOk'`), 5000, 'the focus on 立即更新');
  press(x, win, 'Return');

  const toastShown = () => app.js(`return document.getElementById('toast').classList.contains('show')`);
  await waitFor(async () => (await pageText(app, '#dlgTitle')) === '没能自动更新', 30000, 'the failure dialog');
  assert.equal(await toastShown(), false, 'no download toast under the failure');
  press(x, win, 'Escape');
  await waitFor(async () => !(await app.js(`return document.getElementById('dialog').classList.contains('show')`)),
    5000, 'the dialog closed');
  // The focus went where Enter applies nothing.
  const at = await app.js(`return document.activeElement.id || document.activeElement.tagName`);
  press(x, win, 'Return');
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(await app.js(`return called.filter((m) => m === 'apply')`), [], `Enter on ${at} applied a family`);
  assert.equal(await toastShown(), false, 'no download toast after the failure');
});
