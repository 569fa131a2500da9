// Font folders in the real program with the real bridge: a folder font that fontconfig does
// not know is listed after "完成", previewed from its file, enabled and disabled for other
// programs through fontconfig, enabled again at the next start and removed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import {
  freshDirs, screenshot, sleep, startDisplay, startProgram, waitFor, windowGeometry,
} from '../support/harness.mjs';

const require = createRequire(import.meta.url);
const { renamedFont } = require('../fonts/sfnt.js');

const FAMILY = 'Qimo Probe Serif';
const SOURCE = '/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf';
const SHOTS = process.env.LUMO_SHOTS || '';

// What fontconfig shows a program of this user, with the test's private folders.
function fcFamilies(dirs) {
  const r = spawnSync('fc-list', [FAMILY, 'family'], { env: { ...process.env, ...dirs }, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.trim();
}

async function ready(app) {
  await Promise.race([
    app.domReady,
    app.exited.then(() => assert.fail('program ended: ' + app.stderr)),
  ]);
  await waitFor(() => app.js(`return document.querySelectorAll('#list .row').length > 0`), 30000, 'the font list');
  // The first-run tour would cover the list.
  await app.js(`const skip = document.getElementById('tourSkip'); if (skip) skip.click(); return true;`);
}

const openSheet = (app) => app.js(`
  document.querySelector('#more [data-act="clientSettings"]').click();
  return document.getElementById('cSettings').classList.contains('show');
`);

const rowText = (app, i) => app.js(`
  const row = document.querySelectorAll('#cFlist .frow')[${i}];
  return row ? row.innerText : '';
`);

const clickRow = (app, i, act) => app.js(`
  document.querySelectorAll('#cFlist .frow')[${i}].querySelector('[data-act="${act}"]').click();
  return true;
`);

// The pixels of a page rectangle on the screen, as one string per row.
function grab(x, geo, rect, name) {
  const shot = screenshot(x, SHOTS ? path.join(SHOTS, name + '.ppm') : undefined);
  const lines = [];
  for (let y = geo.y + rect.top; y < geo.y + rect.bottom; y++) {
    const line = [];
    for (let px = geo.x + rect.left; px < geo.x + rect.right; px++) line.push(shot.at(px, y).join(','));
    lines.push(line.join(' '));
  }
  return lines;
}

test('a folder font is listed, previewed from its file, enabled, disabled and enabled again at start', async () => {
  const dirs = freshDirs();
  const folder = path.join(dirs.HOME, 'Fonts to try');
  const odd = path.join(dirs.HOME, 'a&<b>"q');
  fs.mkdirSync(folder);
  const file = path.join(folder, 'QimoProbeSerif.ttf');
  fs.writeFileSync(file, renamedFont(fs.readFileSync(SOURCE), FAMILY, 'QimoProbeSerif-Regular'));
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  const settingsFile = path.join(data, 'client.json');
  fs.writeFileSync(settingsFile, JSON.stringify({
    folders: [{ path: folder, on: false }, { path: odd, on: false, src: 'baidu' }],
    active: [],
    // A window at the screen's edge would hide itself against it.
    dock: false,
  }));
  assert.equal(fcFamilies(dirs), '', 'fontconfig must not know the test font beforehand');

  const x = await startDisplay();
  let app = await startProgram(x, { dirs });
  try {
    await ready(app);
    assert.equal(await openSheet(app), true);
    const sheet = await app.js(`
      const s = document.getElementById('cSettings');
      const rows = [...s.querySelectorAll('#cFlist .frow')];
      return {
        title: s.querySelector('.sh').textContent,
        add: document.getElementById('cFAdd').innerText,
        rows: rows.map((r) => ({ name: r.querySelector('.fp').title, text: r.innerText })),
      };
    `);
    assert.equal(sheet.title, '字体添加');
    assert.match(sheet.add, /本地文件夹[\s\S]*电脑、移动硬盘、NAS 里的字体/);
    assert.deepEqual(sheet.rows.map((r) => r.name), [folder, odd]);
    assert.match(sheet.rows[1].text.trim(), /^a&<b>"q\s*百度网盘/);
    assert.ok(sheet.rows[1].text.includes(odd) && sheet.rows[1].text.includes('已隐藏'), sheet.rows[1].text);
    const clouds = await waitFor(() => app.js(`
      const cards = [...document.querySelectorAll('#cClouds .cloud')];
      return cards.length === 2 && cards.map((c) => ({ text: c.innerText, open: !!c.querySelector('[data-act=cloud]') }));
    `), 5000, 'cloud cards');
    // Quark has no client for this system.
    assert.match(clouds[1].text, /夸[\s\S]*夸克网盘[\s\S]*没有检测到客户端，装好后下载字体文件夹再选[\s\S]*选择…/);
    assert.equal(clouds[1].open, false);
    assert.equal(clouds[0].open, fs.existsSync('/opt/baidunetdisk'));

    // Showing the folder and closing with "完成" rescans; the family joins the list.
    await app.js(`
      const box = document.querySelector('#cFlist .frow input[type=checkbox]');
      box.click();
      return true;
    `);
    await app.js(`document.getElementById('cFDone').click(); return true;`);
    await app.js(`
      const q = document.getElementById('q');
      q.value = ${JSON.stringify(FAMILY)};
      q.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    `);
    const rect = await waitFor(() => app.js(`
      const row = [...document.querySelectorAll('#list .row')]
        .find((r) => r.querySelector('.pv').style.fontFamily.includes(${JSON.stringify(FAMILY)}));
      if (!row || !document.fonts.check('16px "${FAMILY}"')) return null;
      await document.fonts.ready;
      const r = row.querySelector('.pv').getBoundingClientRect();
      return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) };
    `), 20000, 'the folder family in the list');
    assert.ok(rect.right - rect.left > 50 && rect.bottom - rect.top > 10, JSON.stringify(rect));

    // The same row with and without the preview rule.
    const id = await app.mainWindow();
    const geo = await waitFor(() => {
      const g = windowGeometry(x, id);
      return g.viewable && g;
    }, 10000, 'the window shown');
    await sleep(500);
    const drawn = grab(x, geo, rect, 'with-rule');
    const rules = await app.js(`
      const style = document.getElementById('clientFaces');
      const text = style.textContent;
      style.textContent = '';
      return text;
    `);
    assert.ok(rules.includes('"' + FAMILY + '"') && rules.includes('lumo-asset://'), rules);
    await sleep(500);
    const fallback = grab(x, geo, rect, 'without-rule');
    const changed = drawn.filter((line, i) => line !== fallback[i]).length;
    assert.ok(changed > (rect.bottom - rect.top) / 3, 'rows drawn differently: ' + changed);
    await app.js(`document.getElementById('clientFaces').textContent = ${JSON.stringify(rules)}; return true;`);

    // "全部启用" makes fontconfig see the font, "停用" takes it away again.
    await openSheet(app);
    await waitFor(async () => /1 个字体，已临时启用 0 个/.test(await rowText(app, 0)), 5000, 'the counts');
    await clickRow(app, 0, 'all');
    await waitFor(async () => /已临时启用 1 个/.test(await rowText(app, 0)), 20000, 'the folder enabled');
    assert.ok(fcFamilies(dirs).includes(FAMILY));
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).active, [file]);
    assert.doesNotMatch(await rowText(app, 0), /全部启用/);

    await clickRow(app, 0, 'off');
    await waitFor(async () => /已临时启用 0 个/.test(await rowText(app, 0)), 20000, 'the folder disabled');
    assert.equal(fcFamilies(dirs), '');
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).active, []);

    // Enabled again, then the session's activation is lost as at a log-off; the next start
    // activates the recorded file again.
    await clickRow(app, 0, 'all');
    await waitFor(async () => /已临时启用 1 个/.test(await rowText(app, 0)), 20000, 'the folder enabled again');
    await app.stop();
    fs.rmSync(path.join(dirs.XDG_RUNTIME_DIR, 'lumo-fonts'), { recursive: true, force: true });
    assert.equal(fcFamilies(dirs), '');
    app = await startProgram(x, { dirs });
    await ready(app);
    await waitFor(() => fcFamilies(dirs).includes(FAMILY), 20000, 'the font activated at start');

    // "移除" turns the folder's fonts off and takes the folder out of the list.
    assert.equal(await openSheet(app), true);
    await clickRow(app, 0, 'del');
    await waitFor(async () => (await rowText(app, 0)).includes(odd), 20000, 'the folder removed');
    assert.equal(fcFamilies(dirs), '');
    const after = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    assert.deepEqual([after.folders.map((f) => f.path), after.active], [[odd], []]);
  } finally {
    await app.stop();
    await x.stop();
  }
});
