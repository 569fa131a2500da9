// Where the keyboard focus goes when the key pressed a control that the press writes anew or
// takes away, and small keyboard habits of a desktop program: Esc closes the tour, the Menu key
// opens the menu of the row whose control has the focus, a menu of choices opens on its ticked
// item, Tab never stops on the page itself, and a slider keeps its arrows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, sleep, waitFor, x11 } from '../support/harness.mjs';
import { click, layerShown, press, programWithTestBridge, startAtList } from './road/user.mjs';

// The focused element: whether it is the page itself, and whether it matches `selector`.
const focusOn = (app, selector) => app.js(`const el = document.activeElement;
  return { page: el === document.body, on: el.matches(${JSON.stringify(selector)}),
    shown: getComputedStyle(el).visibility === 'visible' && getComputedStyle(el).opacity === '1',
    what: el.id || el.className || el.tagName };`);

// Presses Enter on the focused control and waits until the press took it away (wrote it anew or
// hid it).
async function pressAway(x, app, win) {
  await app.js(`window.pressed = document.activeElement`);
  press(x, win, 'Return');
  await waitFor(() => app.js(`return !pressed.isConnected || pressed.hidden`), 10000, 'the control pressed gone');
}

// Folders with a library of two tags, one favourite among the first families, and a hotkey.
function startingFiles() {
  const dirs = freshDirs();
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'library.json'), JSON.stringify({
    v: 1, tags: [{ id: 'ta', name: '标题', c: '#e5484d' }, { id: 'tb', name: '正文', c: '#3e8ed0' }], fonts: {},
    first: {}, settings: {},
  }));
  fs.writeFileSync(path.join(data, 'client.json'), JSON.stringify({ hotkey: 'Control+Alt+KeyJ' }));
  return dirs;
}

test('Enter on a control that the press writes anew or takes away keeps the focus on a control; '
  + 'a second Enter applies no family', { timeout: 280000 }, async (t) => {
  const road = programWithTestBridge(t);
  const { x, app, win } = await startAtList(t, { env: road.env, dirs: startingFiles() });
  const applies = () => (road.state()?.requests || []).filter((m) => m === 'jsx').length;
  await click(x, app, win, '#list .row[data-i="2"] .pv');
  await waitFor(() => applies() === 1, 15000, 'the click applied');
  // A favourite further down; the pointer rests on the selected row.
  await app.js(`meta(cur[4].id).fav = true; save(); render();`);

  const away = () => x11(x, 'xdotool', 'mousemove', '1', '1');
  // [what, set-up (page script, or a function), the control, where the focus goes after Enter]
  const cases = [
    ['the selected row\'s star', '', '#list .row.sel [data-a="star"]', '#list .row.sel [data-a="star"]'],
    ['a favourite\'s star, the pointer elsewhere', away, '#list .row[data-i="4"] [data-a="star"]',
      '#list .row[data-i="4"] [data-a="star"]'],
    ['another row\'s "▸ N 种样式"', '', '#list .row[data-i="1"] [data-a="faces"]', '#list .row[data-i="1"] [data-a="faces"]'],
    ['"清除" of 中文风格', `S.styles.add('hei'); refilter();`, '[data-clr="st"]', '#ghs [data-tog="st"], #styles button'],
    ['"清除" of 字体特征', `S.feats.add('var'); refilter();`, '[data-clr="ft"]', '#ghf [data-tog="ft"], #feats button'],
    ['"清除筛选"', `S.langs.add('en'); refilter();`, '[data-clearall]', '#sort'],
    ['the star of a favourite in 收藏 that leaves the view', `meta(cur[3].id).fav = true; S.view = 'fav'; refilter();`,
      '#list .row[data-i="0"] [data-a="star"]', '#list .row[data-i="0"] [data-a="star"]'],
  ];
  for (const [what, setUp, control, next] of cases) {
    if (typeof setUp === 'function') setUp();
    else await app.js(setUp);
    await app.js(`document.querySelector(${JSON.stringify(control)}).focus({ focusVisible: true })`);
    await pressAway(x, app, win);
    const after = await focusOn(app, next);
    assert.deepEqual([after.page, after.on, after.shown], [false, true, true], `after Enter on ${what}: ${after.what}`);
    press(x, win, 'Return');
    await sleep(1500);
    assert.equal(applies(), 1, `a second Enter on ${what} applied a family`);
    press(x, win, 'Escape');
  }
  await app.js(`S.view = 'all'; refilter();`);

  // On the page itself Enter does nothing; ↓ from there gives the list the keys, where Enter applies.
  await app.js(`document.activeElement.blur()`);
  press(x, win, 'Return');
  await sleep(1500);
  assert.equal(applies(), 1, 'Enter on the page itself applied a family');
  press(x, win, 'Down');
  await waitFor(async () => (await focusOn(app, '#list')).on, 5000, '↓ giving the list the keys');
  press(x, win, 'Return');
  await waitFor(() => applies() === 2, 15000, 'Enter on the list applied');

  // In the sheets the focus stays in the sheet, on the control that took the place of the one pressed.
  const sheets = [
    ['the hotkey sheet\'s "清除"', `document.getElementById('cWinMi').click()`, '#hkClr', '#hkBtn'],
    ['a colour of the tag sheet\'s palette', `openTags(); document.querySelector('#tagList .pal').hidden = false;`,
      '#tagList .pal[data-i="0"] [data-c="#4fbf7a"]', '#tagList .trow[data-i="0"] .sw'],
  ];
  for (const [what, open, control, next] of sheets) {
    await app.js(open);
    await app.js(`document.querySelector(${JSON.stringify(control)}).focus({ focusVisible: true })`);
    await pressAway(x, app, win);
    const after = await focusOn(app, next);
    assert.deepEqual([after.page, after.on], [false, true], `after Enter on ${what}: ${after.what}`);
    press(x, win, 'Escape');
  }
  assert.equal(await app.js(`return lib.tags[0].c`), '#4fbf7a', 'the colour was set');

  // Deleting a tag by keys: the focus goes on to the delete button of the tag now in its place.
  await app.js(`openTags(); document.querySelector('#tagList .trow[data-i="0"] .tdel').focus({ focusVisible: true })`);
  press(x, win, 'Return');
  await waitFor(() => layerShown(app, 'dialog'), 5000, 'the delete question');
  await waitFor(async () => (await focusOn(app, '#dlgNo')).on, 5000, 'the focus on 取消');
  press(x, win, 'Tab');
  await waitFor(async () => (await focusOn(app, '#dlgOk')).on, 5000, 'the focus on 删除');
  await app.js(`window.pressed = document.querySelector('#tagList .trow[data-i="0"] .tdel')`);
  press(x, win, 'Return');
  await waitFor(() => app.js(`return !pressed.isConnected`), 5000, 'the tag list written anew');
  assert.deepEqual(await app.js(`return lib.tags.map((t) => t.name)`), ['正文']);
  const after = await focusOn(app, '#tagList .trow[data-i="0"] .tdel');
  assert.deepEqual([after.on, after.shown], [true, true], `after deleting a tag: ${after.what}`);
  press(x, win, 'Escape');
  assert.equal(applies(), 2);
});

test('Esc closes the tour; the Menu key opens the menu of the row whose control has the focus; the sort menu '
  + 'opens on its ticked item; Tab goes round the page; the arrows move a focused slider', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startAtList(t);

  await click(x, app, win, '#moreBtn');
  await click(x, app, win, '#more [data-act="tour"]');
  await waitFor(() => layerShown(app, 'tour'), 5000, 'the tour');
  press(x, win, 'Escape');
  await waitFor(async () => !(await layerShown(app, 'tour')), 5000, 'the tour closed by Esc');

  await click(x, app, win, '#list .row[data-i="0"] .pv');
  const other = await app.js(`const i = cur.findIndex((f, k) => k > 0 && (f.n || f.faces.length) > 1);
    document.querySelector('#list .row[data-i="' + i + '"] [data-a="faces"]').focus({ focusVisible: true });
    return { i, id: cur[i].id, name: disp(cur[i]) };`);
  for (const key of ['Menu', 'shift+F10']) {
    press(x, win, key);
    await waitFor(() => layerShown(app, 'ctx'), 5000, `the menu by ${key}`);
    assert.deepEqual(await app.js(`return [document.querySelector('#ctx .ch').textContent, S.sel]`), [other.name, other.id],
      key);
    press(x, win, 'Escape');
    await waitFor(async () => !(await layerShown(app, 'ctx')), 5000, 'the menu closed');
    assert.equal((await focusOn(app, '[data-a="faces"]')).on, true, 'the focus is back on the row\'s control');
  }

  await app.js(`S.sort = 'u'; showSort(); document.getElementById('sort').focus({ focusVisible: true })`);
  press(x, win, 'Return');
  await waitFor(() => layerShown(app, 'sortMenu'), 5000, 'the sort menu');
  assert.equal((await focusOn(app, '#sortMenu [data-sort="u"]')).on, true, 'the focus on the ticked item');
  press(x, win, 'Escape');

  // Past the last control Tab goes to the first (the title bar's), and back; never to the page itself.
  await app.js(`document.getElementById('cover').focus({ focusVisible: true })`);
  press(x, win, 'Tab');
  await waitFor(async () => (await focusOn(app, '#cbar button')).on, 5000, 'Tab past 不缺字 on the title bar');
  press(x, win, 'shift+Tab');
  await waitFor(async () => (await focusOn(app, '#cover')).on, 5000, 'Shift+Tab back on 不缺字');

  const before = await app.js(`const fs = document.getElementById('fs');
    window.moves = 0;
    fs.addEventListener('input', () => moves++);
    fs.focus({ focusVisible: true });
    return [S.fs, S.sel];`);
  press(x, win, 'Up', 'Up', 'Down');
  await waitFor(() => app.js(`return moves === 3`), 5000, 'the slider moved three times');
  assert.deepEqual(await app.js(`return [S.fs, S.sel]`), [before[0] + 1, before[1]]);
});
