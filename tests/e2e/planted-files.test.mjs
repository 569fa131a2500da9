// What another local user or a hostile sender can put in the program's way, in the real
// program: a FIFO where the page log is written, a font collection that claims gigabytes,
// library files in other encodings or with a copy that cannot be made, and a page that must
// not reach the network even when a name slips through unescaped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, startDisplay, startProgram, waitFor } from '../support/harness.mjs';
import { panelStarted } from './road/user.mjs';

const require = createRequire(import.meta.url);
const F = require('../fonts/sfnt.js');

const NOBODY = 65534;

async function started(t, dirs, env) {
  const x = await startDisplay({});
  t.after(() => x.stop());
  const app = await startProgram(x, { dirs, env });
  t.after(() => app.stop());
  await panelStarted(app);
  return app;
}

const libraryPath = (dirs) => path.join(dirs.XDG_CONFIG_HOME, '砚川', 'library.json');
const modeOf = (file) => fs.lstatSync(file).mode & 0o777;

// Stars the first family of the list and waits for the library to reach the disk.
async function starFirst(app) {
  const id = await app.js('const f = cur[0]; meta(f.id).fav = true; save(); return f.id;');
  await waitFor(() => {
    try {
      return JSON.parse(fs.readFileSync(libraryPath(app.dirs), 'utf8')).fonts[id]?.fav === true;
    } catch {
      return false;
    }
  }, 10000, 'the library saved');
  return id;
}

// Another user can make <tmp>lumo-client before the program does (or open it to everyone) and
// plant a FIFO at the log's temporary name: the first log write used to wait on it for ever
// and hold every later write behind it, the start's own included.
test('a FIFO planted in the page log\'s folder stops no write, and the log is written where nobody else reads it',
  { timeout: 200000 }, async (t) => {
    for (const owner of ['this user', 'another user']) {
      await t.test(owner, async (t) => {
        const dirs = freshDirs();
        const planted = path.join(dirs.TMPDIR, 'lumo-client');
        fs.mkdirSync(planted);
        fs.chmodSync(planted, 0o777);
        execFileSync('mkfifo', [path.join(planted, 'web.tmp~')]);
        if (owner === 'another user') fs.chownSync(planted, NOBODY, NOBODY);
        const app = await started(t, dirs);
        await starFirst(app);
        if (owner === 'this user') {
          assert.equal(modeOf(planted), 0o700, 'the folder is made private');
        } else {
          const log = path.join(dirs.XDG_RUNTIME_DIR, 'lumo-client', 'web.log');
          await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('页面载入'), 10000,
            'the page log in the runtime folder');
          assert.deepEqual(fs.readdirSync(planted), ['web.tmp~'], 'nothing is written in the other user\'s folder');
          assert.equal(modeOf(planted), 0o777, 'another user\'s folder is left as it is');
          assert.match(app.stderr, /网页日志改写在 .*lumo-client 里/);
        }
      });
    }
  });

// A collection of 1024 members (sparse: it takes 4 KiB on disk) whose name and cmap tables each
// claim `tableLength` bytes, 4 KiB further on for every member, so that no member's bytes lie
// inside the last one's.
function writeClaimingCollection(file, tableLength) {
  const members = 1024;
  const u32 = (n) => Buffer.from([n >>> 24, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff]);
  const tablesAt = 1 << 20;
  const head = [Buffer.from('ttcf'), u32(0x00010000), u32(members)];
  for (let i = 0; i < members; i++) head.push(u32(12 + 4 * members + 44 * i));
  for (let i = 0; i < members; i++) {
    head.push(u32(0x00010000), Buffer.from([0, 2, 0, 0, 0, 0, 0, 0]));
    for (const tag of ['cmap', 'name']) head.push(Buffer.from(tag), u32(0), u32(tablesAt + 4096 * i), u32(tableLength));
  }
  fs.writeFileSync(file, Buffer.concat(head));
  fs.truncateSync(file, tablesAt + 4096 * members + tableLength);
}

// Each member used to ask for its 60 MiB tables again, and every block fetched was kept: the
// start took minutes and the page's memory grew without end.
test('a font collection whose members claim huge overlapping tables holds up neither the start nor the fonts beside it',
  { timeout: 200000 }, async (t) => {
    const dirs = freshDirs();
    const fonts = path.join(dirs.HOME, '.fonts');
    fs.mkdirSync(fonts);
    writeClaimingCollection(path.join(fonts, 'claims.ttc'), 60 << 20);
    writeClaimingCollection(path.join(fonts, 'claims-less.ttc'), 1 << 20);
    fs.writeFileSync(path.join(fonts, 'good.ttf'), F.font({ family: 'Lumo Good Neighbour', ps: 'LumoGood-Regular' }));
    const app = await started(t, dirs);
    const ids = await app.js('return fams.map((f) => f.id);');
    assert.ok(ids.includes('Lumo Good Neighbour'), 'the font beside them is listed');
  });

// 300,000 repeats made the start take 14 s and every search 4.4 s: each id was looked up by
// walking the tag list, repeats and all.
test('an entry naming its tags hundreds of thousands of times keeps each tag once', { timeout: 200000 }, async (t) => {
  const dirs = freshDirs();
  const tags = Array.from({ length: 2000 }, (_, i) => ({ id: 't' + i, name: 'n' + i, c: '#e5484d' }));
  const refs = Array.from({ length: 300000 }, (_, i) => 't' + (1999 - (i % 2000)));
  fs.mkdirSync(path.dirname(libraryPath(dirs)), { recursive: true });
  fs.writeFileSync(libraryPath(dirs), JSON.stringify({ v: 1, tags, fonts: { 'DejaVu Sans': { fav: true, tags: refs } }, first: {} }));
  const app = await started(t, dirs);
  assert.equal(await app.js('return lib.fonts["DejaVu Sans"].tags.length;'), 2000);
  assert.deepEqual(await app.js('S.q = "n1234"; refilter(); return cur.map((f) => f.id);'), ['DejaVu Sans']);
  await starFirst(app);
  const saved = JSON.parse(fs.readFileSync(libraryPath(dirs), 'utf8')).fonts['DejaVu Sans'].tags;
  assert.deepEqual([saved.length, saved[0], saved[1999]], [2000, 't1999', 't0']);
});

const chromeToast = (app) => app.js('return document.getElementById("cToast").textContent;');

// Another program may write library.json in UTF-16 or in the system's code page: it was reset to
// an empty library (UTF-16) or had its Chinese text turned into U+FFFD (GBK) at the first save.
test('a library.json in another encoding is read without loss, the user is told, and its bytes are kept before the first save',
  { timeout: 200000 }, async (t) => {
    const json = JSON.stringify({ v: 1, tags: [{ id: 't1', name: '好用的黑体', c: '#e5484d' }],
      fonts: { 'DejaVu Sans': { fav: true, alias: '我的别名', tags: ['t1'] } }, first: {} });
    const cases = {
      GB18030: execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: json }),
      'UTF-16': Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(json, 'utf16le')]),
    };
    for (const [encoding, bytes] of Object.entries(cases)) {
      await t.test(encoding, async (t) => {
        const dirs = freshDirs();
        fs.mkdirSync(path.dirname(libraryPath(dirs)), { recursive: true });
        fs.writeFileSync(libraryPath(dirs), bytes);
        const app = await started(t, dirs);
        assert.deepEqual(await app.js('return [lib.tags[0].name, lib.fonts["DejaVu Sans"].alias];'), ['好用的黑体', '我的别名']);
        // The start's own save (of the families seen) writes the library over at once.
        await waitFor(async () => (await chromeToast(app)) ===
          `library.json 不是 UTF-8 文本，已按 ${encoding} 读出；原文件已原样另存为 library.json.bad`, 10000, 'the note');
        await starFirst(app);
        assert.ok(fs.readFileSync(libraryPath(dirs) + '.bad').equals(bytes), 'the file as it was, byte for byte');
        assert.equal(JSON.parse(fs.readFileSync(libraryPath(dirs), 'utf8')).tags[0].name, '好用的黑体');
      });
    }
  });

// A broken library.json was written over even when its copy could not be made (a folder stood
// at library.json.bad), and lost.
test('a library.json that does not parse is kept byte for byte under a free name before it is written over',
  { timeout: 200000 }, async (t) => {
    const dirs = freshDirs();
    const broken = '{"v":1,"tags":[{"id":"t1","name":"很重要的标签","c":"#e5484d"}],"fonts":{"DejaVu Sans":{"fav":true,"tags":["t1"]}}';
    fs.mkdirSync(libraryPath(dirs) + '.bad', { recursive: true });
    fs.writeFileSync(libraryPath(dirs), broken);
    const app = await started(t, dirs);
    await starFirst(app);
    assert.equal(fs.readFileSync(libraryPath(dirs) + '.bad-2', 'utf8'), broken);
    await waitFor(async () => (await chromeToast(app)) === 'library.json 读不出来；原文件已原样另存为 library.json.bad-2',
      10000, 'the name of the copy');
  });
