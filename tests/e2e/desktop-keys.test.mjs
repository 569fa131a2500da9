// The panel as a desktop program in the real web view: no browser menu and no reload, Enter and
// Space press the focused control, items folded away take no focus, the Menu key opens the
// selected row's menu, menus and dialogs keep the keyboard, and a screen reader learns what the
// list, rows, menus, sheets and dialogs are.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep, waitFor, windowGeometry, x11 } from '../support/harness.mjs';
import { click, engineMenu, layerShown, press, programWithTestBridge, startAtList } from './road/user.mjs';

// The focused element: its id or text, and the layer (menu, sheet, tour) it lies in.
const focused = (app) => app.js(`const el = document.activeElement;
  const layer = el && el.closest('.menu, .sheet, #tour');
  return { id: el ? el.id : '', text: el ? el.textContent.trim() : '', layer: layer ? layer.id : null };`);


test('right clicks open no browser menu outside text fields; F5 and Ctrl+R reload nothing', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startAtList(t);

  // The search box keeps the engine's editing menu: the way to see a menu is sound.
  await click(x, app, win, '#q', { button: 3 });
  await waitFor(() => engineMenu(x, app), 10000, 'the editing menu of the search box');
  x11(x, 'xdotool', 'key', 'Escape');
  await waitFor(() => !engineMenu(x, app), 10000, 'the editing menu closed');

  // A row opens the page's own menu, as before.
  await click(x, app, win, '#list .row[data-i="0"] .pv', { button: 3 });
  await waitFor(() => layerShown(app, 'ctx'), 10000, 'the family menu');
  x11(x, 'xdotool', 'key', 'Escape');

  const searchNothing = async () => {
    await click(x, app, win, '#q');
    x11(x, 'xdotool', 'type', '--delay', '20', 'zzqqxx');
    await waitFor(() => app.js(`return !!document.querySelector('#list .empty')`), 10000, 'the empty list');
  };
  const places = [
    ['the meta row', '#count', null],
    ['the filter area', '#filters .flab', null],
    ['an open menu', '#more .mi:last-child', () => click(x, app, win, '#moreBtn')],
    ['the empty list', '#list .empty', searchNothing],
  ];
  for (const [what, selector, before] of places) {
    if (before) await before();
    await click(x, app, win, selector, { button: 3 });
    await sleep(1500);
    assert.equal(engineMenu(x, app), false, `no engine menu on ${what}`);
  }
  x11(x, 'xdotool', 'key', 'Escape');

  // Neither key reloads the panel: the search stays.
  await app.js(`window.__before = 'still here'`);
  await click(x, app, win, '#list');
  press(x, win, 'F5', 'ctrl+r');
  await sleep(2000);
  assert.equal(app.pageLoads, 1);
  assert.deepEqual(await app.js(`return [window.__before, document.getElementById('q').value, S.q]`),
    ['still here', 'zzqqxx', 'zzqqxx']);
});

test('Enter and Space press the focused control; Enter applies the selected family from the list or the search box', {
  timeout: 240000,
}, async (t) => {
  const road = programWithTestBridge(t);
  const { x, app, win } = await startAtList(t, { env: road.env });
  const applies = () => (road.state()?.requests || []).filter((m) => m === 'jsx').length;
  await click(x, app, win, '#list .row[data-i="1"] .pv');
  await waitFor(() => applies() === 1, 15000, 'the click applied');

  // Each control is given the focus and the key; the control does its work and keeps the focus.
  const cases = [
    ['#views [data-view="fav"]', 'Return', `S.view === 'fav'`],
    ['#views [data-view="all"]', 'space', `S.view === 'all'`],
    ['#langs [data-lang="en"]', 'Return', `S.langs.has('en')`],
    ['#langs [data-lang="en"]', 'space', `!S.langs.has('en')`],
    ['#cover', 'Return', `document.getElementById('cover').checked`],
    ['#cover', 'space', `!document.getElementById('cover').checked`],
    ['#moreBtn', 'Return', `document.getElementById('more').classList.contains('show')`],
  ];
  for (const [selector, key, done] of cases) {
    await app.js(`document.querySelector(${JSON.stringify(selector)}).focus()`);
    press(x, win, key);
    await waitFor(() => app.js(`return ${done}`), 10000, `${key} on ${selector}`);
    assert.ok(await app.js(`return document.activeElement.matches(${JSON.stringify(selector)}) ||
      document.getElementById('more').contains(document.activeElement)`), `the focus stays after ${key} on ${selector}`);
  }
  press(x, win, 'Escape');
  await sleep(1000);
  assert.equal(applies(), 1, 'no key on a control applied the selected family');

  // From the list and from the search box Enter applies it.
  await app.js(`document.getElementById('list').focus()`);
  press(x, win, 'Return');
  await waitFor(() => applies() === 2, 15000, 'Enter on the list applied');
  await click(x, app, win, '#q');
  press(x, win, 'Return');
  await waitFor(() => applies() === 3, 15000, 'Enter in the search box applied');

  // ↓ from a control outside the list gives the list the keys: the Enter after it applies the row
  // it selected instead of pressing the control again (✕ hid the window, ▸ folded its styles).
  for (const control of ['#list .row[data-i="1"] [data-a="faces"]', '#wClose', '#sort']) {
    const before = applies();
    const from = await app.js(`document.querySelector(${JSON.stringify(control)}).focus({ focusVisible: true });
      return cur.findIndex((f) => f.id === S.sel);`);
    press(x, win, 'Down');
    await waitFor(() => app.js(`return document.activeElement.id === 'list'`), 5000, `↓ from ${control} to the list`);
    assert.equal(await app.js(`return cur.findIndex((f) => f.id === S.sel)`), from + 1, `↓ from ${control}`);
    press(x, win, 'Return');
    await waitFor(() => applies() === before + 1, 15000, `Enter after ↓ from ${control} applying`);
    assert.deepEqual([await app.js(`return [S.open.size, document.getElementById('sortMenu').classList.contains('show')]`), windowGeometry(x, win).viewable],
      [[0, false], true], `Enter after ↓ from ${control} pressed nothing else`);
  }

  // Home, End and the page keys move the selection as in a list box, the row selected in sight.
  const at = () => app.js(`const i = cur.findIndex((f) => f.id === S.sel);
    const row = document.querySelector('#list .row[data-i="' + i + '"]');
    const r = row && row.getBoundingClientRect(); const l = document.getElementById('list').getBoundingClientRect();
    return { i, last: cur.length - 1, seen: !!r && r.top >= l.top - 1 && r.bottom <= l.bottom + 1 };`);
  const steps = [
    ['End', (p) => p.i === p.last],
    ['Page_Up', (p, was) => p.i < was.i - 1 && p.i >= 0],
    ['Home', (p) => p.i === 0],
    ['Page_Down', (p) => p.i > 1],
    ['Page_Down', (p, was) => p.i > was.i + 1 || p.i === p.last],
  ];
  let was = await at();
  assert.ok(was.last > 20, `enough families for pages: ${was.last + 1}`);
  for (const [key, ok] of steps) {
    press(x, win, key);
    await sleep(300);
    const now = await at();
    assert.ok(ok(now, was) && now.seen, `${key} from row ${was.i} went to row ${now.i} (seen: ${now.seen})`);
    was = now;
  }
  const before = applies();
  press(x, win, 'Return');
  await waitFor(() => applies() === before + 1, 15000, 'Enter after the page keys applying');
  assert.equal(await app.js(`return S.sel`), await app.js(`return cur[${was.i}].id`));

  // A double click on a row applies its family once.
  await click(x, app, win, '#list .row.sel .pv', { count: 2 });
  await sleep(2500);
  assert.equal(applies(), before + 2, 'a double click applied once');
});

test('Tab skips the items folded away in the filter groups and leaves the grids unscrolled', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startAtList(t);
  assert.ok(await app.js(`return [...document.querySelectorAll('#styles, #feats')]
    .every((g) => g.classList.contains('one') && g.scrollHeight > g.clientHeight + 2)`),
  'both groups fold items away below their first row');
  await click(x, app, win, '#q');
  const reached = [];
  for (let i = 0; i < 60; i++) {
    press(x, win, 'Tab');
    const at = await app.js(`const el = document.activeElement; const grid = el.closest('#styles, #feats');
      if (el.id === 'sort') return 'sort';
      if (!grid) return null;
      const r = el.getBoundingClientRect(); const g = grid.getBoundingClientRect();
      return { text: el.textContent, seen: r.top >= g.top - 1 && r.bottom <= g.bottom + 1 };`);
    if (at === 'sort') break;
    if (at) reached.push(at);
  }
  assert.ok(reached.length >= 4, 'Tab went through the groups');
  assert.deepEqual(reached.filter((r) => !r.seen), [], 'every item Tab reached is in sight');
  assert.deepEqual(await app.js(`return [document.getElementById('styles').scrollTop, document.getElementById('feats').scrollTop]`),
    [0, 0]);
});

test('the Menu key and Shift+F10 open the selected row\'s menu at the row; menus and dialogs keep the keys', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startAtList(t);
  await click(x, app, win, '#list .row[data-i="3"] .pv');
  const want = await app.js(`return { id: cur[3].id, name: disp(cur[3]) }`);
  for (const key of ['shift+F10', 'Menu']) {
    press(x, win, key);
    await waitFor(() => layerShown(app, 'ctx'), 10000, `the menu by ${key}`);
    const at = await app.js(`const row = document.querySelector('#list .row[data-i="3"]').getBoundingClientRect();
      const menu = document.getElementById('ctx').getBoundingClientRect();
      return { head: document.querySelector('#ctx .ch').textContent, sel: S.sel, rowTop: row.top,
        rowBottom: row.bottom, menuTop: menu.top, scroll: document.getElementById('list').scrollTop };`);
    assert.equal(at.head, want.name, key);
    assert.equal(at.sel, want.id, `${key} keeps the selection`);
    assert.ok(at.menuTop >= at.rowTop && at.menuTop <= at.rowBottom, `${key} opens the menu at the row`);
    assert.deepEqual(await focused(app), { id: '', text: '应用到选中文字单击', layer: 'ctx' });

    // The arrows move through the menu, not the list; Up from the first item goes round to the last.
    press(x, win, 'Down');
    assert.equal((await focused(app)).text, '收藏');
    press(x, win, 'Up', 'Up');
    assert.equal((await focused(app)).text, '＋ 新标签');
    assert.deepEqual(await app.js(`return [S.sel, document.getElementById('list').scrollTop]`), [want.id, at.scroll]);
    for (const tab of ['Tab', 'Tab', 'Tab', 'shift+Tab', 'Tab', 'Tab', 'Tab', 'Tab']) {
      press(x, win, tab);
      assert.equal((await focused(app)).layer, 'ctx', `${tab} stays in the menu`);
    }
    press(x, win, 'Escape');
    await waitFor(async () => !(await layerShown(app, 'ctx')), 5000, 'the menu closed');
    assert.equal((await focused(app)).id, 'list', 'the focus is back on the list');
  }

  // 重命名… from the menu: the dialog takes the keys until it is answered.
  press(x, win, 'Menu');
  await waitFor(() => layerShown(app, 'ctx'), 10000, 'the menu');
  press(x, win, 'Down', 'Down', 'Return');
  await waitFor(() => layerShown(app, 'dialog'), 10000, 'the rename dialog');
  await waitFor(async () => (await focused(app)).id === 'dlgInput', 5000, 'the name field focused');
  for (const tab of ['Tab', 'Tab', 'Tab', 'Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab', 'shift+Tab']) {
    press(x, win, tab);
    assert.equal((await focused(app)).layer, 'dialog', `${tab} stays in the dialog`);
  }
  press(x, win, 'Escape');
  await waitFor(async () => !(await layerShown(app, 'dialog')), 5000, 'the dialog closed');
  assert.equal((await focused(app)).id, 'list');
});

test('the list, its rows, the menus, sheets, dialogs and toasts carry roles and names', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  await click(x, app, win, '#list .row[data-i="2"] .pv');
  const list = await app.js(`const list = document.getElementById('list');
    const rows = [...list.querySelectorAll('.row')];
    const active = document.getElementById(list.getAttribute('aria-activedescendant'));
    return { role: list.getAttribute('role'), name: list.getAttribute('aria-label'), painted: rows.length,
      options: rows.filter((r) => r.getAttribute('role') === 'option').length,
      selected: rows.filter((r) => r.getAttribute('aria-selected') === 'true').map((r) => r.dataset.i),
      active: active && active.dataset.i, activeName: active && active.getAttribute('aria-label'),
      want: disp(cur[2]), sizes: [...new Set(rows.map((r) => r.getAttribute('aria-setsize')))],
      total: cur.length, third: rows.find((r) => r.dataset.i === '2').getAttribute('aria-posinset') };`);
  assert.deepEqual([list.role, list.name, list.options], ['listbox', '字体列表', list.painted]);
  assert.deepEqual([list.selected, list.active, list.activeName], [['2'], '2', list.want]);
  assert.deepEqual([list.sizes, list.third], [[String(list.total)], '3']);

  // The name a screen reader gives a layer, and the roles of its items.
  const layer = (box) => app.js(`const box = document.querySelector(${JSON.stringify(box)});
    const by = box.getAttribute('aria-labelledby');
    return { role: box.getAttribute('role'), modal: box.getAttribute('aria-modal'),
      name: by ? document.getElementById(by).textContent : box.getAttribute('aria-label'),
      items: [...new Set([...box.querySelectorAll('button')].filter((b) => b.getClientRects().length)
        .map((b) => b.getAttribute('role')))].sort() };`);

  press(x, win, 'Menu');
  await waitFor(() => layerShown(app, 'ctx'), 10000, 'the family menu');
  const ctx = await layer('#ctx');
  assert.deepEqual([ctx.role, ctx.modal, ctx.name], ['menu', null, list.want]);
  assert.ok(ctx.items.includes('menuitem') && ctx.items.every((r) => /^menuitem(radio|checkbox)?$/.test(r)), ctx.items);
  press(x, win, 'Escape');

  await click(x, app, win, '#moreBtn');
  await waitFor(() => layerShown(app, 'more'), 10000, 'the ⋯ menu');
  assert.deepEqual(await layer('#more'), { role: 'menu', modal: null, name: '更多', items: ['menuitem'] });
  assert.equal(await app.js(`return document.getElementById('moreBtn').getAttribute('aria-expanded')`), 'true');
  await click(x, app, win, '#more [data-act="clientWin"]');
  await waitFor(() => layerShown(app, 'cWinSet'), 10000, 'the hotkey sheet');
  const sheet = await layer('#cWinSet .box');
  assert.deepEqual([sheet.role, sheet.modal, sheet.name], ['dialog', 'true', '快捷键与后台运行']);
  press(x, win, 'Escape');

  await click(x, app, win, '#sort');
  await waitFor(() => layerShown(app, 'sortMenu'), 10000, 'the sort menu');
  assert.deepEqual(await layer('#sortMenu'), { role: 'menu', modal: null, name: '排序', items: ['menuitemradio'] });
  assert.deepEqual(await app.js(`return [...document.querySelectorAll('#sortMenu [aria-checked="true"]')].map((b) => b.textContent)`),
    [await app.js(`return document.getElementById('sort').textContent`)]);
  press(x, win, 'Escape');

  await app.js(`document.getElementById('list').focus()`);
  press(x, win, 'Menu');
  await waitFor(() => layerShown(app, 'ctx'), 10000, 'the family menu');
  press(x, win, 'Down', 'Down', 'Return');
  await waitFor(() => layerShown(app, 'dialog'), 10000, 'the rename dialog');
  const dialog = await layer('#dialog .box');
  assert.deepEqual([dialog.role, dialog.modal, dialog.name], ['dialog', 'true', '重命名']);
  assert.match(await app.js(`return document.getElementById(document.querySelector('#dialog .box')
    .getAttribute('aria-describedby')).textContent`), /^给「/);
  press(x, win, 'Escape');

  assert.deepEqual(await app.js(`return [document.getElementById('toast').getAttribute('role'),
    document.getElementById('cToast').getAttribute('role')]`), ['status', 'status']);
});
