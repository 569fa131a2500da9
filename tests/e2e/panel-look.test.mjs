// How the panel looks in the real engine, in the light and the dark scheme: toasts as wide as the
// window, long names in any script cut where they would overflow, controls drawn in the page's
// own colours, and Chinese lines in the tour that keep words and bold runs whole. Every tested
// state is saved as a picture ($LUMO_SHOTS, else the program's temporary folder) for a person
// to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { createRequire } from 'node:module';
import {
  chooseFile, freshDirs, saveShot, screenshot, sleep, startDisplay, startProgram, waitFor, windowGeometry, x11,
} from '../support/harness.mjs';
import { click, clickDialogButton, dialogTitle, engineMenu, layerShown, press } from './road/user.mjs';

const require = createRequire(import.meta.url);
const F = require('../fonts/sfnt.js');

// 200 characters without a space, and tag names in other scripts; a long right-to-left tag.
const LONG = 'Averylongtagnamewithoutanyspace'.repeat(7).slice(0, 200);
const LONG_ALIAS = 'स्वागतΑλφάβητοПриветмир字体名称'.repeat(8).slice(0, 200);
const ARABIC = 'خط عربي طويل جدا للعناوين والنصوص '.repeat(6).trim();
const TAGS = [LONG, '免费商用', 'خط عربي طويل جدا', 'देवनागरी लिपि', '한국어태그이름', '🎨手写', ARABIC];
// A family of the user's font folder whose own name is Arabic.
const ARABIC_FAMILY = 'عائلة الخط العربي الأصلية الطويلة '.repeat(12).trim();

// The program with a library that holds those tags and has seen a family (no tour), and a font
// folder of the user's, switched on, with a font named in Arabic.
async function startWithLibrary(t) {
  const dirs = freshDirs();
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  const folder = path.join(dirs.HOME, '我的字体');
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'arabic.ttf'), F.font({ family: ARABIC_FAMILY, ps: 'ArabicNamed-Regular' }));
  fs.writeFileSync(path.join(data, 'library.json'), JSON.stringify({
    v: 1, tags: TAGS.map((name, i) => ({ id: 't' + i, name, c: '#3e8ed0' })), fonts: {}, first: { seen: 1 }, settings: {},
  }));
  fs.writeFileSync(path.join(data, 'client.json'), JSON.stringify({ folders: [{ path: folder, on: true }] }));
  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, { dirs });
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();
  await waitFor(() => app.js(`return document.getElementById('loading').classList.contains('gone') &&
    document.querySelectorAll('#list .row').length > 1`), 60000, 'the list');
  return { x, app, win };
}

// Switches the scheme with the title bar's button: 4 light, 2 dark.
async function useScheme(x, app, win, scheme) {
  await waitFor(async () => {
    if (await app.js(`return document.documentElement.dataset.t`) === String(scheme)) return true;
    await click(x, app, win, '#cTheme');
    await sleep(300);
    return false;
  }, 10000, `the scheme ${scheme}`);
  await sleep(300);
}

// Makes the window `width` × `height` CSS pixels, or maximises it with the caption button.
async function sizeWindow(x, app, win, size) {
  if (size === 'maximised') await click(x, app, win, '#wMax');
  else x11(x, 'xdotool', 'windowsize', win, String(size[0]), String(size[1]));
  await waitFor(() => app.js(`return ${size === 'maximised'
    ? 'document.documentElement.clientWidth > 1000'
    : `document.documentElement.clientWidth === ${size[0]} && document.documentElement.clientHeight === ${size[1]}`}`),
  10000, `the window at ${size}`);
  await sleep(400);
}

const rectOf = (app, selector) => app.js(`const r = document.querySelector(${JSON.stringify(selector)})
  .getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
  height: r.height };`);

// The colour on the screen at a point of the page.
function pixel(x, win, px, py) {
  const geo = windowGeometry(x, win);
  return screenshot(x).at(geo.x + Math.round(px), geo.y + Math.round(py));
}

// The page's colour variables as [r, g, b].
const colours = (app) => app.js(`const css = getComputedStyle(document.documentElement);
  const rgb = (v) => { const h = css.getPropertyValue(v).trim().slice(1);
    const six = h.length === 3 ? [...h].map((c) => c + c).join('') : h;
    return [0, 2, 4].map((i) => parseInt(six.slice(i, i + 2), 16)); };
  return { bg2: rgb('--bg2'), ac: rgb('--ac') };`);

const assertNear = (got, want, what) =>
  assert.ok(got.every((v, i) => Math.abs(v - want[i]) <= 16), `${what}: ${got} on screen, ${want} meant`);


test('a toast takes the window\'s width less its margins; a short one stays short; both centred', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  const long = '没能读取字体文件：' + '/home/设计/字体/很长的文件夹名/'.repeat(6) + 'Font.ttf (os error 13)';
  for (const size of [[400, 780], [320, 480]]) {
    await sizeWindow(x, app, win, size);
    for (const [selector, show] of [
      ['#toast', (text) => `toast(${JSON.stringify(text)}, 60000)`],
      ['#cToast', (text) => `const el = document.getElementById('cToast'); el.textContent = ${JSON.stringify(text)};
        el.classList.add('show')`],
    ]) {
      for (const [text, wide] of [[long, true], ['已收藏', false]]) {
        await app.js(show(text));
        await sleep(400);
        const r = await rectOf(app, selector);
        const vw = size[0];
        assert.ok(Math.abs(r.left + r.width / 2 - vw / 2) <= 1, `${selector} centred at ${vw} px`);
        if (wide) {
          assert.ok(Math.abs(r.width - vw * 0.92) <= 2, `${selector} ${r.width} px wide at ${vw} px`);
          saveShot(x, app, `look-toast-${selector.slice(1)}-${vw}`, windowGeometry(x, win));
        } else {
          assert.ok(r.width < 100, `a short ${selector} is ${r.width} px wide`);
        }
      }
    }
  }
});

// The tooltip windows the program shows, as they lie on the screen.
const tooltips = (x, app) => app.windows().filter((id) =>
  /_NET_WM_WINDOW_TYPE_TOOLTIP/.test(x11(x, 'xprop', '-id', id, '_NET_WM_WINDOW_TYPE') || '') &&
  windowGeometry(x, id).viewable).map((id) => windowGeometry(x, id));

// Rests the pointer on an element, coming from outside the window; gives the tooltip it brings
// (its window's geometry), or null when none shows within 2.5 s.
async function tooltipOf(x, app, win, selector) {
  x11(x, 'xdotool', 'mousemove', '0', '0');
  await waitFor(() => tooltips(x, app).length === 0, 5000, 'no tooltip');
  const at = await app.js(`const el = document.querySelector(${JSON.stringify(selector)});
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    return [Math.round(r.left + Math.min(30, r.width / 2)), Math.round(r.top + r.height / 2)];`);
  x11(x, 'xdotool', 'mousemove', '--window', win, String(at[0]), String(at[1]));
  await sleep(100);
  x11(x, 'xdotool', 'mousemove', '--window', win, String(at[0] + 2), String(at[1]));
  const end = Date.now() + 2500;
  while (Date.now() < end) {
    const [tip] = tooltips(x, app);
    if (tip) return tip;
    await sleep(100);
  }
  return null;
}

// Whether a name is cut, and whether its first character is in sight: a name cut at the wrong
// end (an Arabic one written left to right) loses its beginning.
const cutAt = (app, selector) => app.js(`const el = document.querySelector(${JSON.stringify(selector)});
  const text = [...el.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
  const range = document.createRange();
  range.setStart(text, 0);
  range.setEnd(text, 1);
  const c = range.getBoundingClientRect();
  const box = el.getBoundingClientRect();
  return { cut: el.scrollWidth > el.clientWidth, start: c.left >= box.left - 1 && c.right <= box.right + 1 };`);

test('long names in any script are cut at their own end, whole in a tooltip that fits the screen and shows only '
  + 'while cut, at 320 × 480 and maximised; the family menu neither scrolls sideways nor hides its last chips',
{ timeout: 280000 }, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  // A long alias and an Arabic one on two rows; the Arabic-named family under an alias of its own,
  // so that its own name shows as the original one.
  const [longRow, rtlRow, arabicRow] = await app.js(`const a = cur.findIndex((f) => f.name === ${JSON.stringify(ARABIC_FAMILY)});
    const [l, r] = [0, 1, 2].filter((i) => i !== a);
    setAlias(cur[l], ${JSON.stringify(LONG_ALIAS)});
    setAlias(cur[r], ${JSON.stringify(ARABIC)});
    setAlias(cur[a], '阿拉伯');
    save();
    render();
    return [l, r, a];`);
  assert.ok(arabicRow >= 0 && arabicRow < 20, `the Arabic family is row ${arabicRow}`);
  const row = (i) => `#list .row[data-i="${i}"]`;
  const arabicTag = `#tags [data-tag="t${TAGS.indexOf(ARABIC)}"] .cn`;
  for (const [scheme, size] of [[4, [320, 480]], [2, 'maximised']]) {
    await useScheme(x, app, win, scheme);
    await sizeWindow(x, app, win, size);
    const name = size === 'maximised' ? 'max' : size.join('x');
    const sideways = await app.js(`const filters = document.getElementById('filters');
      const chip = document.querySelector('#tags [data-tag="t0"]');
      return { sideways: filters.scrollWidth - filters.clientWidth,
        chipInside: chip.getBoundingClientRect().right <= filters.getBoundingClientRect().right };`);
    assert.deepEqual(sideways, { sideways: 0, chipInside: true }, String(size));
    // Every name cut starts where its script starts: left to right, and right to left.
    for (const selector of ['#tags [data-tag="t0"] .cn', `${row(longRow)} .pv`, arabicTag, `${row(rtlRow)} .pv`,
      `${row(arabicRow)} .old span`]) {
      assert.deepEqual(await cutAt(app, selector), { cut: true, start: true }, `${selector} at ${size}`);
    }
    saveShot(x, app, `look-long-${name}`, windowGeometry(x, win));

    // The tooltip of a long name lies on the screen, in lines; a name shown whole has none.
    for (const selector of ['#tags [data-tag="t0"] .cn', `${row(longRow)} .pv`]) {
      const tip = await tooltipOf(x, app, win, selector);
      assert.ok(tip, `a tooltip for ${selector} at ${size}`);
      assert.ok(tip.x >= 0 && tip.x + tip.width <= 1280 && tip.width < 640 && tip.height > 40,
        `the tooltip of ${selector} at ${size}: ${JSON.stringify(tip)}`);
    }
    saveShot(x, app, `look-long-tooltip-${name}`, { x: 0, y: 0, width: 1280, height: 1024 });
    assert.equal(await tooltipOf(x, app, win, '#tags [data-tag="t1"] .cn'), null, `no tooltip for a name shown whole at ${size}`);

    await click(x, app, win, `${row(longRow)} .pv`, { button: 3 });
    await waitFor(() => layerShown(app, 'ctx'), 10000, 'the family menu');
    const menu = await app.js(`const m = document.getElementById('ctx');
      return { sideways: m.scrollWidth - m.clientWidth, width: m.offsetWidth };`);
    assert.equal(menu.sideways, 0, String(size));
    assert.ok(menu.width <= 300, `the menu is ${menu.width} px wide`);
    assert.deepEqual(await cutAt(app, '#ctx .ch'), { cut: true, start: true }, `the menu's heading at ${size}`);
    saveShot(x, app, `look-long-menu-${name}`, windowGeometry(x, win));
    // Where a sideways scroll bar lay over the last row of chips, a click reaches the chip.
    await click(x, app, win, '#ctx [data-newtag]', { fromBottom: 3 });
    await waitFor(() => layerShown(app, 'dialog'), 5000, 'the new-tag dialog from the lower half of its chip');
    const dialog = await app.js(`const box = document.querySelector('#dialog .box');
      return { title: document.getElementById('dlgTitle').textContent, sideways: box.scrollWidth - box.clientWidth };`);
    assert.deepEqual(dialog, { title: '给「\u2068' + LONG_ALIAS + '\u2069」加标签', sideways: 0 });
    saveShot(x, app, `look-long-dialog-${name}`, windowGeometry(x, win));
    press(x, win, 'Escape');
    // The Arabic family's menu: its heading starts at its right.
    await click(x, app, win, `${row(rtlRow)} .pv`, { button: 3 });
    await waitFor(() => layerShown(app, 'ctx'), 10000, 'the menu of the Arabic alias');
    assert.deepEqual(await cutAt(app, '#ctx .ch'), { cut: true, start: true }, `the Arabic heading at ${size}`);
    saveShot(x, app, `look-long-menu-rtl-${name}`, windowGeometry(x, win));
    press(x, win, 'Escape');
  }
});

test('the page draws the sort menu, check boxes and focus rings in its own colours, light and dark', {
  timeout: 240000,
}, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  for (const [scheme, name] of [[4, 'light'], [2, 'dark']]) {
    await useScheme(x, app, win, scheme);
    const c = await colours(app);

    // 不缺字, off and on.
    const box = await rectOf(app, '#cover');
    assertNear(pixel(x, win, box.left + box.width / 2, box.top + box.height / 2), c.bg2, `the box off, ${name}`);
    await click(x, app, win, '#cover');
    await waitFor(() => app.js(`return document.getElementById('cover').checked`), 5000, 'the box on');
    await sleep(200);
    assertNear(pixel(x, win, box.left + 3, box.top + 3), c.ac, `the box on, ${name}`);
    saveShot(x, app, `look-controls-${name}`, windowGeometry(x, win));
    await click(x, app, win, '#cover');

    // The sort menu is the page's own: no engine pop-up, the page's colours and type size.
    await click(x, app, win, '#sort');
    await waitFor(() => layerShown(app, 'sortMenu'), 5000, 'the sort menu');
    press(x, win, 'Down');
    await sleep(300);
    assert.equal(engineMenu(x, app), false, 'no pop-up of the engine');
    const menu = await rectOf(app, '#sortMenu');
    const item = await app.js(`const el = document.activeElement; const r = el.getBoundingClientRect();
      return { inMenu: !!el.closest('#sortMenu'), left: r.left, y: r.top + r.height / 2, size: getComputedStyle(el).fontSize };`);
    assert.deepEqual([item.inMenu, item.size], [true, '12px']);
    assertNear(pixel(x, win, menu.left + 3, menu.top + 3), c.bg2, `the sort menu, ${name}`);
    assertNear(pixel(x, win, item.left + 3, item.y), c.ac, `the chosen sort item, ${name}`);
    saveShot(x, app, `look-sort-${name}`, windowGeometry(x, win));
    press(x, win, 'Escape');

    // The focus ring of the ⋯ button, reached with Tab from the search box.
    await click(x, app, win, '#q');
    press(x, win, 'Tab');
    await waitFor(() => app.js(`return document.activeElement.id === 'moreBtn'`), 5000, 'the focus on ⋯');
    await sleep(200);
    const more = await rectOf(app, '#moreBtn');
    assertNear(pixel(x, win, more.left - 2, more.top + more.height / 2), c.ac, `the focus ring, ${name}`);
    saveShot(x, app, `look-focus-${name}`, windowGeometry(x, win), 120);

    // Rings of controls that sit in a box clipping what lies outside it (the language segments, the
    // chosen one too, the items of a folded grid, ✕ at the window's edge) show on all four sides.
    await app.js(`S.langs.add('zh'); refilter();`);
    for (const selector of ['#langs button:not(.on)', '#langs button.on', '#styles .sitem:not(.zero)',
      '#feats .fitem:not(.zero)', '#wClose']) {
      const ring = await app.js(`const el = document.querySelector(${JSON.stringify(selector)});
        el.focus({ focusVisible: true });
        const css = getComputedStyle(el); const r = el.getBoundingClientRect();
        const mid = parseFloat(css.outlineOffset) + parseFloat(css.outlineWidth) / 2;
        return { left: r.left - mid, right: r.right + mid - 1, top: r.top - mid, bottom: r.bottom + mid - 1,
          x: r.left + r.width / 2, y: r.top + r.height / 2, colour: css.outlineColor.match(/\\d+/g).slice(0, 3).map(Number),
          fill: css.backgroundColor.match(/[\\d.]+/g).map(Number) };`);
      // A ring drawn inside must stand out from the control's own fill.
      if (ring.fill[3] !== 0) {
        assert.ok(ring.colour.some((v, i) => Math.abs(v - ring.fill[i]) > 60), `the ring of ${selector} on its fill, ${name}`);
      }
      await sleep(200);
      for (const [px, py, side] of [[ring.left, ring.y, 'left'], [ring.right, ring.y, 'right'], [ring.x, ring.top, 'top'],
        [ring.x, ring.bottom, 'bottom']]) {
        assertNear(pixel(x, win, px, py), ring.colour, `the ${side} of the ring of ${selector}, ${name}`);
      }
    }
    saveShot(x, app, `look-rings-${name}`, windowGeometry(x, win));
    await app.js(`S.langs.clear(); refilter(); document.activeElement.blur();`);

    // The check boxes of the host's sheets: closing to the tray, and a font folder, both on.
    for (const [entry, sheet, check] of [['clientWin', 'cWinSet', '#bgChk'],
      ['clientSettings', 'cSettings', '#cFlist input[type=checkbox]']]) {
      await click(x, app, win, '#moreBtn');
      await click(x, app, win, `#more [data-act="${entry}"]`);
      await waitFor(() => layerShown(app, sheet), 5000, `the sheet ${sheet}`);
      await sleep(300);
      const r = await rectOf(app, check);
      assertNear(pixel(x, win, r.left + 3, r.top + 3), c.ac, `${check} on, ${name}`);
      saveShot(x, app, `look-${sheet}-${name}`, windowGeometry(x, win));
      press(x, win, 'Escape');
    }
  }
});

// On how many lines each of `words` lies in the element `box` (a word not found is left out), and
// how many of its `blocks` overflow sideways.
const wordLines = (app, box, blocks, words) => app.js(`const box = document.querySelector(${JSON.stringify(box)});
  const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
  const lines = {};
  for (let n; (n = walker.nextNode());) {
    for (const word of ${JSON.stringify(words)}) {
      const at = n.data.indexOf(word);
      if (at < 0) continue;
      const range = document.createRange();
      lines[word] = new Set([...word].map((_, i) => {
        range.setStart(n, at + i);
        range.setEnd(n, at + i + 1);
        return Math.round(range.getClientRects()[0].top);
      })).size;
    }
  }
  const over = [...box.querySelectorAll(${JSON.stringify(blocks)})].filter((el) => el.scrollWidth > el.clientWidth).length;
  return { lines, over };`);

// Words and bold runs that a line may not break, by tour page.
const WHOLE = {
  2: ['选中文字或文字图层', '点一个字体', '逐个预览'],
  3: ['拼音首字母', '中文风格', '可变字体'],
  4: ['收藏常用字体', '重命名'],
  5: ['按文本批量打标签', '导出资料库', '导入资料库', '文本文档'],
};

test('the tour breaks Chinese lines between phrases, keeping words and bold runs whole', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  for (const [scheme, size] of [[4, [400, 780]], [2, [320, 480]]]) {
    await useScheme(x, app, win, scheme);
    await sizeWindow(x, app, win, size);
    await click(x, app, win, '#moreBtn');
    await click(x, app, win, '#more [data-act="tour"]');
    await waitFor(() => app.js(`return document.getElementById('tour').classList.contains('show')`), 5000, 'the tour');
    for (let page = 1; page <= 5; page++) {
      const lines = await wordLines(app, '#tour .tpage.on', 'p, .tkeys', WHOLE[page] || []);
      const want = Object.fromEntries((WHOLE[page] || []).map((w) => [w, 1]));
      assert.deepEqual(lines, { lines: want, over: 0 }, `page ${page} at ${size}`);
      if (page <= 3) saveShot(x, app, `look-tour-${page}-${size.join('x')}`, windowGeometry(x, win));
      await click(x, app, win, '#tourNext');
    }
  }
});

// Texts the page writes while their layer shows, with the words that a line may not break.
const HOTKEY_WORDS = ['按住', '再按', '不放', '单独用', 'Ctrl + Alt + Z）'];
const REPLACE_WORDS = ['替换会清掉', '全部标签', '别名', '不能撤销'];

test('texts written anew while a sheet or the dialog shows break lines between phrases too', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  const backup = path.join(app.dirs.HOME, 'backup.json');
  fs.writeFileSync(backup, JSON.stringify({ app: '栖墨', type: 'library', library: { v: 1, tags: [], fonts: {} } }));
  for (const [scheme, size] of [[4, [320, 480]], [2, [400, 780]]]) {
    await useScheme(x, app, win, scheme);
    await sizeWindow(x, app, win, size);
    const name = size.join('x');

    // The hotkey sheet's message follows what is pressed: at the start, recording, refused.
    await click(x, app, win, '#moreBtn');
    await click(x, app, win, '#more [data-act="clientWin"]');
    await waitFor(() => layerShown(app, 'cWinSet'), 5000, 'the hotkey sheet');
    const messages = [['start', null], ['recording', () => click(x, app, win, '#hkBtn')],
      ['refused', () => press(x, win, 'shift+k')]];
    for (const [state, act] of messages) {
      const before = await app.js(`return document.getElementById('hkMsg').textContent`);
      if (act) {
        await act();
        await waitFor(async () => (await app.js(`return document.getElementById('hkMsg').textContent`)) !== before, 5000,
          `the ${state} message`);
      }
      await sleep(200);
      const text = await app.js(`return document.getElementById('hkMsg').textContent`);
      const words = HOTKEY_WORDS.filter((w) => text.includes(w));
      assert.ok(words.length >= 3, `the ${state} message: ${text}`);
      const lines = await wordLines(app, '#hkMsg', '*', words);
      assert.deepEqual(lines.lines, Object.fromEntries(words.map((w) => [w, 1])), `the ${state} message at ${name}`);
      saveShot(x, app, `look-hotkey-${state}-${name}`, windowGeometry(x, win));
    }
    press(x, win, 'Escape', 'Escape');
    await waitFor(async () => !(await layerShown(app, 'cWinSet')), 5000, 'the hotkey sheet closed');

    // The import asks a second question in the dialog that shows the first.
    await click(x, app, win, '#moreBtn');
    await click(x, app, win, '#more [data-act="import"]');
    await chooseFile(x, '导入栖墨资料库', backup);
    await waitFor(async () => (await dialogTitle(app)) === '导入资料库', 10000, 'the merge question');
    await clickDialogButton(x, app, win, '#dlgNo');
    await waitFor(async () => (await dialogTitle(app)) === '改为替换？', 10000, 'the replace question');
    await sleep(200);
    const lines = await wordLines(app, '#dlgMsg', '*', REPLACE_WORDS);
    assert.deepEqual(lines.lines, Object.fromEntries(REPLACE_WORDS.map((w) => [w, 1])), `the replace question at ${name}`);
    saveShot(x, app, `look-replace-${name}`, windowGeometry(x, win));
    await clickDialogButton(x, app, win, '#dlgNo');
  }
});
