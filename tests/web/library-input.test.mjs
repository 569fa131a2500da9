// Library data from outside in the real page (headless Chromium, fake host): hostile keys, style
// names and tag colours in library.json, in library events and in imported files, and markup in
// names, all of which must stay data.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPanel, initReply } from './page-harness.mjs';

const face = (ps, style = 'Regular', weight = 400) => ({ ps, style, weight, italic: false });
const family = (id, over) => ({ id, name: id, en: id, zh: '', css: id, faces: [face(id + '-R')], n: 1, langs: ['zh', 'en'],
  t: 1, st: 'hei', files: [], ...over });

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

async function booted(fams, library, setup) {
  const p = await openPanel(browser, { init: initReply(fams, library), setup });
  // Every address the page asks for outside its own origin.
  p.remote = [];
  p.page.on('request', (r) => {
    if (!r.url().startsWith('http://panel.test/')) p.remote.push(r.url());
  });
  await p.page.waitForFunction(() => document.getElementById('loading').classList.contains('gone'));
  return p;
}

const toastIs = (page, text) => page.waitForFunction((t) => document.getElementById('toast').textContent === t, text);
const typeSearch = async (page, q) => {
  await page.fill('#q', q);
  await page.waitForFunction((n) => S.q === n, q.trim());
};
const listed = (page) => page.evaluate(() => cur.map((f) => f.id));

async function importFile(page, json, choice = '合并') {
  await page.evaluate((j) => {
    window.__answers.importLib = { json: j };
  }, json);
  await page.click('#moreBtn');
  await page.click('#more [data-act="import"]');
  await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
  if (choice === '合并') return page.click('#dlgOk');
  await page.click('#dlgNo');
  await page.waitForFunction(() => document.getElementById('dlgTitle').textContent === '改为替换？');
  return page.click('#dlgOk');
}

const FAMS = [
  family('Ling', { name: '汉仪凌波体', zh: '汉仪凌波体' }),
  family('Kai', { name: '华文楷体', zh: '华文楷体', st: 'kai' }),
  family('Roboto', { langs: ['en'], st: null }),
];

test('a merge import with "__proto__" keys changes no object of the page', async () => {
  const lib = { v: 1, tags: [{ id: 't1', name: '标题', c: '#e5484d' }], fonts: { Kai: { fav: true } },
    first: { Ling: 1, Kai: 1, Roboto: 1 }, settings: {} };
  const { page, context, errors } = await booted(FAMS, lib);
  await importFile(page, '{"library": {"tags": [], "fonts": {"__proto__": {"fav": true, "alias": "被改名", "tags": ["t1"]}}}}');
  await toastIs(page, '已导入');
  assert.deepEqual(await page.evaluate(() => [({}).fav, ({}).alias, ({}).tags].map((v) => v === undefined)), [true, true, true]);
  assert.ok(!(await page.locator('#list').innerText()).includes('被改名'), 'no row takes the alias');
  assert.equal(await page.locator('#views [data-view="fav"] i').innerText(), '1', '收藏 counts the starred family only');

  // Later tag edits stay with their family.
  await page.evaluate(() => {
    addTagTo('Roboto', 't1');
    render();
  });
  assert.deepEqual(await page.evaluate(() => [tagsOf(byId.get('Ling')), tagsOf(byId.get('Roboto'))]), [[], ['t1']]);
  await page.waitForFunction(() => window.__calls.some((c) => c.method === 'saveLibrary' && c.payload.fonts.Roboto));

  // The same file again changes nothing and says so; so does a replace with the library itself.
  await importFile(page, '{"library": {"tags": [], "fonts": {"__proto__": {"fav": true, "alias": "被改名", "tags": ["t1"]}}}}');
  await toastIs(page, '文件里没有新内容，资料库没有变化');
  const saves = await page.evaluate(() => window.__calls.filter((c) => c.method === 'saveLibrary').length);
  const same = await page.evaluate(() => JSON.stringify({ library: lib }));
  await page.evaluate(() => toast(''));
  await importFile(page, same, '替换');
  await toastIs(page, '文件里没有新内容，资料库没有变化');
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.__calls.filter((c) => c.method === 'saveLibrary').length), saves,
    'nothing to save');
  assert.deepEqual(errors, []);
  await context.close();
});

test('style names that name built-in properties count as no choice, at start and after an import', async () => {
  const lib = { v: 1, tags: [], fonts: { Ling: { st: 'constructor' }, Roboto: { st: '__proto__' } },
    first: { Ling: 1, Kai: 1, Roboto: 1 }, settings: { sort: 'constructor' } };
  const { page, context, errors } = await booted(FAMS, lib);
  assert.equal(await page.textContent('#sort'), '最近安装', 'an unknown sort key keeps the default');
  const cases = [['黑体', ['Ling']], ['hylbt', ['Ling']], ['native', []], ['楷体', ['Kai']], ['function', []]];
  for (const [q, want] of cases) {
    await typeSearch(page, q);
    assert.deepEqual(await listed(page), want, q);
  }
  await typeSearch(page, '');
  assert.ok(!(await page.locator('#list').innerText()).includes('native code'));

  await importFile(page, JSON.stringify({ library: { tags: [], fonts: { Kai: { st: 'toString' }, Roboto: { st: 'valueOf' } } } }));
  await toastIs(page, '文件里没有新内容，资料库没有变化');
  await typeSearch(page, '楷体');
  assert.deepEqual(await listed(page), ['Kai']);
  // The context menu reads the automatic style of a family whose stored one is no style.
  await page.evaluate(() => openCtx(byId.get('Ling'), 20, 20));
  assert.match(await page.locator('#ctx').innerText(), /中文风格（自动判断，可改）/);
  assert.equal(await page.locator('#ctx [data-st].on').innerText(), '黑体');
  assert.deepEqual(errors, []);
  await context.close();
});

// The colours of the tag dots, chips and swatches, as written in their style attributes.
const tagStyles = (page) => page.$$eval('#tags [data-tag][style], #tags .dot, #list .dots i, #tagList .sw',
  (els) => els.map((e) => e.getAttribute('style')));

test('tag colours other than #rrggbb take the palette colour at start, from a library event and from an import', async () => {
  const bad = 'red;background-image:url(http://remote.test/pixel.png)';
  const lib = { v: 1, tags: [{ id: 'a', name: 'A', c: bad }, { id: 'b', name: 'B', c: '#12a594' }],
    fonts: { Ling: { tags: ['a', 'b'] } }, first: { Ling: 1, Kai: 1, Roboto: 1 }, settings: {} };
  const { page, context, errors, remote } = await booted(FAMS, lib);
  await page.click('#tags [data-tag="a"]');
  await page.click('#moreBtn');
  await page.click('#more [data-act="tags"]');
  const start = await tagStyles(page);
  assert.ok(start.length >= 6 && start.every((s) => !s.includes('url(')), JSON.stringify(start));
  assert.ok(start.some((s) => s.includes('#e5484d')), 'the first tag takes the first palette colour');
  await page.click('#sheetTags .btn.pri[data-close]');

  await page.evaluate((c) => window.__emit('library', { tags: [{ id: 'b', name: 'B', c: '#12a594' }, { id: 'a', name: 'A', c }],
    fonts: { Ling: { tags: ['a', 'b'] } }, first: { Ling: 1 } }), bad);
  await page.waitForFunction(() => lib.tags[0].id === 'b');
  assert.equal(await page.evaluate(() => tagById('a').c), '#f76b15', 'the palette colour of its place');
  const event = await tagStyles(page);
  assert.ok(event.length >= 4 && event.every((s) => !s.includes('url(')), JSON.stringify(event));

  await importFile(page, JSON.stringify({ library: { tags: [{ id: 'c', name: 'C', c: bad }], fonts: { Kai: { tags: ['c'] } } } }));
  await toastIs(page, '已导入');
  assert.equal(await page.evaluate(() => tagById('c').c), '#e5484d');
  assert.ok((await tagStyles(page)).every((s) => !s.includes('url(')));
  await page.waitForTimeout(200);
  assert.deepEqual(remote, [], 'no address outside the page is asked for');
  assert.deepEqual(errors, []);
  await context.close();
});

test('markup in font, alias, face and tag names shows as text in rows, faces, menu, tag sheet and dialogs', async () => {
  const mark = (what) => `<img src="x" onerror="window.__hit = '${what}'"><u>${what}</u>`;
  const fams = [family('Evil', { name: mark('name'), zh: mark('name'), en: mark('en'), n: 2,
    faces: [face(mark('ps'), mark('style')), face('Evil-B', mark('bold'), 700)] })];
  const lib = { v: 1, tags: [{ id: 't1', name: mark('tag'), c: '#e5484d' }],
    fonts: { Evil: { alias: mark('alias'), tags: ['t1'] } }, first: { Evil: 1 }, settings: { pt: '' } };
  const { page, context, errors } = await booted(fams, lib);
  const injected = (sel) => page.$$eval(sel + ' img, ' + sel + ' u', (els) => els.length);

  await page.click('#list .row [data-a="faces"]');
  await page.waitForSelector('#list .row .styles [data-ps]');
  assert.equal(await injected('#list'), 0);
  const rows = await page.locator('#list').innerText();
  for (const what of ['alias', 'name', 'style', 'bold']) assert.ok(rows.includes(mark(what)), what);
  assert.equal(await page.getAttribute('#list .styles [data-ps]', 'data-ps'), mark('ps'));
  assert.equal(await page.getAttribute('#list .dots i', 'title'), mark('tag'));
  assert.ok((await page.locator('#tags').innerText()).includes(mark('tag')));
  assert.equal(await injected('#tags'), 0);

  const b = await page.locator('#list .row').first().boundingBox();
  await page.mouse.click(b.x + 40, b.y + 10, { button: 'right' });
  const ctx = await page.locator('#ctx').innerText();
  assert.ok(ctx.includes(mark('alias')) && ctx.includes(mark('tag')), ctx);
  assert.equal(await injected('#ctx'), 0);

  await page.click('#ctx [data-act="rename"]');
  await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
  assert.ok((await page.locator('#dlgMsg').innerText()).includes('给「\u2068' + mark('name') + '\u2069」'));
  assert.equal(await page.inputValue('#dlgInput'), mark('alias'));
  assert.equal(await injected('#dialog'), 0);
  await page.click('#dlgNo');

  await page.mouse.click(b.x + 40, b.y + 10, { button: 'right' });
  await page.click('#ctx [data-newtag]');
  await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
  assert.equal(await page.locator('#dlgTitle').innerText(), '给「\u2068' + mark('alias') + '\u2069」加标签');
  assert.equal(await injected('#dialog'), 0);
  await page.click('#dlgNo');

  await page.click('#moreBtn');
  await page.click('#more [data-act="tags"]');
  assert.equal(await page.inputValue('#tagList .tn'), mark('tag'));
  assert.equal(await injected('#tagList'), 0);
  await page.click('#tagList .tdel', { force: true });
  await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
  assert.equal(await page.locator('#dlgTitle').innerText(), '删除标签「\u2068' + mark('tag') + '\u2069」？');
  assert.equal(await injected('#dialog'), 0);
  await page.click('#dlgNo');

  await page.waitForTimeout(100);
  assert.equal(await page.evaluate(() => window.__hit), undefined, 'no injected handler ran');
  assert.deepEqual(errors, []);
  await context.close();
});
