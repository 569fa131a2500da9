// Library organisation in the real page (headless Chromium, fake host): the ⋯ menu, the context
// menu, rename, the tag sheet, export and import, batch tagging.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPanel, initReply } from './page-harness.mjs';

const face = (ps, weight = 400) => ({ ps, style: weight === 400 ? 'Regular' : 'Bold', weight, italic: false });
const FAMS = [
  { id: 'Heiti', name: '方正黑体', en: 'FZHei', zh: '方正黑体', css: 'FZHei', faces: [face('FZHei-R'), face('FZHei-B', 700)],
    n: 2, langs: ['zh', 'en'], t: 4, st: 'hei', files: ['/fonts/fzhei.ttf'] },
  { id: 'SourceHan', name: '思源黑体 SC', en: 'Source Han Sans SC', zh: '思源黑体 SC', css: 'Source Han Sans SC',
    faces: [face('SourceHanSansSC-Regular')], n: 1, langs: ['zh', 'tc', 'en', 'ja'], t: 3, st: 'hei', files: [] },
  { id: 'Zcool', name: '站酷快乐体', en: 'ZCOOL KuaiLe', zh: '站酷快乐体', css: 'ZCOOL KuaiLe',
    faces: [face('ZCOOLKuaiLe-Regular')], n: 1, langs: ['zh', 'en'], t: 2, st: 'other', files: ['/fonts/zk.ttf'] },
  { id: 'Roboto', name: 'Roboto', en: 'Roboto', zh: '', css: 'Roboto', faces: [face('Roboto-Regular')], n: 1,
    langs: ['en', 'ru'], t: 1, st: null, files: ['/fonts/r.ttf'] },
];
const LIB = {
  v: 1,
  tags: [{ id: 'tA', name: '标题', c: '#e5484d' }, { id: 'tB', name: '正文', c: '#4fbf7a' },
    { id: 'tC', name: '手写', c: '#3e8ed0' }, { id: 'tD', name: '免费', c: '#8d8d8d' }],
  fonts: { Heiti: { fav: true, alias: '黑体好记', tags: ['tA', 'tB'], used: 3 }, Zcool: { st: 'hand', tags: ['tC'] } },
  first: { Heiti: 1, SourceHan: 1, Zcool: 1, Roboto: 1 },
  settings: { fs: 22 },
};

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

async function booted(setup) {
  const p = await openPanel(browser, { init: initReply(FAMS, LIB), setup });
  await p.page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  return p;
}

const libOf = (page) => page.evaluate(() => JSON.parse(JSON.stringify(lib)));
const toastIs = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
// The dialog shows with this title; it may open a few turns after the click that asks for it.
const dialogIs = (page, title) => page.waitForFunction((t) =>
  document.getElementById('dialog').classList.contains('show') && document.getElementById('dlgTitle').textContent === t, title);
const rowOf = (page, name) => page.locator('#list .row', { has: page.locator('.pv', { hasText: name }) });
const ctxText = (page) => page.locator('#ctx').innerText();

test('the ⋯ menu: entries in order, a second click closes it, about, host failures and cancels, the tour', async () => {
  const { page, context, errors } = await booted();
  await page.click('#moreBtn');
  assert.ok(await page.isVisible('#more'));
  const labels = await page.$$eval('#more > *', (els) => els.map((e) =>
    (e.tagName === 'HR' ? '—' : e.innerText.trim())));
  assert.deepEqual(labels.map((l) => l.replace(/\s+/g, ' ')), ['管理标签…', '按文本批量打标签…', '—', '重新扫描字体',
    '导出资料库（备份）…', '导入资料库…', '—', '检查更新', '使用教程', '关于栖墨 0.1.5']);
  const box = await page.locator('#more').boundingBox();
  const btn = await page.locator('#moreBtn').boundingBox();
  assert.equal(Math.round(box.y), Math.round(btn.y + btn.height + 4));
  assert.ok(box.x + box.width <= 400 - 6 + 0.5, 'kept inside the page');
  await page.click('#moreBtn');
  assert.ok(!(await page.isVisible('#more')), 'a second click closes it');

  await page.click('#moreBtn');
  await page.click('#more [data-act="about"]');
  assert.ok(!(await page.isVisible('#more')));
  await dialogIs(page, '栖墨 0.1.5');
  assert.equal(await page.locator('#dlgMsg').innerText(),
    '字体管理面板 · 当前在 测试宿主 中运行\n资料库（标签、收藏、别名）在本机各个设计软件里共用。\n共 4 个字体家族。');
  assert.equal(await page.locator('#dlgOk').innerText(), '好');
  assert.ok(await page.isVisible('#dlgNo'));
  await page.click('#dlgOk');

  await page.evaluate(() => {
    window.__answers.rescan = new Error('扫描不了');
  });
  await page.click('#moreBtn');
  await page.click('#more [data-act="rescan"]');
  await toastIs(page, '扫描不了');

  // Export and import: a cancel says nothing, a host error is shown.
  const cases = [
    ['export', 'exportLib', null, ''],
    ['export', 'exportLib', new Error('写不进去'), '写不进去'],
    ['import', 'importLib', null, ''],
    ['import', 'importLib', { json: null }, ''],
    ['import', 'importLib', new Error('读不出来'), '读不出来'],
  ];
  for (const [act, method, answer, shown] of cases) {
    await page.evaluate(([m, a, err]) => {
      window.__answers[m] = err ? new Error(err) : a;
      document.getElementById('toast').textContent = '';
    }, [method, answer instanceof Error ? null : answer, answer instanceof Error ? answer.message : null]);
    const before = (await page.evaluate((m) => window.__calls.filter((c) => c.method === m).length, method));
    await page.click('#moreBtn');
    await page.click(`#more [data-act="${act}"]`);
    await page.waitForFunction(([m, n]) => window.__calls.filter((c) => c.method === m).length > n, [method, before]);
    await page.waitForTimeout(50);
    assert.equal(await page.locator('#toast').textContent(), shown, `${act} answered ${JSON.stringify(answer)}`);
    assert.ok(!(await page.isVisible('#dialog')));
  }

  await page.click('#moreBtn');
  await page.click('#more [data-act="tour"]');
  assert.equal(await page.getAttribute('#tour', 'class'), 'over show');
  assert.deepEqual(errors, []);
  await context.close();
});

test('right click opens the context menu at the pointer; style and tag chips keep it open', async () => {
  const { page, context, errors } = await booted();
  const row = rowOf(page, '站酷快乐体');
  const rb = await row.boundingBox();
  await page.mouse.click(rb.x + 60, rb.y + 10, { button: 'right' });
  assert.ok(await page.isVisible('#ctx'));
  assert.equal(await page.evaluate(() => S.sel), 'Zcool', 'the family is selected');
  const cb = await page.locator('#ctx').boundingBox();
  assert.equal(Math.round(cb.x), Math.round(rb.x + 60));
  assert.ok(cb.y + cb.height <= 780 - 6 + 0.5 && cb.y >= 6, 'moved to stay inside the page');
  const text = await ctxText(page);
  assert.match(text, /^站酷快乐体\n1 种样式 · 中✓ 繁✗ 英✓ 日✗ 韩✗ 俄✗\n/);
  assert.match(text, /应用到选中文字\s*单击\s*收藏\s*重命名…\s*原名仍可搜索\s*复制字体名\s*在文件管理器中显示/);
  assert.match(text, /中文风格（已手动指定，可改）/);
  assert.equal(await page.locator('#ctx .chip.st.on').innerText(), '手写体');
  assert.deepEqual(await page.$$eval('#ctx .chip[data-tag].on', (els) => els.map((e) => e.innerText)), ['手写']);

  // Back to the automatic style: the hand-picked one goes and the heading says so.
  await page.click('#ctx .chip[data-st="other"]');
  assert.ok(await page.isVisible('#ctx'), 'the menu opens again');
  assert.match(await ctxText(page), /中文风格（自动判断，可改）/);
  assert.equal(await page.locator('#ctx .chip.st.on').innerText(), '其他');
  assert.deepEqual((await libOf(page)).fonts.Zcool, { tags: ['tC'] });
  await page.click('#ctx .chip[data-st="kai"]');
  assert.equal((await libOf(page)).fonts.Zcool.st, 'kai');

  // Tag chips add and remove; the last one removes the key.
  await page.click('#ctx .chip[data-tag="tA"]');
  assert.deepEqual((await libOf(page)).fonts.Zcool.tags, ['tC', 'tA']);
  await page.click('#ctx .chip[data-tag="tC"]');
  await page.click('#ctx .chip[data-tag="tA"]');
  assert.deepEqual(await libOf(page).then((l) => l.fonts.Zcool), { st: 'kai' });
  assert.equal(await page.locator('#list .row .dots').count(), 1, 'only 方正黑体 shows tag dots now');
  assert.ok(await page.isVisible('#ctx'));

  // An item closes the menu; favourite flips without a toast.
  await page.click('#ctx [data-act="fav"]');
  assert.ok(!(await page.isVisible('#ctx')));
  assert.equal((await libOf(page)).fonts.Zcool.fav, true);
  assert.equal(await page.locator('#toast').textContent(), '');

  // A press anywhere else closes it.
  await page.mouse.click(rb.x + 60, rb.y + 10, { button: 'right' });
  assert.ok(await page.isVisible('#ctx'));
  await page.mouse.click(200, 40);
  assert.ok(!(await page.isVisible('#ctx')));

  // A family without Chinese has no style section; copy sends the name, never the alias.
  await page.locator('#list .row', { hasText: 'Roboto' }).hover();
  await page.locator('#list .row', { hasText: 'Roboto' }).locator('[data-a="more"]').click();
  assert.doesNotMatch(await ctxText(page), /中文风格/);
  await page.click('#ctx [data-act="reveal"]');
  const heiRow = rowOf(page, '黑体好记');
  const hb = await heiRow.boundingBox();
  await page.mouse.click(hb.x + 40, hb.y + 10, { button: 'right' });
  await page.click('#ctx [data-act="copy"]');
  await toastIs(page, '已复制：\u2068方正黑体\u2069');
  const calls = await page.evaluate(() => window.__calls.filter((c) => ['copy', 'reveal'].includes(c.method)));
  assert.deepEqual(calls, [{ method: 'reveal', payload: { file: '/fonts/r.ttf' } },
    { method: 'copy', payload: { text: '方正黑体' } }]);
  assert.deepEqual(errors, []);
  await context.close();
});

// How far right the text after a name in a sentence sits, and how wide the whole line is: a
// name that reorders the words around it moves that text left.
const tailOffset = (page, selector, tail) => page.locator(selector).evaluate((el, t) => {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());) {
    const at = n.data.indexOf(t);
    if (at < 0) continue;
    const r = document.createRange();
    r.setStart(n, at);
    r.setEnd(n, at + t.length);
    return r.getBoundingClientRect().left - el.getBoundingClientRect().left;
  }
  return null;
}, tail);

async function openCtxOf(page, name) {
  const b = await rowOf(page, name).boundingBox();
  await page.mouse.click(b.x + 40, b.y + 10, { button: 'right' });
}

test('rename keeps a new name, and the own name or blanks remove the alias', async () => {
  const { page, context } = await booted();
  await openCtxOf(page, '黑体好记');
  await page.click('#ctx [data-act="rename"]');
  await dialogIs(page, '重命名');
  assert.match(await page.locator('#dlgMsg').innerText(), /^给「\u2068方正黑体\u2069」起个好记的名字。/);
  assert.equal(await page.inputValue('#dlgInput'), '黑体好记');
  await page.fill('#dlgInput', '  方正黑体 ');
  await page.click('#dlgOk');
  await page.waitForFunction(() => !('alias' in lib.fonts.Heiti));
  assert.deepEqual(Object.keys((await libOf(page)).fonts.Heiti), ['fav', 'tags', 'used']);
  assert.equal(await rowOf(page, '方正黑体').locator('.old').count(), 0, 'no 原名 once the alias is gone');

  await openCtxOf(page, '方正黑体');
  await page.click('#ctx [data-act="rename"]');
  await page.fill('#dlgInput', '标题黑');
  await page.press('#dlgInput', 'Enter');
  await page.waitForFunction(() => lib.fonts.Heiti.alias === '标题黑');
  assert.match(await rowOf(page, '标题黑').locator('.old').innerText(), /原名\s+方正黑体/);

  await openCtxOf(page, '标题黑');
  await page.click('#ctx [data-act="rename"]');
  await page.fill('#dlgInput', '别的');
  await page.click('#dlgNo');
  assert.equal((await libOf(page)).fonts.Heiti.alias, '标题黑', 'cancel changes nothing');

  await openCtxOf(page, '标题黑');
  await page.click('#ctx [data-act="rename"]');
  await page.fill('#dlgInput', '   ');
  await page.click('#dlgOk');
  await page.waitForFunction(() => !('alias' in lib.fonts.Heiti));

  // A new tag from the menu: an existing name is reused.
  await openCtxOf(page, '站酷快乐体');
  await page.click('#ctx [data-newtag]');
  await dialogIs(page, '给「\u2068站酷快乐体\u2069」加标签');
  await page.fill('#dlgInput', ' 标题 ');
  await page.click('#dlgOk');
  await toastIs(page, '已加上「\u2068标题\u2069」');
  const l = await libOf(page);
  assert.equal(l.tags.length, 4);
  assert.deepEqual(l.fonts.Zcool.tags, ['tC', 'tA']);
  await context.close();
});

// A family name holding U+2069 and U+202E would close the isolate it is set in and reverse the
// rest of the sentence; in the 原名 line it would reverse the text after it.
test('a name\'s own direction controls are dropped wherever it is set in text', async () => {
  const evil = 'AAA\u2069\u202E evil name';
  const fams = [{ ...FAMS[3], id: 'Evil', name: evil, en: evil }];
  const lib = { v: 1, tags: [], fonts: { Evil: { alias: '好记' } }, first: { Evil: 1 } };
  const { page, context } = await openPanel(browser, { init: initReply(fams, lib) });
  await page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  const old = page.locator('#list .row .old');
  assert.equal(await old.textContent(), '原名 AAA evil name');
  assert.equal(await old.getAttribute('title'), '原名：AAA evil name');
  await openCtxOf(page, '好记');
  await page.click('#ctx [data-act="rename"]');
  await dialogIs(page, '重命名');
  assert.match(await page.locator('#dlgMsg').textContent(), /^给「\u2068AAA evil name\u2069」起个好记的名字。/);
  await context.close();
});

// A name holding a right-to-left override, set in a dialog's sentence, leaves the words after
// it where they are with a name of the same letters without it.
test('a name with direction overrides cannot reorder the sentence it is set in', async () => {
  const fams = ['AAA evil name', 'AAA \u202Eevil name'].map((name, i) => ({ ...FAMS[3], id: 'bidi' + i, name, en: name, css: name }));
  const lib = { ...LIB, tags: [{ id: 'p', name: 'evil tag', c: '#e5484d' }, { id: 'q', name: '\u202Eevil tag', c: '#e5484d' }] };
  const p = await openPanel(browser, { init: initReply(fams, lib) });
  const { page, context } = p;
  await page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  const offsets = [];
  for (const i of [0, 1]) {
    await page.evaluate((id) => { renameFam(byId.get(id)); }, 'bidi' + i);
    await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
    const inMessage = await tailOffset(page, '#dlgMsg', '起个');
    await page.evaluate(() => answerDialog(null));
    await page.evaluate((n) => { removeTag(lib.tags[n]); }, i);
    await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
    offsets.push([inMessage, await tailOffset(page, '#dlgTitle', '？')]);
    await page.evaluate(() => answerDialog(null));
  }
  assert.ok(offsets[0][0] > 0 && offsets[0][1] > 0, JSON.stringify(offsets));
  // The override itself is drawn zero-width, but may round differently by a pixel.
  for (const at of [0, 1]) assert.ok(Math.abs(offsets[1][at] - offsets[0][at]) <= 2, JSON.stringify(offsets));
  await context.close();
});

test('tag sheet: colour field, palette, renaming, drag ordering, delete and new tags', async () => {
  const { page, context, errors } = await booted();
  await page.click('#moreBtn');
  await page.click('#more [data-act="tags"]');
  assert.ok(await page.isVisible('#sheetTags'));
  assert.deepEqual(await page.$$eval('#tagList .trow', (els) => els.map((e) => e.querySelector('.tn').value + ' ' +
    e.querySelector('.tc').textContent)), ['标题 1 个', '正文 1 个', '手写 1 个', '免费 0 个']);
  assert.ok(!(await page.isVisible('#tagList .pal')), 'palette lines start hidden');

  const first = page.locator('#tagList .trow').first();
  await first.locator('.sw').click();
  const hex = page.locator('#tagList .pal').first().locator('.hex');
  assert.ok(await hex.isVisible());
  const swatch = () => first.locator('.sw').evaluate((e) => getComputedStyle(e).backgroundColor);
  const cases = [
    ['#A1b2C3', '#A1b2C3', 'rgb(161, 178, 195)'],
    ['a1b2c3', '#a1b2c3', 'rgb(161, 178, 195)'],
    [' #00ff00 ', '#00ff00', 'rgb(0, 255, 0)'],
    ['#12345', '#00ff00', 'rgb(0, 255, 0)'],
    ['##123456', '#00ff00', 'rgb(0, 255, 0)'],
    ['zzzzzz', '#00ff00', 'rgb(0, 255, 0)'],
  ];
  for (const [typed, colour, shown] of cases) {
    await hex.fill(typed);
    assert.equal((await libOf(page)).tags[0].c, colour, typed);
    assert.equal(await swatch(), shown, typed);
  }
  assert.equal(await page.locator('#tags .chip[data-tag="tA"] .dot').evaluate((e) => e.style.background),
    'rgb(0, 255, 0)', 'the filter chips follow');
  await page.locator('#tagList .pal').first().locator('[data-c="#8e4ec6"]').click();
  assert.equal((await libOf(page)).tags[0].c, '#8e4ec6');

  // Renaming: blanks keep the name.
  const name = page.locator('#tagList .trow .tn').nth(1);
  await name.fill('  正文字体 ');
  assert.equal((await libOf(page)).tags[1].name, '正文字体');
  await name.fill('   ');
  assert.equal((await libOf(page)).tags[1].name, '正文字体');
  assert.match(await page.locator('#tags').innerText(), /正文字体/);

  // Dragging the first row onto the third puts it third.
  const drag = async (from, to) => {
    const a = await page.locator('#tagList .trow .grip').nth(from).boundingBox();
    const b = await page.locator('#tagList .trow').nth(to).boundingBox();
    await page.mouse.move(a.x + 5, a.y + 5);
    await page.mouse.down();
    await page.mouse.move(b.x + 40, b.y + b.height / 2, { steps: 5 });
    const over = await page.$$eval('#tagList .trow', (els) => els.map((e) => e.className));
    await page.mouse.up();
    return over;
  };
  const during = await drag(0, 2);
  assert.deepEqual(during, ['trow drag', 'trow', 'trow over', 'trow']);
  assert.deepEqual((await libOf(page)).tags.map((t) => t.id), ['tB', 'tC', 'tA', 'tD']);
  await drag(3, 1);
  assert.deepEqual((await libOf(page)).tags.map((t) => t.id), ['tB', 'tD', 'tC', 'tA']);
  // A drag that ends outside the rows changes nothing.
  const g = await page.locator('#tagList .trow .grip').first().boundingBox();
  await page.mouse.move(g.x + 5, g.y + 5);
  await page.mouse.down();
  await page.mouse.move(200, 20, { steps: 5 });
  await page.mouse.up();
  assert.deepEqual((await libOf(page)).tags.map((t) => t.id), ['tB', 'tD', 'tC', 'tA']);

  // Deleting a tag selected in the filter.
  await page.evaluate(() => {
    S.tags.add('tC');
    render();
  });
  const row = page.locator('#tagList .trow', { has: page.locator('.tn[value="手写"]') });
  await row.hover();
  await row.locator('.tdel').click();
  await dialogIs(page, '删除标签「\u2068手写\u2069」？');
  assert.equal(await page.locator('#dlgMsg').innerText(), '1 个字体会去掉这个标签，字体本身不受影响。');
  await page.click('#dlgOk');
  await page.waitForFunction(() => !lib.tags.some((t) => t.id === 'tC'));
  const l = await libOf(page);
  assert.deepEqual(l.fonts.Zcool, { st: 'hand' });
  assert.deepEqual(await page.evaluate(() => [...S.tags]), []);

  // New tags take the next free number and get the focus.
  await page.click('#tagNew');
  await page.click('#tagNew');
  const names = (await libOf(page)).tags.map((t) => t.name);
  assert.deepEqual(names.slice(-2), ['新标签 4', '新标签 5']);
  assert.equal(await page.evaluate(() => document.activeElement.value), '新标签 5');
  await page.click('#sheetTags .btns .pri');
  assert.ok(!(await page.isVisible('#sheetTags')));
  assert.deepEqual(errors, []);
  await context.close();
});

test('export, then import with 替换, gives the same tags and entries and keeps first and settings', async () => {
  const { page, context, errors } = await booted(() => {
    window.__answers = {
      exportLib: (p) => {
        window.__exported = p.json;
        return { name: '栖墨资料库-2026-12-17.json' };
      },
      importLib: () => ({ json: window.__exported }),
    };
  });
  await page.click('#moreBtn');
  await page.click('#more [data-act="export"]');
  await toastIs(page, '已导出 \u2068栖墨资料库-2026-12-17.json\u2069');
  const file = JSON.parse(await page.evaluate(() => window.__exported));
  assert.equal(file.app, '栖墨');
  assert.equal(file.type, 'library');
  assert.match(file.exported, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  const before = await libOf(page);
  assert.deepEqual(file.library, before);

  // Change the library after the export, then bring the export back.
  await page.evaluate(() => {
    ensureTag('后加的');
    meta('Roboto').fav = true;
    delete lib.fonts.Heiti;
    lib.first.Roboto = 99;
    lib.settings.fs = 30;
    S.tags.add(lib.tags.at(-1).id);
    S.tags.add('tA');
  });
  await page.click('#moreBtn');
  await page.click('#more [data-act="import"]');
  await dialogIs(page, '导入资料库');
  assert.match(await page.locator('#dlgMsg').innerText(), /^文件里有 4 个标签、2 个字体的记录。\n「合并」/);
  assert.equal(await page.locator('#dlgOk').innerText(), '合并');
  await page.click('#dlgNo');
  await dialogIs(page, '改为替换？');
  assert.equal(await page.locator('#dlgOk').getAttribute('class'), 'btn danger');
  await page.click('#dlgOk');
  await toastIs(page, '已导入');
  const l = await libOf(page);
  assert.deepEqual(l.tags, before.tags);
  assert.deepEqual(l.fonts, before.fonts);
  assert.deepEqual(l.first, { ...before.first, Roboto: 99 });
  assert.deepEqual(l.settings, { fs: 30 });
  assert.deepEqual(await page.evaluate(() => [...S.tags]), ['tA'], 'the missing tag leaves the filter');
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'saveLibrary' &&
    c.payload.settings.fs === 30));

  // Cancelling the replace question ends the import; a file of another kind is refused.
  await page.evaluate(() => meta('Roboto').fav = true);
  await page.click('#moreBtn');
  await page.click('#more [data-act="import"]');
  await page.click('#dlgNo');
  await page.click('#dlgNo');
  assert.equal((await libOf(page)).fonts.Roboto.fav, true);
  await page.evaluate(() => {
    window.__answers.importLib = { json: '{"app":"栖墨","library":{"tags":[]}}' };
  });
  await page.click('#moreBtn');
  await page.click('#more [data-act="import"]');
  await toastIs(page, '不是栖墨导出的文件');
  assert.ok(!(await page.isVisible('#dialog')));
  assert.deepEqual(errors, []);
  await context.close();
});

test('batch tagging from a text lists fuzzy matches and missing names, then tags the families', async () => {
  const { page, context, errors } = await booted(() => {
    window.__answers = { openTxt: { text: '【手写】\r\n站酷快樂體\r\n' } };
  });
  await page.click('#moreBtn');
  await page.click('#more [data-act="txt"]');
  assert.ok(await page.isVisible('#sheetTxt'));
  assert.match(await page.getAttribute('#txtIn', 'placeholder'), /^【免费商用】\n.+\n.+\n【手写】\n.+$/);
  await page.click('#txtCheck');
  assert.equal(await page.locator('#txtOut').innerText(), '没有读到内容：请用【标签名】开头，下面每行一个字体名。');
  assert.equal(await page.locator('#txtOut .warn').count(), 1);

  await page.fill('#txtIn', '不算的行\n【新标签甲】\n方正黑體\n思源\n快乐\n[新标签甲]\n没有这个字体\n【标题】\n思源黑体 SC\n<b>x</b>');
  await page.click('#txtCheck');
  assert.equal(await page.locator('#txtOut').innerText(), '2 个标签、6 行：精确匹配 2 个，模糊匹配 2 个（请确认）：\n' +
    '思源 → 思源黑体 SC\n快乐 → 站酷快乐体\n找不到 2 个：没有这个字体、<b>x</b>');
  assert.equal(await page.locator('#txtOut .warn').innerText(), '找不到 2 个：没有这个字体、<b>x</b>');

  await page.click('#txtApply');
  await toastIs(page, '已给 3 个字体加上标签');
  assert.ok(!(await page.isVisible('#sheetTxt')));
  const l = await libOf(page);
  const added = l.tags.find((t) => t.name === '新标签甲');
  assert.equal(added.c, PALETTE_5);
  assert.deepEqual(l.fonts.Heiti.tags, ['tA', 'tB', added.id]);
  assert.deepEqual(l.fonts.SourceHan.tags, [added.id, 'tA']);
  assert.deepEqual(l.fonts.Zcool.tags, ['tC', added.id]);

  // Opening again keeps the text and empties the result; a file's text replaces it and is checked.
  await page.click('#moreBtn');
  await page.click('#more [data-act="txt"]');
  assert.match(await page.inputValue('#txtIn'), /^不算的行/);
  assert.equal(await page.locator('#txtOut').innerText(), '');
  await page.click('#txtFile');
  await page.waitForFunction(() => document.getElementById('txtOut').textContent !== '');
  assert.equal(await page.inputValue('#txtIn'), '【手写】\r\n站酷快樂體\r\n'.replace(/\r\n/g, '\n'));
  assert.equal(await page.locator('#txtOut').innerText(), '1 个标签、1 行：精确匹配 1 个，模糊匹配 0 个');
  assert.deepEqual(errors, []);
  await context.close();
});

// The fifth tag of a library takes the fifth palette colour.
const PALETTE_5 = '#12a594';

test('the context menu shows the commercial-use line with the licence text, else 免费商用', async () => {
  const { page, context } = await booted();
  for (const [lic, shown] of [['OFL', 'OFL'], ['', '免费商用']]) {
    await page.evaluate((l) => {
      byId.get('Zcool').com = { name: '站酷快乐体', lic: l };
      render();
    }, lic);
    await openCtxOf(page, '站酷快乐体');
    assert.match(await ctxText(page), new RegExp('^站酷快乐体\\n.+\\n商可商用（据网络整理 · ' + shown +
      '）\\n仅供参考，商用前请自行核实\\n'));
    await page.keyboard.press('Escape');
  }
  await openCtxOf(page, '思源黑体 SC');
  assert.doesNotMatch(await ctxText(page), /可商用/);
  await context.close();
});
