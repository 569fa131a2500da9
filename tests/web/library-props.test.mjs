// Library data of every type and shape, in every field of library.json, of a library event and of
// an imported backup, through the real page (headless Chromium, fake host): the start, searching,
// filtering, rendering, menus, saving and exporting never throw, and every field that has its
// type is kept. Generated from fixed seeds; LUMO_PROPS_SEED=<n> replays one case.
import test, { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { launch, openPanel, initReply } from './page-harness.mjs';

const { rng } = createRequire(import.meta.url)('../fonts/mutate.js');

const face = (ps, weight = 400) => ({ ps, style: weight === 400 ? 'Regular' : 'Bold', weight, italic: false });
const family = (id, over) => ({ id, name: id, en: id, zh: '', css: id, faces: [face(id + '-R'), face(id + '-B', 700)],
  n: 2, langs: ['zh', 'en'], t: 1, st: 'hei', files: [], ...over });
const FAMS = [family('Heiti', { name: '方正黑体', zh: '方正黑体' }), family('Roboto', { st: null, langs: ['en'] }),
  family('__proto__'), family('constructor', { st: 'kai' })];

// Texts that are well-formed and still hostile: markup, a CSS break-out, a lone surrogate.
const TEXTS = ['', 'a', '标题', '1', '3', '#e5484d', 'hei', 'kai', '__proto__', 'constructor', 'toString', 'hasOwnProperty',
  '<img src=x onerror="window.__hit=1">', 'x"\n;background-image:url(http://127.0.0.1:9/beacon);', '\ud800', '\u0000\u001f',
  'x'.repeat(3000)];
const NUMBERS = ['0', '-0', '1', '-1', '0.5', '1e308', '-1e308', '1781000000000', '1e999', '-1e999'];
const IDS = ['Heiti', 'Roboto', '__proto__', 'constructor', 'toString', 'valueOf', 'gone', '标题'];
// Values that make String() and the + operator throw come first, and most often.
const HOSTILE_OBJECTS = ['{"toString":null}', '{"toString":null,"valueOf":null}', '{"toString":{},"valueOf":1}',
  '{"toString":null}', '{"__proto__":{"x":1}}', '{"length":5}', '{}', '[]'];

function generator(seed) {
  const r = rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const chance = (p) => r() < p;
  const str = (s) => JSON.stringify(s);
  // Nests thousands of levels deep: enough to overflow every recursive copy or writer.
  const deep = () => (chance(0.5) ? '['.repeat(100000) + ']'.repeat(100000)
    : '{"a":'.repeat(100000) + '1' + '}'.repeat(100000));
  function any(depth = 0) {
    const k = Math.floor(r() * (depth > 3 ? 5 : 8));
    if (k === 0) return pick(['null', 'true', 'false']);
    if (k === 1) return pick(NUMBERS);
    if (k === 2 || k === 3) return str(pick(TEXTS));
    if (k === 4) return pick(HOSTILE_OBJECTS);
    if (k === 5) return '[' + Array.from({ length: Math.floor(r() * 4) }, () => any(depth + 1)).join(',') + ']';
    if (k === 6) {
      return '{' + Array.from({ length: Math.floor(r() * 4) }, () => str(pick([...IDS, ...TEXTS])) + ':' + any(depth + 1))
        .join(',') + '}';
    }
    return chance(0.08) ? deep() : any(depth + 1);
  }
  // A field: a value of its own type most of the time; otherwise an object that cannot be turned
  // into text, a value nested too deep to copy, or anything at all.
  const field = (own) => (chance(0.55) ? own() : chance(0.5) ? pick(HOSTILE_OBJECTS) : chance(0.2) ? deep() : any());
  const text = () => str(pick(TEXTS));
  const num = () => pick(NUMBERS);
  const flag = () => pick(['true', 'false']);
  const list = (item, n = 4) => '[' + Array.from({ length: Math.floor(r() * n) }, () => field(item)).join(',') + ']';
  const object = (members) => '{' + members.filter(() => chance(0.8)).map(([k, v]) => str(k) + ':' + field(v))
    .join(',') + '}';
  const map = (value) => '{' + Array.from({ length: Math.floor(r() * 6) }, () => str(pick(IDS)) + ':' + field(value))
    .join(',') + '}';
  const colour = () => (chance(0.7) ? str(pick(['#e5484d', '#A1b2C3', '#000000'])) : text());
  const tag = () => object([['id', () => str(pick(['tA', 'tB', 'tC', '2', '标题']))], ['name', text], ['c', colour],
    ['extra', any]]);
  const meta = () => object([['fav', flag], ['alias', text], ['tags', () => list(() => str(pick(['tA', 'tB', 'gone',
    '1', '4'])))], ['st', text], ['used', num], ['last', num], ['other', any]]);
  const settings = () => object([['fs', num], ['sort', () => str(pick(['t', 'n', 'u', 's', 'constructor']))],
    ['fold', flag], ['pt', text], ['open', () => object([['st', flag], ['ft', flag]])], ['comAck', num]]);
  const comEntry = () => list(text, 5);
  const com = () => object([['updated', text], ['at', num], ['fonts', () => list(comEntry, 6)],
    ...(chance(0.1) ? [['source', text]] : [])]);
  const library = () => object([['v', num], ['tags', () => list(tag, 8)], ['fonts', () => map(meta)],
    ['first', () => map(num)], ['settings', settings], ['com', com], [pick(['other', '__proto__', 'x']), any]]);
  const exported = () => (chance(0.1) ? any() : object([['app', text], ['type', text], ['exported', text],
    ['library', () => object([['tags', () => list(tag, 8)], ['fonts', () => map(meta)], ['first', () => map(num)]])]]));
  return { library: () => (chance(0.85) ? library() : any()), exported, chance };
}

// What the page must keep of a file's value, by the types the library's fields have.
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const TYPES = { fav: 'boolean', alias: 'string', st: 'string', used: 'number', last: 'number' };
const has = (v, type) => (type === 'number' ? isNum(v) : typeof v === type);
// Equal as JSON writes them (-0 is written 0).
const same = (a, b, what) => assert.equal(JSON.stringify(a), JSON.stringify(b), what);
const STYLES = ['hei', 'song', 'kai', 'fangsong', 'round', 'callig', 'hand', 'title', 'pixel', 'other'];

function depthOf(v) {
  let max = 0;
  const stack = [[v, 0]];
  while (stack.length) {
    const [x, d] = stack.pop();
    max = Math.max(max, d);
    if (x !== null && typeof x === 'object') for (const k of Object.keys(x)) stack.push([x[k], d + 1]);
  }
  return max;
}

// Every field of every entry of `fonts` that has its type, in `got`.
function keepsEntries(got, fonts, label) {
  if (!isObj(fonts)) return;
  for (const id of Object.keys(fonts)) {
    const e = fonts[id];
    if (!isObj(e)) continue;
    assert.ok(isObj(got[id]), `${label}: entry ${id}`);
    for (const [k, type] of Object.entries(TYPES)) {
      if (has(e[k], type)) same(got[id][k], e[k], `${label}: ${id}.${k}`);
    }
    const tags = Array.isArray(e.tags) ? e.tags.filter((t) => typeof t === 'string' && !/^[1-4]$/.test(t)) : [];
    for (const t of tags) assert.ok(got[id].tags.includes(t), `${label}: ${id}.tags has ${t}`);
  }
}

// Nothing of a wrong type reaches the library the page keeps.
function wellTyped(lib, label) {
  const ok = (cond, what) => assert.ok(cond, `${label}: ${what}`);
  ok(isNum(lib.v) && Array.isArray(lib.tags) && isObj(lib.fonts) && isObj(lib.first) && isObj(lib.settings), 'shape');
  for (const t of lib.tags) {
    ok(Object.keys(t).join() === 'id,name,c' && typeof t.id === 'string' && typeof t.name === 'string' &&
      /^#[0-9a-f]{6}$/i.test(t.c), JSON.stringify(t));
  }
  for (const [id, e] of Object.entries(lib.fonts)) {
    for (const [k, v] of Object.entries(e)) {
      ok(k === 'tags' ? Array.isArray(v) && v.every((x) => typeof x === 'string') : TYPES[k] && has(v, TYPES[k]),
        `fonts.${id}.${k}`);
    }
  }
  ok(Object.values(lib.first).every(isNum), 'first');
  const st = { fs: 'number', sort: 'string', fold: 'boolean', pt: 'string', comAck: 'number' };
  for (const [k, v] of Object.entries(lib.settings)) {
    ok(k === 'open' ? isObj(v) && Object.values(v).every((x) => typeof x === 'boolean') : st[k] && has(v, st[k]),
      `settings.${k}`);
  }
  if (lib.com !== undefined) {
    ok(typeof lib.com.updated === 'string' && isNum(lib.com.at) && lib.com.fonts.every((e) => e.length <= 3 &&
      e.every((x) => typeof x === 'string')), 'com');
  }
}

function keepsTags(got, tags, label) {
  const whole = (Array.isArray(tags) ? tags : []).filter((t) => isObj(t) && typeof t.id === 'string' && t.id &&
    typeof t.name === 'string' && typeof t.c === 'string' && /^#[0-9a-f]{6}$/i.test(t.c));
  for (const t of whole) {
    assert.ok(got.some((g) => g.id === t.id && g.name === t.name && g.c === t.c), `${label}: tag ${t.id}`);
  }
}

// Everything a library file holds that has its type, in the library the page keeps.
function keepsLibrary(got, file, label, { settings = true } = {}) {
  if (!isObj(file)) return;
  keepsTags(got.tags, file.tags, label);
  keepsEntries(got.fonts, file.fonts, label);
  if (isObj(file.first)) {
    for (const [id, t] of Object.entries(file.first)) {
      // The start gives every family without a first-seen time one.
      if (isNum(t) && !(t === 0 && FAMS.some((f) => f.id === id))) same(got.first[id], t, `${label}: first.${id}`);
    }
  }
  if (settings && isObj(file.settings)) {
    for (const [k, type] of [['fs', 'number'], ['sort', 'string'], ['fold', 'boolean'], ['pt', 'string'],
      ['comAck', 'number']]) {
      if (has(file.settings[k], type)) same(got.settings[k], file.settings[k], `${label}: settings.${k}`);
    }
  }
  const c = file.com;
  if (isObj(c) && !Object.hasOwn(c, 'source') && Array.isArray(c.fonts)) {
    if (typeof c.updated === 'string') assert.equal(got.com.updated, c.updated, `${label}: com.updated`);
    const whole = c.fonts.filter((e) => Array.isArray(e) && e.length <= 3 && e.length &&
      e.every((x) => typeof x === 'string'));
    for (const e of whole) assert.ok(got.com.fonts.some((g) => JSON.stringify(g) === JSON.stringify(e)), `${label}: com entry`);
  }
  for (const k of Object.keys(file)) {
    if (['v', 'tags', 'fonts', 'first', 'settings', 'com', '__proto__'].includes(k)) continue;
    if (depthOf(file[k]) < 60) same(got[k], file[k], `${label}: ${k}`);
  }
}

let browser;
before(async () => {
  browser = await launch();
});
after(() => browser && browser.close());

// Searches, views, filters, sorts, rows, the context menu and the tag sheet over the library.
async function driveThePanel(page) {
  await page.evaluate(() => {
    for (const q of ['a', 'hw', '标题', '<img', 'x"', '\ud800', 'fzht']) {
      S.q = q;
      refilter();
    }
    S.q = '';
    for (const v of ['fav', 'recent', 'untag', 'all']) {
      S.view = v;
      refilter();
    }
    for (const t of lib.tags) S.tags.add(t.id);
    S.logic = 'or';
    for (const k of ['n', 'u', 's', 't']) {
      S.sort = k;
      refilter();
    }
    S.tags.clear();
    S.open = new Set(fams.map((f) => f.id));
    render();
    for (const f of fams) openCtx(f, 10, 10);
    closeMenus();
    openTags();
    hideSheets();
  });
}

// Read as JSON text: a "__proto__" key would not survive the way back as an object.
const libOf = async (page) => JSON.parse(await page.evaluate(() => JSON.stringify(lib)));
const saves = (page) => page.evaluate(() => window.__calls.filter((c) => c.method === 'saveLibrary').length);

// Saves the library and answers what went to the host: the write of the save asked for here,
// which takes the place of any still waiting.
async function savedLibrary(page) {
  const before = await saves(page);
  await page.evaluate(() => save());
  await page.waitForFunction((n) => !saveTimer && window.__calls.filter((c) => c.method === 'saveLibrary').length > n,
    before);
  return JSON.parse(await page.evaluate(() => JSON.stringify(window.__calls.filter((c) => c.method === 'saveLibrary')
    .at(-1).payload)));
}

function importable(v) {
  return isObj(v) && isObj(v.library) && Array.isArray(v.library.tags) && isObj(v.library.fonts);
}

async function importFile(page, text, replace) {
  await page.evaluate((json) => {
    window.__answers.importLib = { json };
    window.__importDone = importLib().then(() => true);
  }, text);
  if (!importable(JSON.parse(text))) return;
  await page.waitForFunction(() => document.getElementById('dialog').classList.contains('show'));
  if (!replace) return page.click('#dlgOk');
  await page.click('#dlgNo');
  await page.waitForFunction(() => document.getElementById('dlgTitle').textContent === '改为替换？');
  return page.click('#dlgOk');
}

const SEEDS = process.env.LUMO_PROPS_SEED ? [Number(process.env.LUMO_PROPS_SEED)]
  : Array.from({ length: 16 }, (_, i) => 9001 + i * 7919);

test('library data of every shape: start, library event and import never throw and keep every well-formed field',
  { timeout: 280000 }, async () => {
    for (const seed of SEEDS) {
      const label = `seed ${seed}`;
      const g = generator(seed);
      const fileText = g.library();
      const file = JSON.parse(fileText);
      const { page, context, errors } = await openPanel(browser, {
        init: { ...initReply(FAMS, null), libraryText: fileText },
        setup: () => {
          window.__init.library = JSON.parse(window.__init.libraryText);
          window.__toasts = [];
          document.addEventListener('DOMContentLoaded', () => {
            const el = document.getElementById('toast');
            new MutationObserver(() => window.__toasts.push(el.textContent))
              .observe(el, { childList: true, characterData: true, subtree: true });
          });
        },
      });
      await page.waitForFunction(() => document.getElementById('loading').classList.contains('gone') ||
        /失败/.test(document.getElementById('loadText').textContent));
      assert.equal(await page.evaluate(() => booted), true,
        `${label}: ${await page.evaluate(() => document.getElementById('loadText').textContent)}`);
      wellTyped(await libOf(page), label);
      keepsLibrary(await libOf(page), file, label);
      await driveThePanel(page);
      keepsLibrary(await savedLibrary(page), file, `${label}, saved`);
      keepsLibrary(JSON.parse(await page.evaluate(() => exportData())).library, file, `${label}, exported`);

      // Another writer's library arrives; the settings stay this page's own.
      const eventText = g.library();
      const settings = await page.evaluate(() => JSON.stringify(lib.settings));
      // The fake host delivers from a zero-delay timer: one more timer runs after it.
      await page.evaluate(async (t) => {
        window.__emit('library', JSON.parse(t));
        await new Promise((resolve) => setTimeout(resolve, 0));
      }, eventText);
      if (isObj(JSON.parse(eventText))) {
        const got = await libOf(page);
        wellTyped(got, `${label}, event`);
        keepsLibrary(got, JSON.parse(eventText), `${label}, event`, { settings: false });
        assert.equal(JSON.stringify(got.settings), settings, `${label}: the event keeps the settings`);
      }
      await driveThePanel(page);

      // Two imports, merging and replacing.
      for (const replace of [false, true]) {
        const text = g.exported();
        const before = await libOf(page);
        await importFile(page, text, replace);
        await page.evaluate(() => window.__importDone);
        const v = JSON.parse(text);
        const got = await libOf(page);
        wellTyped(got, `${label}, imported`);
        if (!importable(v)) {
          assert.equal(await page.locator('#toast').textContent(), '不是栖墨导出的文件', label);
        } else if (replace) {
          keepsTags(got.tags, v.library.tags, `${label}, replaced`);
          keepsEntries(got.fonts, v.library.fonts, `${label}, replaced`);
          assert.deepEqual(got.first, before.first, `${label}: a replace keeps first-seen times`);
        } else {
          // A merge loses no tag, favourite, alias or chosen style, and takes every favourite of the file.
          keepsTags(got.tags, before.tags, `${label}, merged`);
          for (const [id, e] of Object.entries(before.fonts)) {
            if (e.fav === true) assert.equal(got.fonts[id].fav, true, `${label}: ${id}.fav`);
            if (e.alias) assert.equal(got.fonts[id].alias, e.alias, `${label}: ${id}.alias`);
            if (STYLES.includes(e.st)) assert.equal(got.fonts[id].st, e.st, `${label}: ${id}.st`);
          }
          for (const [id, e] of Object.entries(v.library.fonts)) {
            if (isObj(e) && e.fav === true) assert.equal(got.fonts[id].fav, true, `${label}: merged ${id}.fav`);
          }
        }
        await driveThePanel(page);
        const saved = await savedLibrary(page);
        assert.deepEqual(saved, got, `${label}: the save writes the library`);
        assert.deepEqual(JSON.parse(await page.evaluate(() => exportData())).library, got, `${label}: export`);
      }
      assert.deepEqual((await page.evaluate(() => window.__toasts)).filter((t) => /失败/.test(t)), [], label);
      assert.equal(await page.evaluate(() => window.__hit), undefined, `${label}: no markup ran`);
      assert.deepEqual(errors.map(String), [], label);
      await context.close();
    }
  });
