// How the panel looks in the real engine, in the light and the dark scheme: toasts as wide as the
// window, long names in any script cut where they would overflow, controls drawn in the page's
// own colours, and Chinese lines in the tour that keep words and bold runs whole. Every tested
// state is saved as a picture ($LUMO_SHOTS, else the program's temporary folder) for a person
// to look at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  freshDirs, saveShot, screenshot, sleep, startDisplay, startProgram, waitFor, windowGeometry, x11,
} from '../support/harness.mjs';
import { click, engineMenu, layerShown, press } from './road/user.mjs';

// 200 characters without a space, and tag names in other scripts.
const LONG = 'Averylongtagnamewithoutanyspace'.repeat(7).slice(0, 200);
const LONG_ALIAS = 'स्वागतΑλφάβητοПриветмир字体名称'.repeat(8).slice(0, 200);
const TAGS = [LONG, '免费商用', 'خط عربي طويل جدا', 'देवनागरी लिपि', '한국어태그이름', '🎨手写'];

// The program with a library that holds those tags and has seen a family (no tour), and a font
// folder of the user's, switched on.
async function startWithLibrary(t) {
  const dirs = freshDirs();
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  const folder = path.join(dirs.HOME, '我的字体');
  fs.mkdirSync(data, { recursive: true });
  fs.mkdirSync(folder);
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

test('long names in any script are cut, whole in the tooltip, at 320 × 480 and maximised; the family menu '
  + 'neither scrolls sideways nor hides its last chips', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startWithLibrary(t);
  await app.js(`setAlias(cur[0], ${JSON.stringify(LONG_ALIAS)}); save(); render();`);
  for (const [scheme, size] of [[4, [320, 480]], [2, 'maximised']]) {
    await useScheme(x, app, win, scheme);
    await sizeWindow(x, app, win, size);
    const cut = await app.js(`const filters = document.getElementById('filters');
      const chip = document.querySelector('#tags [data-tag="t0"]');
      const name = chip.querySelector('.cn');
      const pv = document.querySelector('#list .row[data-i="0"] .pv');
      return { sideways: filters.scrollWidth - filters.clientWidth,
        chipInside: chip.getBoundingClientRect().right <= filters.getBoundingClientRect().right,
        chipCut: name.scrollWidth > name.clientWidth, chipTip: chip.title,
        rowCut: pv.scrollWidth > pv.clientWidth, rowTip: pv.title };`);
    assert.deepEqual(cut, { sideways: 0, chipInside: true, chipCut: true, chipTip: LONG, rowCut: true, rowTip: LONG_ALIAS },
      String(size));
    const name = size === 'maximised' ? 'max' : size.join('x');
    saveShot(x, app, `look-long-${name}`, windowGeometry(x, win));

    await click(x, app, win, '#list .row[data-i="0"] .pv', { button: 3 });
    await waitFor(() => layerShown(app, 'ctx'), 10000, 'the family menu');
    const menu = await app.js(`const m = document.getElementById('ctx');
      const head = m.querySelector('.ch');
      return { sideways: m.scrollWidth - m.clientWidth, width: m.offsetWidth, headCut: head.scrollWidth > head.clientWidth,
        headTip: head.title };`);
    assert.deepEqual([menu.sideways, menu.headCut, menu.headTip], [0, true, LONG_ALIAS], String(size));
    assert.ok(menu.width <= 300, `the menu is ${menu.width} px wide`);
    saveShot(x, app, `look-long-menu-${name}`, windowGeometry(x, win));
    // Where a sideways scroll bar lay over the last row of chips, a click reaches the chip.
    await click(x, app, win, '#ctx [data-newtag]', { fromBottom: 3 });
    await waitFor(() => layerShown(app, 'dialog'), 5000, 'the new-tag dialog from the lower half of its chip');
    const dialog = await app.js(`const box = document.querySelector('#dialog .box');
      return { title: document.getElementById('dlgTitle').textContent, sideways: box.scrollWidth - box.clientWidth };`);
    assert.deepEqual(dialog, { title: '给「\u2068' + LONG_ALIAS + '\u2069」加标签', sideways: 0 });
    saveShot(x, app, `look-long-dialog-${name}`, windowGeometry(x, win));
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
      const lines = await app.js(`const box = document.querySelector('#tour .tpage.on');
        const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
        const tops = {};
        for (let n; (n = walker.nextNode());) {
          for (const word of ${JSON.stringify(WHOLE[page] || [])}) {
            const at = n.data.indexOf(word);
            if (at < 0) continue;
            const range = document.createRange();
            tops[word] = new Set([...word].map((_, i) => {
              range.setStart(n, at + i);
              range.setEnd(n, at + i + 1);
              return Math.round(range.getClientRects()[0].top);
            })).size;
          }
        }
        const over = [...box.querySelectorAll('p, .tkeys')].filter((el) => el.scrollWidth > el.clientWidth).length;
        return { tops, over };`);
      const want = Object.fromEntries((WHOLE[page] || []).map((w) => [w, 1]));
      assert.deepEqual(lines, { tops: want, over: 0 }, `page ${page} at ${size}`);
      if (page <= 3) saveShot(x, app, `look-tour-${page}-${size.join('x')}`, windowGeometry(x, win));
      await click(x, app, win, '#tourNext');
    }
  }
});
