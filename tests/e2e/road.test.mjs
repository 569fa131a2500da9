// The road of one request through the real program: the page, the host layer, the
// command, the bridge link and a bridge that runs the assembled scripts in a
// modelled Photoshop. The user clicks and presses keys; the test reads what the
// page shows and what the modelled document holds.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { screenshot, startDisplay, startProgram, waitFor, windowGeometry } from '../support/harness.mjs';
import { click, pageText, press, programWithTestBridge } from './road/user.mjs';

const titleFonts = (road) => road.state().layers.find((l) => l.name === 'title').fonts;

async function waitTitleFont(road, ps, what) {
  await waitFor(() => titleFonts(road).every((f) => f === ps), 15000, what);
}

// The colour on the screen at the centre of the title bar's dot.
async function dotPixel(x, app, win) {
  const [cx, cy] = await app.js(`const r = document.getElementById('cDot').getBoundingClientRect();
    return [Math.floor(r.left + r.width / 2), Math.floor(r.top + r.height / 2)];`);
  const geo = windowGeometry(x, win);
  return screenshot(x).at(geo.x + cx, geo.y + cy);
}

const PHOTOSHOP_BLUE = [0x31, 0xa8, 0xff];
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 24);

async function waitToast(app, prefix) {
  return waitFor(async () => {
    const text = await pageText(app, '#toast');
    return text && text.startsWith(prefix) ? text : null;
  }, 15000, `a toast starting ${prefix}`);
}

test('a fresh profile: tour over the list, then apply, try-out, this document and a refusal', {
  timeout: 240000,
}, async (t) => {
  const road = programWithTestBridge(t);
  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, { env: road.env });
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();

  // First start: the tour shows once the machine's fonts are listed and the loading bar gone.
  await waitFor(() => app.js(`return document.getElementById('loading').classList.contains('gone') &&
    document.querySelectorAll('#list .row').length > 0 && document.getElementById('tour').classList.contains('show');`),
  60000, 'the list under the tour');
  await click(x, app, win, '#tourSkip');
  await waitFor(async () => !(await app.js(`return document.getElementById('tour').classList.contains('show');`)),
    5000, 'the tour closed');

  // The bridge announced Photoshop; the title bar names it.
  await waitFor(async () => (await pageText(app, '#cTarget')) === '应用到：Photoshop', 15000, 'the title bar');
  await waitFor(async () => near(await dotPixel(x, app, win), PHOTOSHOP_BLUE), 5000,
    'the Photoshop blue dot on screen');

  const fams = await app.js(`return cur.slice(0, 3).map((f) => ({ name: disp(f), ps: repPs(f), id: f.id }));`);
  assert.equal(fams.length, 3, 'the machine has at least three font families');
  assert.equal(new Set(fams.map((f) => f.ps)).size, 3);
  road.control({ fonts: fams.map((f) => ({ postScriptName: f.ps, family: f.id, style: 'Regular' })) });

  // A click on a family applies it in the document.
  await click(x, app, win, '#list .row[data-i="1"] .pv');
  await waitTitleFont(road, fams[1].ps, 'the second family in the document');
  assert.ok((await waitToast(app, '已应用「')).startsWith(`已应用「\u2068${fams[1].name}\u2069」`));
  assert.ok(road.state().requests.includes('jsx'));

  // Try-out: ↓ and ↑ change the canvas, Esc puts back what was there.
  await click(x, app, win, '#trialBtn');
  await waitFor(() => app.js(`return !document.getElementById('trialbar').hidden;`), 10000, 'the try-out bar');
  press(x, win, 'Down');
  await waitTitleFont(road, fams[2].ps, 'the try-out on the third family');
  press(x, win, 'Up');
  await waitTitleFont(road, fams[1].ps, 'the try-out back on the second family');
  press(x, win, 'Up');
  await waitTitleFont(road, fams[0].ps, 'the try-out on the first family');
  press(x, win, 'Escape');
  await waitToast(app, '已还原');
  await waitTitleFont(road, fams[1].ps, 'the document as before the try-out');

  // Enter keeps the family being tried: the try-out starts on the selected first family.
  await click(x, app, win, '#trialBtn');
  await waitFor(() => app.js(`return !document.getElementById('trialbar').hidden;`), 10000, 'the try-out bar');
  await waitTitleFont(road, fams[0].ps, 'the try-out on the selected family');
  press(x, win, 'Down', 'Down');
  await waitTitleFont(road, fams[2].ps, 'the try-out on the third family');
  press(x, win, 'Return');
  await waitToast(app, '已确定「');
  await waitFor(() => app.js(`return document.getElementById('trialbar').hidden;`), 10000, 'the try-out over');
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(titleFonts(road), [fams[2].ps, fams[2].ps], 'the kept family stays');

  // 本文档 lists the families the document uses.
  await click(x, app, win, '#views [data-view="doc"]');
  await waitFor(async () => {
    const ids = await app.js(`return cur.map((f) => f.id);`);
    return ids.length === 1 && ids[0] === fams[2].id;
  }, 15000, 'the document view with the third family alone');

  // Photoshop restarted (a new process): the try-out in progress ends.
  await click(x, app, win, '#views [data-view="all"]');
  await click(x, app, win, '#trialBtn');
  await waitFor(() => app.js(`return !document.getElementById('trialbar').hidden;`), 10000, 'the try-out bar');
  road.control({ fonts: [], target: { pid: 777777 } });
  await waitFor(() => app.js(`return document.getElementById('trialbar').hidden;`), 10000,
    'the try-out ended by the new process');
  assert.equal(await pageText(app, '#cTarget'), '应用到：Photoshop');

  // A refusal of the design program opens the permission card and marks the title bar.
  road.control({ noperm: true, fonts: [] });
  await click(x, app, win, '#list .row[data-i="0"] .pv');
  await waitFor(() => app.js(`return !document.getElementById('pcard').hidden;`), 15000, 'the permission card');
  assert.match(await pageText(app, '#pcard .pmsg'), /栖墨还不能控制「Photoshop」/);
  assert.equal(await pageText(app, '#cTarget'), '应用到：Photoshop（没有权限）');
  await waitFor(async () => !near(await dotPixel(x, app, win), PHOTOSHOP_BLUE), 5000,
    'the dot no longer blue on screen');
  assert.deepEqual(titleFonts(road), [fams[2].ps, fams[2].ps], 'a refused apply changes nothing');
});
