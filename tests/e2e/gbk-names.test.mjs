// File names that are not UTF-8 (GBK, as Chinese zip archives bring them) in the real
// program: a font in the user's font folder and one in an added folder whose own name is
// GBK too are listed, previewed and, for the folder's, activated for other programs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';
import { freshDirs, startDisplay, startProgram, waitFor } from '../support/harness.mjs';

const require = createRequire(import.meta.url);
const { renamedFont } = require('../fonts/sfnt.js');

const SOURCE = '/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf';
const INSTALLED = 'Qimo Gbk Installed';
const FOLDER_FAMILY = 'Qimo Gbk Folder';
// "宋体.ttf", "字体" and "黑体.ttf" in GBK.
const SONGTI = Buffer.from([0xcb, 0xce, 0xcc, 0xe5, 0x2e, 0x74, 0x74, 0x66]);
const ZITI = Buffer.from([0xd7, 0xd6, 0xcc, 0xe5]);
const HEITI = Buffer.from([0xba, 0xda, 0xcc, 0xe5, 0x2e, 0x74, 0x74, 0x66]);

// A path as the program writes it for the page: bytes outside UTF-8 as U+EF80-U+EFFF.
const pathText = (bytes) => [...bytes].map((b) => (b < 0x80 ? String.fromCharCode(b) : String.fromCharCode(0xef00 + b))).join('');
const joinBytes = (...parts) => Buffer.concat(parts.flatMap((p, i) => (i ? [Buffer.from('/'), Buffer.from(p)] : [Buffer.from(p)])));

function fcFiles(dirs, family) {
  const r = spawnSync('fc-list', ['--format', '%{file}\n', family], { env: { ...process.env, ...dirs } });
  assert.equal(r.status, 0, String(r.stderr));
  return r.stdout;
}

test('fonts with GBK file names are listed, previewed and activated', async () => {
  const dirs = freshDirs();
  const fontFolder = path.join(dirs.XDG_DATA_HOME, 'fonts');
  fs.mkdirSync(fontFolder);
  fs.writeFileSync(joinBytes(fontFolder, SONGTI), renamedFont(fs.readFileSync(SOURCE), INSTALLED, 'QimoGbkInstalled'));
  const folder = joinBytes(dirs.HOME, ZITI);
  fs.mkdirSync(folder);
  const file = joinBytes(folder, HEITI);
  fs.writeFileSync(file, renamedFont(fs.readFileSync(SOURCE), FOLDER_FAMILY, 'QimoGbkFolder'));
  const folderText = pathText(folder);
  const fileText = pathText(file);
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  const settingsFile = path.join(data, 'client.json');
  fs.writeFileSync(settingsFile, JSON.stringify({ folders: [{ path: folderText, on: true }], active: [], dock: false }));

  const x = await startDisplay();
  const app = await startProgram(x, { dirs });
  try {
    await Promise.race([app.domReady, app.exited.then(() => assert.fail('program ended: ' + app.stderr))]);
    await waitFor(() => app.js(`return document.querySelectorAll('#list .row').length > 0`), 30000, 'the font list');
    await app.js(`const skip = document.getElementById('tourSkip'); if (skip) skip.click(); return true;`);

    for (const family of [INSTALLED, FOLDER_FAMILY]) {
      // Listed, and drawn in its own font: wider than the fallback alone.
      const drawn = await waitFor(() => app.js(`
        const q = document.getElementById('q');
        q.value = ${JSON.stringify(family)};
        q.dispatchEvent(new Event('input', { bubbles: true }));
        const row = [...document.querySelectorAll('#list .row')]
          .find((r) => r.querySelector('.pv').style.fontFamily.includes(${JSON.stringify(family)}));
        if (!row) return null;
        await document.fonts.load('32px "${family}"');
        const c = document.createElement('canvas').getContext('2d');
        const width = (font) => { c.font = '32px ' + font; return c.measureText('Hamburgefonstiv').width; };
        return { own: width('"${family}", monospace'), fallback: width('monospace') };
      `), 20000, family + ' in the list');
      assert.notEqual(drawn.own, drawn.fallback, family + ' drawn in the fallback font');
    }
    const rules = await app.js(`return document.getElementById('clientFaces').textContent;`);
    assert.ok(rules.includes('"' + FOLDER_FAMILY + '"') && rules.includes('lumo-asset://'), rules);

    // "全部启用" hands the file's path back to the bridge, which links the same file.
    assert.equal(await app.js(`
      document.querySelector('#more [data-act="clientSettings"]').click();
      return document.getElementById('cSettings').classList.contains('show');
    `), true);
    await waitFor(() => app.js(`
      const row = document.querySelector('#cFlist .frow');
      return row && /1 个字体，已临时启用 0 个/.test(row.innerText);
    `), 5000, 'the folder counts');
    await app.js(`document.querySelector('#cFlist .frow [data-act="all"]').click(); return true;`);
    await waitFor(() => app.js(`return /已临时启用 1 个/.test(document.querySelector('#cFlist .frow').innerText);`),
      20000, 'the folder enabled');
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).active, [fileText]);
    const linked = fcFiles(dirs, FOLDER_FAMILY).toString('latin1').trim();
    assert.ok(linked, 'fontconfig does not list the activated font');
    assert.deepEqual(fs.realpathSync.native(Buffer.from(linked, 'latin1'), { encoding: 'buffer' }), file);
  } finally {
    await app.stop();
    await x.stop();
  }
});
