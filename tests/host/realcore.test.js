'use strict';
// The host layer with the real font core, over real font files on disk.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const vm = require('node:vm');
const { makeHost, ROOT } = require('./page');

const DEJAVU = '/usr/share/fonts/truetype/dejavu';
const FIXTURES = ['DejaVuSans.ttf', 'DejaVuSans-Bold.ttf', 'DejaVuSansMono.ttf'];

// The native file methods over the real disk; the system font folders list as empty so
// that only the user folder of the test is scanned.
function diskNatives(home) {
  const system = ['/usr/share/fonts', '/usr/local/share/fonts', home + '/.local/share/fonts', home + '/.fonts'];
  const statOf = (p) => {
    try {
      const st = fs.statSync(p);
      return { dir: st.isDirectory(), mtime: Math.floor(st.mtimeMs / 1000), mtimeMs: st.mtimeMs, size: st.size };
    } catch {
      return null;
    }
  };
  return {
    info: () => ({
      dev: false,
      home,
      local: home + '/.local/share',
      platform: 'linux',
      support: home + '/.config',
      tmp: home + '/tmp/',
      version: '0.1.5',
      windir: '',
    }),
    list: ({ dir }) => {
      if (system.includes(dir)) return [];
      try {
        return fs.readdirSync(dir).flatMap((name) => {
          const st = statOf(path.join(dir, name));
          return st ? [[name, st.dir, st.size, st.mtime]] : [];
        });
      } catch {
        return [];
      }
    },
    stat: ({ path: p }) => statOf(p),
    range: ({ path: p, offset, length }) => {
      const fd = fs.openSync(p, 'r');
      try {
        const buf = Buffer.alloc(length);
        const n = fs.readSync(fd, buf, 0, length, offset);
        return buf.subarray(0, n);
      } finally {
        fs.closeSync(fd);
      }
    },
    readText: ({ path: p }) => (fs.existsSync(p) ? fs.readFileSync(p, 'utf8') : null),
    writeText: ({ path: p, text }) => {
      fs.mkdirSync(path.dirname(p), { recursive: true });
      fs.writeFileSync(p, text);
      return true;
    },
    target: () => ({ current: null }),
  };
}

let coreSource;
async function core() {
  if (!coreSource) {
    const { joinCore } = await import(path.join(ROOT, 'tools/join-core.mjs'));
    coreSource = joinCore(path.join(ROOT, 'core'));
  }
  return coreSource;
}

// One start of the page: init, then the files written and the summary line.
async function start(home) {
  const source = await core();
  const page = makeHost({ natives: diskNatives(home), core: (win) => vm.runInContext(source, page.ctx) });
  await page.open();
  let reply = null;
  page.Host.call('init').then((r) => (reply = r));
  for (let i = 0; i < 200 && !reply; i++) await page.settle();
  assert.ok(reply, 'init answered');
  const cacheWrites = page.callsOf('writeText').filter((w) => w.path.endsWith('client-scan-cache.json'));
  const line = page.logs.find((l) => l.text.startsWith('字体：')).text;
  return { page, reply: JSON.parse(JSON.stringify(reply)), cacheWrites, line };
}

test('fonts of a user folder are scanned once and then come from the cache', { skip: !fs.existsSync(DEJAVU) }, async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'host-core-'));
  try {
    const fonts = path.join(home, '字体');
    fs.mkdirSync(path.join(fonts, 'sub'), { recursive: true });
    fs.copyFileSync(path.join(DEJAVU, FIXTURES[0]), path.join(fonts, FIXTURES[0]));
    fs.copyFileSync(path.join(DEJAVU, FIXTURES[1]), path.join(fonts, 'sub', FIXTURES[1]));
    fs.copyFileSync(path.join(DEJAVU, FIXTURES[2]), path.join(fonts, FIXTURES[2]));
    fs.mkdirSync(path.join(home, '.config/砚川'), { recursive: true });
    fs.writeFileSync(path.join(home, '.config/砚川/client.json'), JSON.stringify({ folders: [{ path: fonts, on: true }] }));

    const first = await start(home);
    const sans = first.reply.fams.find((f) => f.id === 'DejaVu Sans');
    assert.ok(sans, 'DejaVu Sans listed');
    assert.deepEqual(
      sans.faces.map((f) => f.ps),
      ['DejaVuSans', 'DejaVuSans-Bold'],
    );
    assert.ok(first.reply.fams.some((f) => f.id === 'DejaVu Sans Mono'));
    assert.equal(first.cacheWrites.length, 1);
    assert.match(first.line, /^字体：文件 3 个（新解析 3），家族 2 个，\d+ ms$/);
    const cover = async (text) => (await first.page.call('cover', { text })).data;
    assert.deepEqual((await cover('Aé')).sort(), ['DejaVu Sans', 'DejaVu Sans Mono']);
    assert.deepEqual(await cover('永'), []);

    const second = await start(home);
    assert.deepEqual(second.reply.fams, first.reply.fams);
    assert.equal(second.cacheWrites.length, 0, 'an unchanged scan does not rewrite the cache');
    assert.match(second.line, /（新解析 0）/);

    const touched = path.join(fonts, FIXTURES[2]);
    fs.utimesSync(touched, new Date(), new Date(Date.now() + 5000));
    const third = await start(home);
    assert.equal(third.cacheWrites.length, 1);
    assert.match(third.line, /（新解析 1）/);

    fs.rmSync(touched);
    const fourth = await start(home);
    assert.equal(fourth.cacheWrites.length, 1);
    assert.match(fourth.line, /^字体：文件 2 个（新解析 0），家族 1 个/);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
