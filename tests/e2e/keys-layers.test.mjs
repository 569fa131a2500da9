// What lies under a cover or a modal layer stays out of the keyboard's reach: the loading cover
// lets no key reach the panel under it, a dialog, sheet or the tour keeps the focus when Ctrl+F is
// pressed, and menus stay below the window's title bar, scrolling when taller than the panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, saveShot, sleep, waitFor, windowGeometry, x11 } from '../support/harness.mjs';
import { click, dialogTitle, layerShown, press, startAtList } from './road/user.mjs';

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
  // The filter area, taller with all those tags, gives way: the foot stays in the window.
  const foot = await app.js(`const bottom = (id) => document.getElementById(id).getBoundingClientRect().bottom;
    const filters = document.getElementById('filters');
    return { height: innerHeight, slider: bottom('fs'), cover: bottom('cover'), pt: bottom('pt'),
      scrolls: filters.scrollHeight > filters.clientHeight };`);
  assert.ok(Math.max(foot.slider, foot.cover, foot.pt) <= foot.height,
    `the foot ends at ${foot.slider} / ${foot.cover} / ${foot.pt} in a window ${foot.height} high`);
  assert.equal(foot.scrolls, true, 'the filter area scrolls');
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

// The shown layers, from the page's order.
const shownLayers = (app) =>
  app.js(`return [...document.querySelectorAll('.menu.show, .sheet.show, #tour.show')].map((l) => l.id)`);

test('Esc closes the top layer alone, as its 取消 does; a press on a layer\'s text keeps the keys in the layer; '
  + 'a name of invisible marks alone is no name', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  await app.js(`lib.tags = [{ id: 'a', name: '免费商用', c: '#3e8ed0' }]; save(); render();`);

  // A confirm dialog over the tag sheet: Esc leaves the sheet, the focus on the delete button.
  await app.js(`openTags(); document.querySelector('#tagList .tdel').focus({ focusVisible: true })`);
  press(x, win, 'Return');
  await waitFor(async () => (await focused(app)).what === 'dlgNo', 5000, 'the delete question on 取消');
  press(x, win, 'Escape');
  await waitFor(async () => !(await layerShown(app, 'dialog')), 5000, 'the question closed');
  assert.deepEqual(await shownLayers(app), ['sheetTags'], 'Esc on the question left the tag sheet');
  assert.equal(await app.js(`return document.activeElement.matches('#tagList .tdel')`), true, 'the focus on 删除标签');
  assert.deepEqual(await app.js(`return lib.tags.map((t) => t.name)`), ['免费商用']);
  press(x, win, 'Escape');
  await waitFor(async () => (await shownLayers(app)).length === 0, 5000, 'the sheet closed by a second Esc');

  // The import question: Esc is its 取消, which asks whether to replace instead; Esc there keeps all.
  await app.js(`window.hostCall = Host.call;
    Host.call = (m, ...a) => (m === 'importLib' ? Promise.resolve({ json: exportData() }) : hostCall(m, ...a));
    importLib();`);
  await waitFor(async () => (await dialogTitle(app)) === '导入资料库', 5000, 'the import question');
  press(x, win, 'Escape');
  await waitFor(async () => (await dialogTitle(app)) === '改为替换？', 5000, 'Esc asking "改为替换？" as 取消 does');
  press(x, win, 'Escape');
  await waitFor(async () => (await dialogTitle(app)) === null, 5000, 'the question closed');
  assert.deepEqual(await app.js(`Host.call = hostCall; return lib.tags.map((t) => t.name)`), ['免费商用']);

  // A press on a title, a text or the dimmed area keeps the focus where it was: typed text goes on.
  // [layer, how it opens, the field typed in, where the press goes (a selector, or a point)]
  const layers = [
    ['the rename dialog', `renameFam(cur[0])`, '#dlgInput', '#dlgTitle'],
    ['the rename dialog', `renameFam(cur[0])`, '#dlgInput', '#dlgMsg'],
    ['the rename dialog', `renameFam(cur[0])`, '#dlgInput', [4, 0.9]],
    ['the tag sheet', `openTags(); document.querySelector('#tagList .tn').select()`, '#tagList .tn', '#sheetTags .hint'],
    ['the hotkey sheet', `document.getElementById('cWinMi').click(); document.getElementById('bgChk').focus()`,
      '#bgChk', '#cWinSet .sh'],
    ['the tour', `openTour(true)`, '#tourNext', '#tour .tpage.on h3'],
  ];
  for (const [what, open, field, where] of layers) {
    await app.js(open);
    await waitFor(() => app.js(`return document.activeElement.matches(${JSON.stringify(field)})`), 5000, `${what} focused`);
    if (Array.isArray(where)) {
      const g = windowGeometry(x, win);
      x11(x, 'xdotool', 'mousemove', '--window', win, String(where[0]), String(Math.round(g.height * where[1])));
      x11(x, 'xdotool', 'click', '1');
    } else {
      await click(x, app, win, where);
    }
    await sleep(300);
    assert.equal(await app.js(`return document.activeElement.matches(${JSON.stringify(field)})`), true,
      `a press on ${where} in ${what} took the focus to ${(await focused(app)).what}`);
    press(x, win, 'Escape');
    await waitFor(async () => (await shownLayers(app)).length === 0, 5000, `${what} closed`);
  }

  // Zero-width, joiners, word joiners, byte-order and direction marks alone: no alias, no tag.
  const invisible = '\u200b\u200c\u200d\u2060\ufeff\u202e\u2066';
  await app.js(`renameFam(cur[0])`);
  await waitFor(async () => (await focused(app)).what === 'dlgInput', 5000, 'the name field');
  await app.js(`document.getElementById('dlgInput').value = ${JSON.stringify(invisible)}`);
  press(x, win, 'Return');
  await waitFor(async () => (await dialogTitle(app)) === null, 5000, 'the rename dialog answered');
  await app.js(`newTagFor(cur[0])`);
  await waitFor(async () => (await focused(app)).what === 'dlgInput', 5000, 'the tag name field');
  await app.js(`document.getElementById('dlgInput').value = ' ' + ${JSON.stringify(invisible)} + ' '`);
  press(x, win, 'Return');
  await waitFor(async () => (await dialogTitle(app)) === null, 5000, 'the tag dialog answered');
  assert.deepEqual(await app.js(`return [disp(cur[0]) === cur[0].name, (entry(cur[0].id) || {}).alias,
    lib.tags.map((t) => t.name)]`), [true, null, ['免费商用']]);
});
