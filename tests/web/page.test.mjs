// The panel page in headless Chromium with a fake host: start, virtual list, search, filters,
// counts, sorts, the apply queue, try-out, dialogs, the tour and the two colour schemes.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import os from 'node:os';
import path from 'node:path';
import { launch, openPanel, initReply } from './page-harness.mjs';
import { makeFamilies } from './families.mjs';

const FAMS = makeFamilies(1000);
FAMS[3] = { ...FAMS[3], id: 'STKaiti', en: 'STKaiti', css: 'STKaiti', zh: '华文楷体', name: '华文楷体', st: 'kai' };
// A library that has seen every family already: no tour, nothing new.
const SEEN = { v: 1, tags: [], fonts: {}, first: Object.fromEntries(FAMS.map((f) => [f.id, 1])), settings: {} };

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

async function booted(opts = {}) {
  const p = await openPanel(browser, { init: initReply(opts.fams || FAMS, opts.library === undefined ? SEEN : opts.library,
    opts.theme), setup: opts.setup, viewport: opts.viewport });
  await p.page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  return p;
}

const calls = (page, method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m), method);
const text = (page, sel) => page.locator(sel).first().innerText();
// The first rows of the list as shown: id, representative PostScript name, name and faces.
const shown = (page) => page.evaluate(() => cur.slice(0, 12).map((f) => ({ id: f.id, ps: repPs(f), name: f.name,
  faces: f.faces })));

// Starts the try-out with its button and waits for its bar.
async function startTrial(page) {
  await page.click('#trialBtn');
  await page.waitForFunction(() => !document.getElementById('trialbar').hidden);
}

// The rows that the list must hold: those in view plus 25 beyond each side, give or take the
// rows that the repaint threshold keeps.
async function checkWindow(page) {
  const w = await page.evaluate(() => {
    const list = document.getElementById('list');
    const top = list.getBoundingClientRect().top;
    const rows = [...list.querySelectorAll('.row')];
    const visible = rows.filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > top && b.top < top + list.clientHeight;
    }).map((r) => +r.dataset.i);
    return { n: rows.length, visible, first: +rows[0].dataset.i, last: +rows.at(-1).dataset.i, total: cur.length };
  });
  assert.ok(w.visible.length > 3, 'rows are visible');
  const vis = w.visible.length;
  assert.ok(w.n <= vis + 2 * 25 + 12, `at most about 25 + ${vis} + 25 rows, got ${w.n}`);
  const above = w.visible[0] - w.first;
  const below = w.last - w.visible.at(-1);
  assert.ok(above >= Math.min(6, w.visible[0]), `spare rows above: ${above}`);
  assert.ok(below >= Math.min(6, w.total - 1 - w.visible.at(-1)), `spare rows below: ${below}`);
  return w;
}

test('boots with a thousand families and keeps only the rows near the view in the page', async () => {
  const { page, context, errors } = await booted();
  assert.equal(await page.getAttribute('html', 'data-t'), '2');
  assert.equal(await text(page, '#count'), '1000 个字体家族');
  assert.match(await text(page, '#views .tab[data-view="all"]'), /全部\s*1000/);
  assert.equal(await text(page, '#views .tab[data-view="doc"]'), '本文档');
  const start = await checkWindow(page);
  assert.equal(start.first, 0);
  for (const frac of [0.3, 0.6, 1]) {
    await page.evaluate((f) => {
      const list = document.getElementById('list');
      list.scrollTop = (list.scrollHeight - list.clientHeight) * f;
    }, frac);
    await page.waitForTimeout(50);
    await checkWindow(page);
  }
  const end = await checkWindow(page);
  assert.equal(end.last, 999, 'the end of the list is reachable');
  // Scrolling back a little keeps the same rows when enough spares remain.
  assert.deepEqual(errors, []);
  await context.close();
});

// Every painted row stands for the family at its index, in list order, with the current marks.
async function checkRows(page) {
  const bad = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#list .row')];
    const out = [];
    rows.forEach((el, n) => {
      const i = +el.dataset.i;
      const f = cur[i];
      if (n > 0 && i !== +rows[n - 1].dataset.i + 1) out.push(`row ${i} follows ${rows[n - 1].dataset.i}`);
      if (!f) return void out.push(`row ${i} is past the list`);
      if (el.querySelector('.pv').textContent !== (S.pt || disp(f))) out.push(`row ${i} shows another family`);
      if (el.classList.contains('sel') !== (S.sel === f.id)) out.push(`row ${i} selection mark`);
      if (!!el.querySelector('.starred') !== isFav(f)) out.push(`row ${i} star`);
    });
    return out;
  });
  assert.deepEqual(bad, []);
}

test('rows kept from one render to the next show the current list and marks', async () => {
  const keep = FAMS.map((f) => f.id);
  const { page, context, errors } = await booted({ setup: `function () { window.__answers = { cover: ${JSON.stringify(keep)} }; }` });
  // Family 0 has the newest files, so it heads the list with and without the search below.
  const top = await page.evaluateHandle(() => document.querySelector('#list .row[data-i="0"]'));
  await page.hover('#list .row >> nth=1');
  await page.click('#list .row >> nth=1 >> [data-a="star"]');
  await page.click('#list .row >> nth=2 >> .pv');
  await checkRows(page);

  await page.fill('#q', 'Gen Sans');
  await page.waitForFunction(() => /^250 /.test(document.getElementById('count').textContent));
  await checkRows(page);
  assert.ok(await page.evaluate((el) => el === document.querySelector('#list .row[data-i="0"]'), top),
    'an unchanged row keeps its element');
  // The rest of the window follows the first frame.
  await page.waitForFunction(() => document.querySelectorAll('#list .row').length >= 25 + 4);
  await checkWindow(page);
  await checkRows(page);

  await page.click('#qx');
  await page.waitForFunction(() => /^1000 /.test(document.getElementById('count').textContent));
  await page.hover('#list .row >> nth=1');
  await page.click('#list .row >> nth=1 >> [data-a="star"]');
  await checkRows(page);

  // The coverage check writes its note into the count line; the same count afterwards replaces it.
  await page.fill('#pt', '永');
  await page.check('#cover');
  // The preview text reaches the panel 120 ms after typing: wait for its check before typing more.
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'cover').length === 1);
  await page.waitForFunction(() => /^1000 个字体家族清除筛选$/.test(document.getElementById('count').textContent));
  await page.fill('#pt', '永和');
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'cover').length === 2);
  await page.waitForTimeout(100);
  assert.equal(await text(page, '#count'), '1000 个字体家族清除筛选');
  await checkRows(page);
  assert.deepEqual(errors, []);
  await context.close();
});

test('each face previews in its family names with its own weight and slant', async () => {
  const fams = [
    { ...FAMS[0], id: 'A', name: '甲', en: 'Alpha Sans', zh: '甲体', css: 'Alpha Sans',
      faces: [{ ps: 'Alpha-Bold', style: 'Bold', weight: 700, italic: false },
        { ps: 'Alpha-It', style: 'Italic', weight: 400, italic: true }], n: 2 },
    { ...FAMS[1], id: 'B', name: 'B "q"', en: 'B "q"', zh: '', css: 'B "q"',
      faces: [{ ps: 'B-Regular', style: 'Regular', weight: 400, italic: false }], n: 1 },
  ];
  const { page, context } = await booted({ fams, library: { ...SEEN, first: { A: 1, B: 1 } } });
  const got = await page.evaluate(() => ({
    ffA: ff(byId.get('A')),
    ffB: ff(byId.get('B')),
    pv: getComputedStyle(document.querySelector('#list .row .pv')).fontWeight,
    faces: document.fonts.size,
  }));
  assert.equal(got.ffA, '"Alpha Sans","甲体",sans-serif');
  assert.equal(got.ffB, '"B \\"q\\"",sans-serif');
  assert.equal(got.pv, '700', 'the preview asks for its face\'s weight');
  assert.equal(got.faces, 0, 'previews add no font faces to the page');
  await page.click('#list .row:has([data-a="faces"]) >> [data-a="faces"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#list .styles .fp')].every((e) => e.style.fontFamily));
  const lines = await page.$$eval('#list .styles .fp', (els) => els.map((e) => [e.style.fontFamily,
    getComputedStyle(e).fontWeight, getComputedStyle(e).fontStyle]));
  assert.deepEqual(lines, [['"Alpha Sans", 甲体, sans-serif', '700', 'normal'],
    ['"Alpha Sans", 甲体, sans-serif', '400', 'italic']]);
  await context.close();
});

test('a row new to the engine previews in the page font first, then settles in its own', async () => {
  const { page, context } = await booted();
  // Each render's new rows: right after it, those with fonts never shown yet have none; a few
  // frames later every painted row has its own family list, the rows kept from before theirs.
  for (const q of ['gen', 'gen sans', '']) {
    const first = await page.evaluate((value) => {
      S.q = value;
      refilter();
      return [...document.querySelectorAll('#list .row .pv')].filter((e) => !e.style.fontFamily).length;
    }, q);
    if (q === 'gen') assert.ok(first > 0, 'new fonts wait');
    await page.waitForFunction(() => [...document.querySelectorAll('#list .row .pv')].every((e) => e.style.fontFamily));
    const rows = await page.evaluate(() => [...document.querySelectorAll('#list .row')].map((row) => {
      const probe = document.createElement('div');
      probe.style.fontFamily = ff(cur[+row.dataset.i]);
      return [row.querySelector('.pv').style.fontFamily, probe.style.fontFamily];
    }));
    assert.ok(rows.length > 20, q);
    for (const [got, want] of rows) assert.equal(got, want, q);
  }
  await context.close();
});

test('search finds by initials, refilters after typing and clears', async () => {
  const { page, context } = await booted();
  await page.fill('#q', 'hwkt');
  await page.waitForFunction(() => document.getElementById('count').textContent.startsWith('1 '));
  assert.equal(await text(page, '#list .row .pv'), '华文楷体');
  assert.ok(await page.isVisible('#qx'));
  assert.match(await text(page, '#count'), /清除筛选/);
  await page.click('#qx');
  await page.waitForFunction(() => document.getElementById('count').textContent.startsWith('1000 '));
  assert.equal(await page.isVisible('#qx'), false);
  await page.fill('#q', 'Gen Mono 0001');
  await page.waitForFunction(() => /^(\d+) 个/.test(document.getElementById('count').textContent) &&
    !document.getElementById('count').textContent.startsWith('1000 '));
  const want = FAMS.filter((f) => [f.name, f.en, f.zh].some((s) => s.toLowerCase().includes('gen mono 0001'))).length;
  assert.equal(await text(page, '#count'), want + ' 个字体家族清除筛选');
  await context.close();
});

test('filters, counts and sorts follow the selection', async () => {
  const { page, context } = await booted();
  const count = async () => +(await text(page, '#count')).split(' ')[0];
  const cases = [
    ['#langs [data-lang="ja"]', FAMS.filter((f) => f.langs.includes('ja'))],
    ['#styles [data-st="kai"]', FAMS.filter((f) => f.langs.includes('ja') && f.st === 'kai')],
    ['#feats [data-ft="var"]', FAMS.filter((f) => f.langs.includes('ja') && f.st === 'kai' && f.var)],
  ];
  for (const [sel, want] of cases) {
    await page.click(sel);
    assert.equal(await count(), want.length, sel);
  }
  // Each group counts over the other groups' selection only.
  const kaiCount = await text(page, '#styles [data-st="kai"] .n');
  assert.equal(+kaiCount, FAMS.filter((f) => f.langs.includes('ja') && f.st === 'kai' && f.var).length);
  const varCount = await text(page, '#feats [data-ft="var"] .n');
  assert.equal(+varCount, cases[1][1].filter((f) => f.var).length);
  assert.match(await text(page, '#ghs'), /清除/);
  await page.click('#count [data-clearall]');
  assert.equal(await count(), 1000);

  // Sort by number of faces: descending, ties in the host's order.
  await page.click('#sort');
  await page.click('#sortMenu [data-sort="s"]');
  assert.equal(await text(page, '#sort'), '样式数');
  const bySize = FAMS.map((f, i) => [f, i]).sort((a, b) => b[0].n - a[0].n || a[1] - b[1]).map(([f]) => f.name);
  assert.deepEqual(await page.$$eval('#list .row .pv', (els) => els.slice(0, 8).map((e) => e.textContent)),
    bySize.slice(0, 8));
  await page.waitForTimeout(450);
  const saved = (await calls(page, 'saveLibrary')).at(-1);
  assert.equal(saved.payload.settings.sort, 's');

  // A star makes a favourite: the tab counts it and the view shows it.
  await page.hover('#list .row >> nth=1');
  await page.click('#list .row >> nth=1 >> [data-a="star"]');
  assert.match(await text(page, '#views [data-view="fav"]'), /收藏\s*1/);
  await page.click('#views [data-view="fav"]');
  assert.equal(await count(), 1);
  assert.equal(await text(page, '#list .row .pv'), bySize[1]);
  await page.click('#views [data-view="recent"]');
  assert.equal(await text(page, '#list .empty'), '还没有用过的字体');
  await context.close();
});

test('preview text, the coverage toggle and the font size', async () => {
  const keep = FAMS.slice(0, 40).map((f) => f.id);
  const { page, context } = await booted({ setup: `function () { window.__answers = { cover: ${JSON.stringify(keep)} }; }` });
  await page.check('#cover');
  assert.equal(await text(page, '#toast'), '在左边输入要检查的文字');
  assert.equal((await calls(page, 'cover')).length, 0, 'a blank preview text asks nothing');
  assert.match(await text(page, '#count'), /^1000 /);
  await page.fill('#pt', ' 永 ');
  await page.waitForFunction(() => /^40 /.test(document.getElementById('count').textContent));
  assert.deepEqual((await calls(page, 'cover')).map((c) => c.payload), [{ text: '永' }]);
  assert.equal(await page.locator('#list .row .pv').first().textContent(), ' 永 ');
  // The same trimmed text asks nothing again.
  await page.fill('#pt', '永');
  await page.waitForTimeout(300);
  assert.equal((await calls(page, 'cover')).length, 1);
  await page.uncheck('#cover');
  assert.match(await text(page, '#count'), /^1000 /);

  const before = await page.evaluate(() => [rowH.size, document.querySelector('#list .row').offsetHeight]);
  await page.fill('#fs', '40');
  assert.equal(await text(page, '#fsv'), '40');
  assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--fs')), '40px');
  await page.waitForTimeout(600);
  const saved = (await calls(page, 'saveLibrary')).at(-1).payload.settings;
  assert.deepEqual([saved.fs, saved.pt], [40, '永']);
  const afterH = await page.evaluate(() => document.querySelector('#list .row').offsetHeight);
  assert.ok(afterH > before[1], 'rows grow with the font size');
  await checkWindow(page);
  await context.close();
});

test('start failures and host events reach the panel', async () => {
  const failing = await openPanel(browser, { init: initReply(FAMS), setup: () => {
    window.__answers = { init: () => new Error('读不了字体文件夹') };
  } });
  await failing.page.waitForFunction(() => document.getElementById('loadText').textContent.startsWith('读取字体失败'));
  assert.equal(await text(failing.page, '#loadText'), '读取字体失败：读不了字体文件夹');
  assert.ok(await failing.page.isVisible('#loading'));
  await failing.page.evaluate(() => window.__emit('progress', { i: 1, n: 3, text: '正在读取 1/3' }));
  await failing.page.waitForFunction(() => document.getElementById('loadBar').style.width === '33%');
  assert.equal(await text(failing.page, '#loadText'), '正在读取 1/3');
  await failing.context.close();

  const { page, context } = await booted({ library: { ...SEEN, settings: { fs: 30.6, sort: 'n', fold: true, pt: '样' } } });
  assert.deepEqual(await page.evaluate(() => [S.fs, $('fs').value, S.sort, $('sort').textContent, S.fold, $('pt').value]),
    [31, '31', 'n', '名称', true, '样']);
  assert.equal(await page.isVisible('#filters'), false);
  await page.evaluate((f) => window.__emit('fams', { fams: f, added: 2 }),
    [...FAMS.slice(0, 10), { ...FAMS[10], id: 'Brand New' }, { ...FAMS[11], id: 'Newer' }]);
  await page.waitForFunction(() => fams.length === 12);
  assert.equal(await text(page, '#toast'), '扫描完成：新增 2 个字体家族，已标「新」');
  assert.equal(await page.locator('#list .new').count(), 2);
  await page.evaluate(() => window.__emit('extState', { 'Brand New': true, Newer: false, Gone: true }));
  await page.waitForFunction(() => document.querySelectorAll('#list .ext').length === 2);
  assert.equal(await page.locator('#list .ext.y').count(), 1);
  await page.evaluate(() => window.__emit('theme', 4));
  await page.waitForFunction(() => document.documentElement.getAttribute('data-t') === '4');
  await page.click('#views [data-view="doc"]');
  await page.waitForFunction(() => S.docFonts !== null);
  assert.equal(await text(page, '#list .empty'), '没有符合条件的字体');
  await page.evaluate(() => { window.__answers.docFonts = [fams[0].faces[0].ps]; window.__emit('docChanged', {}); });
  await page.waitForFunction(() => /^1 /.test(document.getElementById('count').textContent));
  assert.match(await text(page, '#views [data-view="doc"]'), /本文档\s*1/);
  await context.close();
});

test('clicks apply one at a time and keep only the newest waiting click', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  const F = await shown(page);
  const rows = page.locator('#list .row .pv');
  await rows.nth(0).click();
  await rows.nth(1).click();
  await rows.nth(2).click();
  let sent = await calls(page, 'apply');
  assert.deepEqual(sent.map((c) => c.payload), [{ ps: F[0].ps, trial: false }]);
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'apply').length === 2);
  sent = await calls(page, 'apply');
  assert.equal(sent[1].payload.ps, F[2].ps, 'the second waiting click replaced the first');
  await page.evaluate(() => { window.__answers.apply = { count: 3 }; window.__release(); });
  await page.waitForFunction(() => /到 3/.test(document.getElementById('toast').textContent));
  assert.equal(await text(page, '#toast'), '已应用「\u2068' + F[2].name + '\u2069」到 3 个图层，可撤销');
  assert.equal(await page.evaluate(() => lib.fonts[cur[2].id].used), 1);
  // A face line applies that face and names its style.
  await page.evaluate(() => { window.__hold = {}; window.__answers.apply = { count: 1 }; });
  const multi = F.findIndex((f) => f.faces.length > 1);
  await page.click('#list .row >> nth=' + multi + ' >> [data-a="faces"]');
  await page.click('#list .row >> nth=' + multi + ' >> .styles [data-ps="' + F[multi].faces[1].ps + '"]');
  await page.waitForFunction(() => document.getElementById('toast').textContent.includes('Bold'));
  assert.equal(await text(page, '#toast'), '已应用「\u2068' + F[multi].name + ' Bold\u2069」，可撤销');
  // A failed apply shows its text for three seconds.
  await page.evaluate(() => { window.__answers.apply = () => new Error('没有打开的文档'); });
  await rows.nth(4).click();
  await page.waitForFunction(() => document.getElementById('toast').textContent === '没有打开的文档');
  await context.close();
});

test('try-out steps with the arrows, keeps with Enter and reverts with Esc', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  const F = await shown(page);
  await startTrial(page);
  assert.deepEqual((await calls(page, 'trial')).map((c) => c.payload), [{ on: true }]);
  assert.equal(await page.evaluate(() => S.sel), F[0].id);
  assert.deepEqual((await calls(page, 'apply')).map((c) => c.payload), [{ ps: F[0].ps, trial: true }]);
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => S.sel), F[10].id, 'the selection moved ten rows');
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => window.__calls.filter((c) => c.method === 'apply').length === 2);
  assert.equal((await calls(page, 'apply'))[1].payload.ps, F[10].ps, 'only the last step is sent');
  await page.evaluate(() => window.__release());
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  assert.deepEqual((await calls(page, 'trial')).at(-1).payload, { end: true, keep: true });
  await page.waitForFunction((t) => document.getElementById('toast').textContent === t, '已确定「\u2068' + F[10].name + '\u2069」');
  assert.equal(await page.evaluate(() => lib.fonts[S.sel].used), 1, 'keeping counts one use; steps count none');

  await startTrial(page);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  assert.deepEqual((await calls(page, 'trial')).at(-1).payload, { end: true, keep: false });
  await page.waitForFunction(() => document.getElementById('toast').textContent === '已还原');
  assert.equal(await page.evaluate(() => S.sel), F[9].id);
  // ↑ at the first row stays there.
  await page.evaluate(() => select(cur[0].id, true));
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => S.sel), F[0].id);

  // With an empty list a try-out starts in the design program and applies nothing.
  await page.evaluate(() => { window.__hold = {}; while (window.__release()); });
  await page.waitForFunction(() => !applying);
  await page.fill('#q', '没有这种字体');
  await page.waitForFunction(() => document.querySelector('#list .empty'));
  const applies = (await calls(page, 'apply')).length;
  await startTrial(page);
  await page.keyboard.press('ArrowDown');
  await page.waitForTimeout(50);
  assert.equal((await calls(page, 'apply')).length, applies);
  assert.deepEqual((await calls(page, 'trial')).at(-1).payload, { on: true });
  await context.close();
});

test('ending a try-out while a step runs drops the waiting step and counts only the kept font', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  const F = await shown(page);
  const used = () => page.evaluate((ids) => ids.map((id) => (lib.fonts[id] || {}).used || 0), F.slice(0, 3).map((f) => f.id));
  // The step in flight is what the design program keeps, not the selected row.
  for (const [key, keep, uses, told] of [['Escape', false, [0, 0, 0], '已还原'], ['Enter', true, [1, 0, 0], '已确定「\u2068' + F[0].name + '\u2069」']]) {
    await page.evaluate(() => select(cur[0].id, true));
    const before = (await calls(page, 'apply')).length;
    await startTrial(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press(key);
    await page.waitForFunction(() => document.getElementById('trialbar').hidden);
    assert.deepEqual((await calls(page, 'trial')).at(-1).payload, { end: true, keep }, key);
    // The step in flight answers late; the waiting one never leaves.
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => !applying);
    await page.waitForTimeout(50);
    assert.deepEqual((await calls(page, 'apply')).slice(before).map((c) => c.payload), [{ ps: F[0].ps, trial: true }], key);
    assert.deepEqual(await used(), uses, key);
    await page.waitForFunction((t) => document.getElementById('toast').textContent === t, told);
  }
  await context.close();
});

test('a try-out starts once per click, after the clicks before it went as plain applies, and Esc on its way ends it', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true, trial: true }; } });
  const F = await shown(page);
  const payloads = async (method) => (await calls(page, method)).map((c) => c.payload);
  const release = (n) => page.evaluate((k) => { for (let i = 0; i < k; i++) window.__release(); }, n);
  // A click applies, a second one waits, then a double click on 试字.
  const rows = page.locator('#list .row .pv');
  await rows.nth(0).click();
  await rows.nth(1).click();
  await page.dblclick('#trialBtn');
  await page.waitForTimeout(50);
  assert.deepEqual(await payloads('trial'), [], 'the try-out waits for the clicks before it');
  const applies = (n) => page.waitForFunction((k) => window.__calls.filter((c) => c.method === 'apply').length === k, n);
  await release(1);
  await applies(2);
  await release(1);
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'trial'));
  // Two clicks while the start is on its way: the first applies, the second waits.
  await rows.nth(2).click();
  await rows.nth(3).click();
  await applies(3);
  await page.evaluate(() => window.__release(window.__held.findIndex((h) => h.method === 'trial')));
  await page.waitForTimeout(50);
  await release(1);
  await applies(4);
  await release(1);
  await applies(5);
  await release(1);
  await page.waitForFunction(() => !document.getElementById('trialbar').hidden);
  await page.waitForTimeout(50);
  assert.deepEqual(await payloads('trial'), [{ on: true }], 'one start for the double click');
  assert.deepEqual(await payloads('apply'), [0, 1, 2, 3].map((i) => ({ ps: F[i].ps, trial: false })).concat({ ps: F[3].ps, trial: true }),
    'the waiting clicks stay plain applies');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  await page.evaluate(() => { window.__hold = { trial: true }; while (window.__release()); });
  await page.waitForFunction(() => !applying);

  // Esc while the start is on its way: it ends before any step, and says nothing.
  const before = { trial: (await calls(page, 'trial')).length, apply: (await calls(page, 'apply')).length };
  await page.click('#trialBtn');
  await page.keyboard.press('Escape');
  await page.evaluate(() => { window.__hold = {}; window.__release(); });
  await page.waitForFunction((n) => window.__calls.filter((c) => c.method === 'trial').length === n + 2, before.trial);
  await page.waitForTimeout(50);
  assert.deepEqual((await payloads('trial')).slice(before.trial), [{ on: true }, { end: true, keep: false }]);
  assert.equal((await calls(page, 'apply')).length, before.apply);
  assert.equal(await page.evaluate(() => S.trial || !document.getElementById('trialbar').hidden), false);
  // The next click starts a try-out again.
  await startTrial(page);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('trialbar').hidden && !applying);

  // Another design program comes into use after the start answered, while a click still runs.
  const count = (await calls(page, 'apply')).length;
  await page.evaluate(() => { window.__hold = { apply: true, trial: true }; });
  await page.click('#trialBtn');
  await rows.nth(4).click();
  await page.evaluate(() => window.__release(window.__held.findIndex((h) => h.method === 'trial')));
  await page.waitForTimeout(50);
  await page.evaluate(() => window.__emit('trialEnded', {}));
  await page.evaluate(() => { window.__hold = {}; while (window.__release()); });
  await page.waitForFunction(() => !applying);
  await page.waitForTimeout(50);
  assert.deepEqual((await payloads('apply')).slice(count), [{ ps: F[4].ps, trial: false }]);
  assert.deepEqual((await payloads('trial')).slice(-2), [{ on: true }, { end: true, keep: false }]);
  assert.equal(await page.evaluate(() => S.trial || !document.getElementById('trialbar').hidden), false);
  await context.close();
});

test('Enter while the last step fails keeps no font it cannot name, and leaves the error in view', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  await page.evaluate(() => select(cur[0].id, true));
  await startTrial(page);
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => !applying);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.evaluate(() => {
    window.__answers.apply = () => new Error('Photoshop 里还没有这个字体');
    window.__release();
  });
  await page.waitForFunction(() => document.getElementById('trialbar').hidden && !applying);
  await page.waitForTimeout(100);
  assert.equal(await text(page, '#toast'), 'Photoshop 里还没有这个字体');
  assert.deepEqual(await page.evaluate(() => Object.values(lib.fonts).filter((m) => m.used).length), 0);
  await context.close();
});

test('a step that fails ends the try-out as Esc does and leaves its error in view; after Esc a step says nothing', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  const errors = ['Photoshop 里还没有这个字体（X）。', '先在图层面板选中要改的文字图层。', '没有打开的文档。'];
  for (const error of errors) {
    await page.evaluate(() => { window.__answers.apply = undefined; select(cur[0].id, true); });
    await startTrial(page);
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => !applying);
    const trials = (await calls(page, 'trial')).length;
    await page.keyboard.press('ArrowDown');
    await page.evaluate((e) => { window.__answers.apply = () => new Error(e); window.__release(); }, error);
    await page.waitForFunction(() => document.getElementById('trialbar').hidden && !applying);
    await page.waitForTimeout(50);
    assert.deepEqual((await calls(page, 'trial')).slice(trials).map((c) => c.payload), [{ end: true, keep: false }], error);
    assert.equal(await text(page, '#toast'), error);
    // Esc has nothing left to end.
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    assert.equal((await calls(page, 'trial')).length, trials + 1, error);
    assert.equal(await text(page, '#toast'), error);
  }
  assert.equal(await page.evaluate(() => Object.values(lib.fonts).filter((m) => m.used).length), 0);

  // Esc while a step waits for its font, which then fails to activate.
  await page.evaluate(() => { window.__answers.apply = undefined; });
  await startTrial(page);
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => !applying);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('toast').textContent === '已还原');
  await page.evaluate(() => { window.__answers.apply = () => new Error('字体启用失败：权限不够'); window.__release(); });
  await page.waitForFunction(() => !applying);
  await page.waitForTimeout(50);
  assert.equal(await text(page, '#toast'), '已还原');
  await context.close();
});

test('a try-out ended by the host drops its waiting step; a step of an ended try-out does not end the next one', async () => {
  const { page, context } = await booted({ setup: () => { window.__hold = { apply: true }; } });
  const F = await shown(page);
  await startTrial(page);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  // The design program in use changes while the first step runs and the last one waits.
  await page.evaluate(() => window.__emit('trialEnded', {}));
  await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => !applying);
  await page.waitForTimeout(50);
  assert.deepEqual((await calls(page, 'apply')).map((c) => c.payload), [{ ps: F[0].ps, trial: true }]);
  assert.deepEqual((await calls(page, 'trial')).map((c) => c.payload), [{ on: true }]);
  assert.equal(await page.evaluate((ids) => ids.some((id) => lib.fonts[id] && lib.fonts[id].used), F.map((f) => f.id)), false);

  // A step of a try-out ended with Esc fails while the next try-out starts: that one starts
  // after it, and goes on.
  await page.evaluate(() => select(cur[0].id, true));
  await startTrial(page);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  await page.click('#trialBtn');
  await page.evaluate(() => { window.__answers.apply = () => new Error('字体启用失败：文件坏了'); window.__release(); });
  await page.waitForFunction(() => !document.getElementById('trialbar').hidden);
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => S.trial && !document.getElementById('trialbar').hidden), true);
  assert.equal(await text(page, '#toast'), '已还原', 'the error of a step Esc took back is not shown');
  assert.deepEqual((await calls(page, 'trial')).slice(1).map((c) => c.payload), [{ on: true }, { end: true, keep: false }, { on: true }]);
  await context.close();
});

test('Esc says "已还原" only when the design program took the whole try-out back; Enter names what it kept', async () => {
  const { page, context } = await booted();
  const F = await shown(page);
  const toastIs = (t) => page.waitForFunction((x) => document.getElementById('toast').textContent === x, t);
  const tryOut = async (keyPresses, key) => {
    await page.evaluate(() => select(cur[0].id, true));
    await startTrial(page);
    for (const k of keyPresses) await page.keyboard.press(k);
    await page.waitForFunction(() => !applying);
    await page.keyboard.press(key);
    await page.waitForFunction(() => document.getElementById('trialbar').hidden);
  };
  for (const [reply, told] of [[false, '设计软件里已有新的改动，没能全部还原'], ['closed', '已还原，已关闭的文档除外'], [true, '已还原']]) {
    await page.evaluate((r) => { window.__answers.trial = (p) => (p.end ? r : true); }, reply);
    await tryOut(['ArrowDown'], 'Escape');
    await toastIs(told);
  }
  // A step that the host dropped put nothing on the text: Enter keeps the step before it.
  await page.evaluate((dropped) => {
    window.__answers.trial = true;
    window.__answers.apply = (p) => (p.ps === dropped ? { dropped: true } : true);
  }, F[1].ps);
  await tryOut(['ArrowDown'], 'Enter');
  await toastIs('已确定「\u2068' + F[0].name + '\u2069」');
  assert.deepEqual(await page.evaluate((ids) => ids.map((id) => (lib.fonts[id] || {}).used || 0), [F[0].id, F[1].id]), [1, 0]);
  await context.close();
});

test('the dialog answers on Enter, Esc, OK and 取消', async () => {
  const { page, context } = await booted();
  const ask = (opts) => page.evaluate((o) => {
    window.__answer = 'pending';
    dialog(o).then((v) => { window.__answer = v; });
  }, opts);
  const answer = () => page.waitForFunction(() => window.__answer !== 'pending').then(() => page.evaluate(() => window.__answer));

  await ask({ title: '重命名', input: '新名字', value: '旧名' });
  await page.waitForFunction(() => document.activeElement.id === 'dlgInput');
  assert.equal(await page.inputValue('#dlgInput'), '旧名');
  await page.keyboard.type('好名字');
  await page.keyboard.press('Enter');
  assert.equal(await answer(), '好名字');
  assert.equal(await page.isVisible('#dialog'), false);

  await ask({ title: '重命名', input: '新名字', value: 'x' });
  await page.waitForFunction(() => document.activeElement.id === 'dlgInput');
  await page.keyboard.press('Escape');
  assert.equal(await answer(), null);

  await ask({ title: '重命名', input: '新名字' });
  await page.click('#dlgOk');
  assert.equal(await answer(), '');

  await ask({ title: '删除？', msg: '<b>真的</b>', ok: '删除', danger: true });
  assert.equal(await page.getAttribute('#dlgOk', 'class'), 'btn danger');
  assert.equal(await page.isVisible('#dlgInput'), false);
  await page.click('#dlgNo');
  assert.equal(await answer(), null);

  await ask({ title: '知道了', alone: true });
  assert.equal(await page.isVisible('#dlgNo'), false);
  await page.click('#dlgOk');
  assert.equal(await answer(), true);

  // Esc outside the input answers as 取消 does.
  await ask({ title: '提示' });
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#dialog'), false);
  assert.equal(await answer(), null);
  await context.close();
});

test('the tour opens by itself on a new installation and covers the panel', async () => {
  const { page, context } = await booted({ library: null });
  assert.ok(await page.isVisible('#tour'));
  assert.equal(await page.evaluate(() => document.getElementById('tour').classList.contains('over')), false);
  assert.equal(await page.isVisible('#tourPrev'), false);
  await page.mouse.click(5, 5);
  assert.ok(await page.isVisible('#tour'), 'a click beside the box does not close the covering tour');
  for (let i = 0; i < 4; i++) await page.click('#tourNext');
  assert.equal(await text(page, '#tourNext'), '开始使用');
  assert.equal(await page.isVisible('#tourSkip'), false);
  assert.equal(await page.locator('#tourDots i.on').count(), 1);
  await page.click('#tourNext');
  assert.equal(await page.isVisible('#tour'), false);
  // Every family of the first start is old.
  assert.equal(await page.locator('#list .new').count(), 0);

  await page.evaluate(() => openTour(true));
  assert.equal(await text(page, '.tpage.on h3'), '欢迎使用栖墨');
  await page.evaluate(() => tourGo(99));
  assert.equal(await text(page, '#tourNext'), '知道了');
  await page.mouse.click(3, 400);
  assert.equal(await page.isVisible('#tour'), false, 'a click beside the box closes the tour over the panel');
  await context.close();

  const seen = await booted();
  assert.equal(await seen.page.isVisible('#tour'), false, 'a library that saw families means no tour');
  await seen.context.close();
});

test('the page log keeps 400 console lines and writes them 300 ms after the last one', async () => {
  const { page, context } = await booted({ setup: () => {
    window.__writes = [];
    window.__LUMO__ = {
      invoke(command, args) {
        if (command !== 'native') return Promise.reject('no command');
        if (args.m === 'info') return Promise.resolve({ tmp: '/tmp/t/' });
        if (args.m === 'writeText') {
          window.__writes.push({ at: performance.now(), ...args.a });
          return window.__failWrite ? Promise.reject('只读') : Promise.resolve(true);
        }
        return Promise.reject('unknown');
      },
    };
  } });
  await page.evaluate(() => {
    window.__writes = [];
    console.log('一', { b: 1 }, 'x');
    console.warn(Object.assign(new Error('boom'), { stack: 'Error: boom\n    at here' }));
    const loop = {};
    loop.self = loop;
    console.error(loop);
    setTimeout(() => { throw new Error('坏了'); }, 0);
    Promise.reject('不要');
    window.__lastLine = performance.now();
  });
  await page.waitForFunction(() => window.__writes.length > 0);
  await page.waitForTimeout(350);
  const writes = await page.evaluate(() => window.__writes);
  assert.equal(writes.length, 1, 'one write for a burst of lines');
  assert.equal(writes[0].path, '/tmp/t/lumo-client/web.log');
  // A stack keeps its own line breaks, so lines are told apart by their leading time.
  const lines = writes[0].text.split(/\n(?=\d\d:\d\d:\d\d )/);
  assert.ok(!writes[0].text.endsWith('\n'));
  assert.ok(lines.every((l) => /^\d\d:\d\d:\d\d (log|warn|error|ERR|REJ) /.test(l)), lines.join('\n'));
  assert.match(lines[0], / log 页面载入$/);
  const tail = lines.slice(-5).map((l) => l.slice(9));
  assert.deepEqual(tail.slice(0, 3), ['log 一 {"b":1} x', 'warn Error: boom\n    at here', 'error [object Object]']);
  assert.match(tail[3], /^ERR (Uncaught Error: )?坏了 @[^ ]*:\d+$/);
  assert.equal(tail[4], 'REJ 不要');

  await page.evaluate(() => {
    window.__writes = [];
    window.__failWrite = true;
    for (let i = 0; i < 450; i++) console.log('行', i);
  });
  await page.waitForFunction(() => window.__writes.length > 0);
  await page.waitForTimeout(400);
  const last = await page.evaluate(() => window.__writes);
  assert.equal(last.length, 1, 'a failed write logs nothing and writes nothing more');
  const kept = last[0].text.split('\n');
  assert.equal(kept.length, 400);
  assert.equal(kept.at(-1).slice(9), 'log 行 449');
  await context.close();
});

test('screenshots of the dark and light schemes', async () => {
  const dir = process.env.PANEL_SHOTS || os.tmpdir();
  const library = { ...SEEN, tags: [{ id: 't1', name: '标题', c: '#e5484d' }, { id: 't2', name: '正文', c: '#3e8ed0' }],
    fonts: { [FAMS[0].id]: { fav: true, tags: ['t1', 't2'], alias: '我的标题字' }, [FAMS[2].id]: { tags: ['t2'] } } };
  for (const [theme, name] of [[2, 'dark'], [4, 'light']]) {
    const { page, context } = await booted({ library, theme });
    await page.click('#list .row:has([data-a="faces"]) >> nth=0 >> .pv');
    await page.click('#list .row:has([data-a="faces"]) >> nth=0 >> [data-a="faces"]');
    const file = path.join(dir, 'panel-' + name + '.png');
    await page.screenshot({ path: file });
    const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(bg, theme === 2 ? 'rgb(53, 53, 53)' : 'rgb(243, 243, 243)');
    console.log('screenshot', file);
    await context.close();
  }
});
