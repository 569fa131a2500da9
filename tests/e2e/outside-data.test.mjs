// Files and fonts that other programs, other users or a hostile sender made, in the real
// program: library values of the wrong type at the start, from another writer and from an
// import; a value nested too deep to copy; a settings file too large to read; a font name that
// carries CSS; a font file over 4 GiB. None may stop the panel, lose the library or the settings
// or make the program call a server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import {
  chooseFile, freshDirs, sleep, startDisplay, startProgram, waitFor, webProcessPids,
} from '../support/harness.mjs';
import {
  click, clickDialogButton, dialogTitle, libraryFile, panelStarted, readLibrary, startAtList, watchToasts,
} from './road/user.mjs';

const require = createRequire(import.meta.url);
const F = require('../fonts/sfnt.js');

// A value whose conversion to text throws: it has no usable toString or valueOf.
const NO_TEXT = { toString: null };

async function importFile(x, app, win, file, replace) {
  await click(x, app, win, '#moreBtn');
  await click(x, app, win, '#more [data-act="import"]');
  await chooseFile(x, '导入栖墨资料库', file);
  await waitFor(async () => (await dialogTitle(app)) === '导入资料库', 10000, 'the merge question');
  if (!replace) return clickDialogButton(x, app, win, '#dlgOk');
  await clickDialogButton(x, app, win, '#dlgNo');
  await waitFor(async () => (await dialogTitle(app)) === '改为替换？', 10000, 'the replace question');
  return clickDialogButton(x, app, win, '#dlgOk');
}

const tagIds = (app) => app.js('return lib.tags.map((t) => t.id);');

test('library values of the wrong type, at the start, from another writer and from an import, are dropped alone',
  { timeout: 240000 }, async (t) => {
    const dirs = freshDirs();
    const libFile = path.join(dirs.XDG_CONFIG_HOME, '砚川', 'library.json');
    fs.mkdirSync(path.dirname(libFile), { recursive: true });
    fs.writeFileSync(libFile, JSON.stringify({
      v: 1,
      tags: [{ id: 'a', name: NO_TEXT }, { id: 't2', name: '好用', c: '#e5484d' }],
      fonts: { Mine: { fav: true, alias: NO_TEXT, tags: ['t2', NO_TEXT, 3], used: NO_TEXT } },
      first: { Mine: 1 },
      settings: { fs: NO_TEXT, sort: NO_TEXT, pt: NO_TEXT, open: { st: NO_TEXT } },
      com: { updated: NO_TEXT, at: 1, fonts: [[NO_TEXT], ['Name', NO_TEXT, 'OFL']] },
      other: NO_TEXT,
    }));
    const x = await startDisplay({ wm: true });
    t.after(() => x.stop());
    const app = await startProgram(x, { dirs });
    t.after(() => app.stop());
    await panelStarted(app);
    const win = await app.mainWindow();
    assert.deepEqual(await tagIds(app), ['a', 't2']);
    assert.deepEqual(await app.js('return lib.fonts.Mine;'), { fav: true, tags: ['t2'] });
    // The panel's own save writes what it kept.
    await waitFor(() => readLibrary(libFile)?.first?.Mine === 1 && readLibrary(libFile).fonts.Mine.fav, 10000,
      'the first save');
    await sleep(1000);

    // Another program writes the library; the 2 s check brings it in.
    fs.writeFileSync(libFile, JSON.stringify({
      v: 1, tags: [{ id: 'b', name: NO_TEXT }, { id: 't3', name: '外部', c: '#4fbf7a' }],
      fonts: { Theirs: { fav: NO_TEXT, alias: '他们的', tags: [NO_TEXT, 't3'] } }, first: { Mine: 1 },
    }));
    await waitFor(async () => (await tagIds(app)).includes('t3'), 15000, 'the other writer\'s library');
    assert.deepEqual(await app.js('return lib.fonts.Theirs;'), { alias: '他们的', tags: ['t3'] });

    // An import merges what has its type; its tag without a text name is the one of that
    // (empty) name already there.
    const toastShown = await watchToasts(app);
    const file = path.join(dirs.HOME, 'import.json');
    fs.writeFileSync(file, JSON.stringify({ app: NO_TEXT, library: { tags: [{ id: 'c', name: NO_TEXT },
      { id: 't4', name: '导入', c: NO_TEXT }], fonts: { Theirs: { fav: true, st: NO_TEXT, used: NO_TEXT } } } }));
    await importFile(x, app, win, file, false);
    await toastShown('已导入');
    assert.deepEqual(await tagIds(app), ['b', 't3', 't4']);
    assert.equal(await app.js('return lib.fonts.Theirs.fav;'), true);
    await waitFor(() => readLibrary(libFile)?.tags?.length === 3, 10000, 'the import saved');
  });

test('a value nested too deep to copy is dropped on import, later saves are written, and a failed save says so',
  { timeout: 240000 }, async (t) => {
    const { x, app, win } = await startAtList(t);
    const libFile = libraryFile(app);
    const toastShown = await watchToasts(app);
    const [a, b] = await app.js('return cur.slice(0, 2).map((f) => f.id);');
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const file = path.join(app.dirs.HOME, 'deep.json');
    fs.writeFileSync(file, `{"library":{"tags":[{"id":"t1","name":"深","c":"#e5484d"}],"fonts":{${JSON.stringify(a)}:` +
      `{"fav":true,"alias":${deep},"tags":["t1"],"x":${deep}}}},"other":${deep}}`);
    await importFile(x, app, win, file, true);
    await toastShown('已导入');
    await waitFor(() => readLibrary(libFile)?.fonts?.[a]?.fav === true, 10000, 'the import saved');
    assert.deepEqual(readLibrary(libFile).fonts[a], { fav: true, tags: ['t1'] });

    // A later change is written too.
    await click(x, app, win, `#list .row[data-i="${await app.js(`return cur.findIndex((f) => f.id === ${JSON.stringify(b)});`)}"] [data-a="star"]`);
    await toastShown('已收藏');
    await waitFor(() => readLibrary(libFile)?.fonts?.[b]?.fav === true, 10000, 'the star saved');

    // A save that cannot be written tells the user, and the next one writes again.
    const temp = path.join(path.dirname(libFile), 'library.tmp~');
    fs.mkdirSync(temp);
    await app.js(`meta(${JSON.stringify(b)}).alias = '写不进去'; save(); return true;`);
    await toastShown('资料库保存失败：Is a directory (os error 21)');
    fs.rmdirSync(temp);
    await app.js('save(); return true;');
    await waitFor(() => readLibrary(libFile)?.fonts?.[b]?.alias === '写不进去', 10000, 'the next save');
  });

// client.json over the read cap (a sparse file takes no room): the page runs on the defaults,
// and a changed setting is not written over the user's file.
test('a client.json too large to read is never written over', { timeout: 240000 }, async (t) => {
  const dirs = freshDirs();
  const setFile = path.join(dirs.XDG_CONFIG_HOME, '砚川', 'client.json');
  fs.mkdirSync(path.dirname(setFile), { recursive: true });
  const text = JSON.stringify({ folders: [{ path: dirs.HOME, on: true }], theme: 'dark', onTop: false }, null, 1);
  fs.writeFileSync(setFile, text);
  fs.truncateSync(setFile, 70 << 20);
  const { x, app, win } = await startAtList(t, { dirs });
  // The title bar's own toast.
  await app.js(`const el = document.getElementById('cToast');
    window.barToasts = [];
    new MutationObserver(() => barToasts.push(el.textContent)).observe(el, { childList: true, characterData: true });
    return true;`);
  await click(x, app, win, '#cPin');
  await waitFor(() => app.js(`return barToasts.some((s) => /^设置没保存上：client.json 读不出来（.+），没有覆盖它$/.test(s));`),
    10000, 'the refused save');
  const now = fs.readFileSync(setFile);
  assert.equal(now.length, 70 << 20);
  assert.equal(now.subarray(0, text.length).toString(), text);
  assert.deepEqual(fs.readdirSync(path.dirname(setFile)).filter((n) => n.startsWith('client.')), ['client.json']);
});

// A loopback server that records every request: what the page must never reach.
async function beaconServer(t) {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push(req.url);
    res.end('');
  }).listen(0, '127.0.0.1');
  await new Promise((r) => server.once('listening', r));
  t.after(() => server.close());
  return { hits, base: `http://127.0.0.1:${server.address().port}` };
}

test('a font name carrying CSS stays a name, and nothing the page shows reaches the network', { timeout: 240000 },
  async (t) => {
    const beacon = await beaconServer(t);
    const dirs = freshDirs();
    const family = `Evil\n;background-image:url(${beacon.base}/row);position:fixed;inset:0;z-index:99`;
    fs.mkdirSync(path.join(dirs.HOME, '.fonts'));
    fs.writeFileSync(path.join(dirs.HOME, '.fonts', 'evil.ttf'), F.font({ family, ps: 'EvilSans-Regular' }));
    const x = await startDisplay({});
    t.after(() => x.stop());
    const app = await startProgram(x, { dirs });
    t.after(() => app.stop());
    await panelStarted(app);
    await app.js(`const skip = document.getElementById('tourSkip'); if (skip) skip.click(); return true;`);

    // Its row shows the name in its own font, like any other.
    const row = await waitFor(() => app.js(`
      const i = cur.findIndex((f) => f.id === ${JSON.stringify(family)});
      if (i < 0) return null;
      revealIndex(i);
      const el = rowEl(i);
      if (!el) return null;
      const pv = el.querySelector('.pv');
      const style = getComputedStyle(pv);
      return { family: pv.style.fontFamily, position: style.position, background: style.backgroundImage };
    `), 30000, 'the row of the font');
    assert.deepEqual([row.position, row.background], ['static', 'none']);
    assert.match(row.family, /^"Evil\\a ?;background-image/);

    // Every kind of load the page could be made to do, from markup, style and script.
    const kinds = await app.js(`
      const base = ${JSON.stringify(beacon.base)};
      const add = (html) => document.body.insertAdjacentHTML('beforeend', html);
      add('<img src="' + base + '/img"><img srcset="' + base + '/srcset 2x">');
      add('<input type="image" src="' + base + '/input-image"><link rel="prefetch" href="' + base + '/prefetch">');
      add('<div style="background-image:url(' + base + '/style-attr)">x</div>');
      add('<link rel="stylesheet" href="' + base + '/css">');
      add('<link rel="preload" as="fetch" href="' + base + '/preload">');
      add('<video src="' + base + '/video"></video><audio src="' + base + '/audio"></audio>');
      add('<iframe src="' + base + '/frame"></iframe>');
      add('<object data="' + base + '/object"></object>');
      add('<svg><image href="' + base + '/svg-image" width="9" height="9"/><use href="' + base + '/use#x"/></svg>');
      const sheet = document.createElement('style');
      sheet.textContent = '@import url(' + base + '/import); @font-face { font-family: beacon; src: url(' +
        base + '/font) } #q { font-family: beacon; background: url(' + base + '/rule) }';
      document.head.appendChild(sheet);
      const script = document.createElement('script');
      script.src = base + '/script';
      document.head.appendChild(script);
      const kinds = {};
      try { await fetch(base + '/fetch'); kinds.fetch = 'loaded'; } catch (e) { kinds.fetch = 'refused'; }
      try {
        const x = new XMLHttpRequest();
        x.open('GET', base + '/xhr');
        await new Promise((res, rej) => { x.onload = res; x.onerror = rej; x.send(); });
        kinds.xhr = 'loaded';
      } catch (e) { kinds.xhr = 'refused'; }
      try { new WebSocket(base.replace('http', 'ws') + '/ws'); kinds.ws = 'opened'; } catch (e) { kinds.ws = 'refused'; }
      try { new EventSource(base + '/events'); } catch (e) {}
      try { navigator.sendBeacon(base + '/beacon', 'x'); } catch (e) {}
      try { new Worker(base + '/worker'); } catch (e) {}
      // Markup that slipped through unescaped runs none of its own script, which could call
      // every native method; a frame (of an error reply, say) is not shown at all.
      add('<img src="x-none" onerror="window.inlineRan = 1"><img src="data:," onerror="window.inlineRan = 2">');
      const inline = document.createElement('script');
      inline.textContent = 'window.inlineRan = 3';
      document.head.appendChild(inline);
      const frame = document.createElement('iframe');
      frame.src = 'lumo://localhost/no-such-file';
      document.body.appendChild(frame);
      await new Promise((r) => setTimeout(r, 2000));
      kinds.inline = window.inlineRan ?? 'none';
      kinds.frame = frame.contentWindow.location.href;
      const missing = await fetch('lumo://localhost/no-such-file');
      kinds.missing = missing.status + ' ' + missing.headers.get('content-security-policy');
      return kinds;`);
    const policy = await app.js(`return (await fetch('lumo://localhost/web/index.html')).headers.get('content-security-policy');`);
    assert.deepEqual(kinds, { fetch: 'refused', xhr: 'refused', ws: 'refused', inline: 'none', frame: 'about:blank',
      missing: `404 ${policy}` });
    assert.match(policy, /script-src lumo:;.*frame-src 'none'/);
    await sleep(1000);
    assert.deepEqual(beacon.hits, []);

    // A font name read from a UTF-16 record may hold a lone surrogate: a call carrying one goes
    // through with U+FFFD in its place. A path holding NUL is refused, not cut short.
    const lone = path.join(dirs.HOME, 'lone.txt');
    assert.equal(await app.js(`return __LUMO__.invoke('native', { m: 'writeText',
      a: { path: ${JSON.stringify(lone)}, text: 'a\\ud800b' } });`), true);
    assert.equal(fs.readFileSync(lone, 'utf8'), 'a\ufffdb');
    assert.equal(await app.js(`return __LUMO__.invoke('native', { m: 'writeText',
      a: { path: ${JSON.stringify(lone)} + '\\0.x', text: 'cut' } }).catch((e) => e);`), 'Invalid argument (os error 22)');
    assert.equal(fs.readFileSync(lone, 'utf8'), 'a\ufffdb');

    // The page itself still runs what it needs: its scripts, its styles and its page log.
    assert.equal(await app.js(`return typeof NativeHost === 'object' && getComputedStyle(document.body).margin;`), '0px');
    await waitFor(() => {
      const log = path.join(dirs.TMPDIR, 'lumo-client', 'web.log');
      return fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('页面载入');
    }, 10000, 'the page log');
  });

test('a font file over 4 GiB whose tables claim its whole length does not stop the start', { timeout: 240000 },
  async (t) => {
    const dirs = freshDirs();
    const fonts = path.join(dirs.HOME, '.fonts');
    fs.mkdirSync(fonts);
    // Sparse: 5 GiB that take no room. Its name and cmap tables say they run for almost 4 GiB.
    const huge = path.join(fonts, 'huge.ttf');
    fs.writeFileSync(huge, F.sfnt(F.faceTables({ family: 'Lumo Huge' }).map(([tag, bytes]) =>
      [tag, bytes, tag === 'name' || tag === 'cmap' ? { len: 0xfffffff0 } : undefined])));
    fs.truncateSync(huge, 5 * 2 ** 30);
    fs.writeFileSync(path.join(fonts, 'small.ttf'), F.font({ family: 'Lumo Small Neighbour', ps: 'LumoSmall-Regular' }));
    const x = await startDisplay({});
    t.after(() => x.stop());
    const app = await startProgram(x, { dirs });
    t.after(() => app.stop());
    await panelStarted(app);
    const ids = await app.js('return fams.map((f) => f.id);');
    assert.ok(ids.includes('Lumo Small Neighbour'), 'the font beside it is listed');
    assert.ok(!ids.includes('Lumo Huge'));
    assert.equal(app.proc.exitCode, null, app.stderr);
  });

test('a page whose process is killed is loaded again, and the library it shows is the same', { timeout: 240000 },
  async (t) => {
    const x = await startDisplay({});
    t.after(() => x.stop());
    const app = await startProgram(x);
    t.after(() => app.stop());
    await panelStarted(app);
    const before = await app.js('return fams.length;');
    // The page's process, not the network process or a short-lived helper the program starts.
    const pageProcess = () => webProcessPids(app.pid).find((pid) => {
      try {
        return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
      } catch {
        return false;
      }
    });
    const crashed = pageProcess();
    // Ended as the kernel ends a process that takes too much memory.
    process.kill(crashed, 'SIGKILL');
    await waitFor(async () => {
      const now = pageProcess();
      return now && now !== crashed;
    }, 20000, 'a new page process');
    await waitFor(() => app.js('return typeof fams === "object" && fams.length > 0').catch(() => false), 60000,
      'the panel loaded again');
    assert.equal(await app.js('return fams.length;'), before);
    assert.equal(app.proc.exitCode, null, app.stderr);
  });
