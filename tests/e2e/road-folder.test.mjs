// A font in a folder that nobody installed: listed as not enabled, and a click applies it
// in the modelled Photoshop after the real bridge has enabled it through fontconfig,
// where that Photoshop finds its fonts.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, startDisplay, startProgram, waitFor, x11 } from '../support/harness.mjs';
import { click, pageText, programWithTestBridge } from './road/user.mjs';

const require = createRequire(import.meta.url);
const { renamedFont } = require('../fonts/sfnt.js');

const FAMILY = 'Qimo Road Serif';
const PS = 'QimoRoadSerif-Regular';
const SOURCE = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

const fontconfigKnows = (dirs) =>
  spawnSync('fc-list', [FAMILY, 'family'], { env: { ...process.env, ...dirs }, encoding: 'utf8' }).stdout.trim() !== '';

test('a click on a folder font enables it and applies it', { timeout: 240000 }, async (t) => {
  const road = programWithTestBridge(t);
  road.control({ fontconfig: true });
  const dirs = freshDirs();
  const folder = path.join(dirs.HOME, 'Fonts to try');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'QimoRoadSerif.ttf'), renamedFont(fs.readFileSync(SOURCE), FAMILY, PS));
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'client.json'), JSON.stringify({
    folders: [{ path: folder, on: true }],
    active: [],
    dock: false,
  }));
  assert.equal(fontconfigKnows(dirs), false, 'fontconfig must not know the folder font beforehand');

  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, { dirs, env: road.env });
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();
  await waitFor(() => app.js(`return document.querySelectorAll('#list .row').length > 0 &&
    document.getElementById('tour').classList.contains('show');`), 60000, 'the list under the tour');
  await click(x, app, win, '#tourSkip');
  await waitFor(async () => (await pageText(app, '#cTarget')) === '应用到：Photoshop', 15000, 'the title bar');

  // Search for the family; its row says it is not enabled yet.
  await click(x, app, win, '#q');
  x11(x, 'xdotool', 'type', '--delay', '20', FAMILY);
  await waitFor(async () => (await pageText(app, '#list .row[data-i="0"] .ext')) === '未启用', 15000,
    'the folder family, not enabled');
  assert.equal(await app.js('return disp(cur[0]);'), FAMILY);

  await click(x, app, win, '#list .row[data-i="0"] .pv');
  await waitFor(async () => ((await pageText(app, '#toast')) || '').startsWith(`已应用「\u2068${FAMILY}\u2069」`), 30000,
    'the applied toast');
  assert.deepEqual(road.state().layers.find((l) => l.name === 'title').fonts, [PS, PS]);
  assert.ok(road.state().requests.includes('fontOn'));
  assert.equal(fontconfigKnows(dirs), true, 'the font is enabled for other programs');
  await waitFor(async () => (await pageText(app, '#list .row[data-i="0"] .ext')) === '已启用', 10000,
    'the row marked enabled');
});
