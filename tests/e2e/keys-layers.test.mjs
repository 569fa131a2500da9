// What lies under a cover or a modal layer stays out of the keyboard's reach: the loading cover
// lets no key reach the panel under it, a dialog, sheet or the tour keeps the focus when Ctrl+F is
// pressed, and menus stay below the window's title bar, scrolling when taller than the panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, saveShot, sleep, waitFor, windowGeometry, x11 } from '../support/harness.mjs';
import { click, layerShown, press, startAtList } from './road/user.mjs';

// The focused element's id or class, and whether it lies in the panel (under the cover).
const focused = (app) => app.js(`const el = document.activeElement;
  return { what: el.id || el.className || el.tagName, inPanel: document.getElementById('panel').contains(el),
    inBar: document.getElementById('cbar').contains(el) };`);

test('while the loading cover shows, no key reaches the panel under it', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  await app.js(`window.called = []; const call = Host.call; Host.call = (m, ...a) => (called.push(m), call(m, ...a));`);
  // The cover of the start, and the one that stays when the fonts cannot be read.
  for (const text of ['正在读取字体文件 3 / 120', '读取字体失败：没有权限']) {
    await app.js(`loading(null); document.getElementById('moreBtn').focus(); loading(${JSON.stringify(text)})`);
    assert.equal((await focused(app)).inPanel, false, `the focus left the panel under "${text}"`);
    // Tab goes round the title bar alone (its theme button pressed); nothing else takes a key.
    for (const key of ['Tab', 'Return', 'shift+Tab', 'shift+Tab', 'Menu', 'ctrl+f', 'Down', 'Up', 'Tab', 'Tab']) {
      press(x, win, key);
      await sleep(200);
      const at = await waitFor(async () => {
        const now = await focused(app);
        return (now.inBar || now.inPanel) && now;
      }, 5000, `the focus on a control after ${key} under "${text}"`);
      assert.deepEqual([at.inPanel, at.inBar], [false, true], `${key} under "${text}" reached ${at.what}`);
    }
    await sleep(500);
    assert.deepEqual(await app.js(`return [...document.querySelectorAll('.menu.show, .sheet.show')].map((l) => l.id)`), [],
      `no menu or sheet opened under "${text}"`);
    assert.deepEqual(await app.js(`return called.filter((m) => m !== 'saveLibrary')`), [], 'nothing was asked of the host');
    saveShot(x, app, `keys-cover-${text.slice(0, 4)}`, windowGeometry(x, win));
  }
  // The cover gone, the keys reach the panel again.
  await app.js(`loading(null); document.getElementById('q').focus()`);
  press(x, win, 'Tab');
  await waitFor(async () => (await focused(app)).what === 'moreBtn', 5000, 'Tab from the search box to ⋯');
});

test('Ctrl+F leaves the focus in a dialog, a sheet and the tour; elsewhere it goes to the search box', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startAtList(t);
  const layers = [
    ['the rename dialog', () => app.js(`renameFam(cur[0])`), 'dialog'],
    ['the tag sheet', () => app.js(`openTags()`), 'sheetTags'],
    ['the tour', () => app.js(`openTour(true)`), 'tour'],
    ['the hotkey sheet', () => app.js(`document.getElementById('cWinMi').click()`), 'cWinSet'],
  ];
  for (const [what, open, id] of layers) {
    await open();
    await waitFor(() => layerShown(app, id), 5000, what);
    await sleep(300);
    const before = await focused(app);
    press(x, win, 'ctrl+f');
    await sleep(300);
    assert.deepEqual(await focused(app), before, `Ctrl+F in ${what}`);
    assert.equal(await layerShown(app, id), true, `${what} still shows`);
    press(x, win, 'Escape');
    await waitFor(async () => !(await layerShown(app, id)), 5000, `${what} closed`);
  }
  // A menu is no dialog: Ctrl+F closes it for the search box.
  await click(x, app, win, '#moreBtn');
  await waitFor(() => layerShown(app, 'more'), 5000, 'the ⋯ menu');
  press(x, win, 'ctrl+f');
  await waitFor(async () => (await focused(app)).what === 'q', 5000, 'the search box');
  assert.equal(await layerShown(app, 'more'), false);
});

test('the tag sheet\'s delete button shows with the keyboard focus; a menu taller than the window stays below the '
  + 'title bar and scrolls', { timeout: 240000 }, async (t) => {
  const dirs = freshDirs();
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  // Enough tags to make a family's menu taller than a window at its least size.
  const tags = Array.from({ length: 40 }, (_, i) => ({ id: 't' + i, name: '标签' + i, c: '#3e8ed0' }));
  fs.writeFileSync(path.join(data, 'library.json'), JSON.stringify({ v: 1, tags, fonts: {}, first: {}, settings: {} }));
  const { x, app, win } = await startAtList(t, { dirs });

  for (const scheme of [4, 2]) {
    await app.js(`setTheme(${scheme})`);
    await app.js(`openTags(); document.querySelector('#tagList .trow[data-i="0"] .tn').focus()`);
    await sleep(300);
    x11(x, 'xdotool', 'mousemove', '1', '1');
    press(x, win, 'Tab');
    await waitFor(() => app.js(`return !document.activeElement.matches('.tn')`), 5000, 'Tab from the tag\'s name');
    const del = await app.js(`const el = document.activeElement;
      return { del: el.matches('.trow[data-i="0"] .tdel'), opacity: getComputedStyle(el).opacity };`);
    assert.deepEqual(del, { del: true, opacity: '1' }, `Tab from a tag's name, scheme ${scheme}`);
    saveShot(x, app, `keys-tag-delete-${scheme}`, windowGeometry(x, win));
    press(x, win, 'Escape');
  }

  x11(x, 'xdotool', 'windowsize', win, '320', '480');
  await waitFor(() => app.js(`return document.documentElement.clientHeight === 480`), 10000, 'the window at 320 × 480');
  await sleep(400);
  for (const row of [0, 3]) {
    await click(x, app, win, `#list .row[data-i="${row}"] .pv`);
    press(x, win, 'Menu');
    await waitFor(() => layerShown(app, 'ctx'), 5000, 'the family menu');
    const m = await app.js(`const menu = document.getElementById('ctx'); const r = menu.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, bar: document.getElementById('cbar').getBoundingClientRect().bottom,
        height: innerHeight, scrolls: menu.scrollHeight > menu.clientHeight };`);
    assert.ok(m.top >= m.bar + 5, `the menu of row ${row} starts at ${m.top}, the title bar ends at ${m.bar}`);
    assert.ok(m.bottom <= m.height - 5, `the menu of row ${row} ends at ${m.bottom} of ${m.height}`);
    assert.equal(m.scrolls, true, 'the menu scrolls');
    // The last item is reached by the keys, scrolled into the menu.
    press(x, win, 'End');
    await waitFor(() => app.js(`return document.activeElement.matches('[data-newtag]')`), 5000, 'End on the last item');
    assert.equal(await app.js(`const r = document.activeElement.getBoundingClientRect();
      const m = document.getElementById('ctx').getBoundingClientRect();
      return r.top >= m.top && r.bottom <= m.bottom;`), true, 'the last item in sight');
    saveShot(x, app, `keys-menu-320-row${row}`, windowGeometry(x, win));
    press(x, win, 'Escape');
  }
});
