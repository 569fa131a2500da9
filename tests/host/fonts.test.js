'use strict';
// The host half of the font scan: io over the native file methods, loadFonts, coverage.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain, CACHE, SETTINGS } = require('./page');

const face = (ps, family, extra = {}) => ({
  file: '/usr/share/fonts/' + ps + '.ttf',
  mtime: 1,
  ps,
  family,
  familyZh: '',
  style: 'Regular',
  styleZh: '',
  weight: 400,
  italic: false,
  ...extra,
});

// A scanner whose scans the test finishes by hand, and a family builder that groups by family.
function controlledCore() {
  const core = { scans: [], built: [], dirsArgs: [] };
  core.install = (win) => {
    win.LMCore = {
      scanner: {
        fontDirs: (...args) => {
          core.dirsArgs.push(plain(args));
          return ['/usr/share/fonts', '/usr/local/share/fonts'];
        },
        scan: (io, dirs, cache, progress) =>
          new Promise((resolve, reject) => {
            core.scans.push({ io, dirs: plain(dirs), cache: plain(cache), progress, resolve, reject });
          }),
        loadCoverage: (io, fams) => core.coverage(fams),
      },
      families: {
        buildFamilies: (hostFonts, scanned) => {
          core.built.push(plain(hostFonts));
          const byId = new Map();
          for (const f of hostFonts) {
            if (!byId.has(f.family)) byId.set(f.family, { id: f.family, faces: [] });
            byId.get(f.family).faces.push({ ps: f.ps });
          }
          assert.ok(scanned);
          return [...byId.values()];
        },
      },
    };
  };
  core.result = (scanned, extra = {}) => ({
    cache: { v: 4, files: { '/usr/share/fonts/a.ttf': { size: 1, mtime: 1, faces: [] } } },
    scanned: new Map(Object.entries(scanned)),
    changed: true,
    total: Object.keys(scanned).length,
    parsed: Object.keys(scanned).length,
    ...extra,
  });
  return core;
}

async function fontPage(core, options = {}) {
  const page = makeHost({ core: core.install, ...options });
  if (options.settings) page.files.put(SETTINGS, options.settings);
  if (options.cache) page.files.put(CACHE, options.cache);
  await page.open();
  return page;
}

// A page whose first font load ended with these scanned faces.
async function loadedPage(core, scanned, options) {
  const page = await fontPage(core, options);
  page.call('init');
  await page.settle();
  core.scans[0].resolve(core.result(scanned));
  await page.settle();
  return page;
}

test('the font folders are the system ones plus the enabled user folders in settings order', async () => {
  const core = controlledCore();
  const folders = [
    { path: '/media/字体', on: true },
    { path: '/off', on: false },
    { path: '/truthy', on: 1 },
    null,
    { path: '/home/mo/BaiduNetdiskDownload/fonts', on: true, src: 'baidu' },
  ];
  const page = await fontPage(core, { settings: JSON.stringify({ folders }) });
  page.call('init');
  await page.settle();
  assert.deepEqual(core.scans[0].dirs, [
    '/usr/share/fonts',
    '/usr/local/share/fonts',
    '/media/字体',
    '/home/mo/BaiduNetdiskDownload/fonts',
  ]);
  assert.deepEqual(core.dirsArgs, [
    ['linux', '/home/mo', { windir: '', LOCALAPPDATA: '/home/mo/.local/share', APPDATA: '/home/mo/.config' }],
  ]);
});

test('io lists through the native side and answers stats of listed files from the listing', async () => {
  const core = controlledCore();
  const page = await fontPage(core, {
    natives: {
      list: (a) =>
        a.dir === '/usr/share/fonts/'
          ? [
              ['a.ttf', false, 1200, 1700000000],
              ['truetype', true, 4096, 1700000001],
              [7, false, 1, 1],
              'junk',
            ]
          : [],
      range: (a) => Buffer.from('0123456789').subarray(a.offset, a.offset + a.length),
    },
  });
  page.call('init');
  await page.settle();
  const { io } = core.scans[0];
  assert.equal(io.sep, '/');
  assert.deepEqual(plain(await io.readdir('/usr/share/fonts/')), ['a.ttf', 'truetype']);
  assert.deepEqual(plain(await io.readdir('/missing')), []);
  const statsBefore = page.callsOf('stat').length;
  assert.deepEqual(plain(await io.stat('/usr/share/fonts/a.ttf')), { dir: false, size: 1200, mtime: 1700000000 });
  assert.deepEqual(plain(await io.stat('/usr/share/fonts/truetype')), { dir: true, size: 4096, mtime: 1700000001 });
  assert.equal(page.callsOf('stat').length, statsBefore, 'no native stat for listed paths');
  await assert.rejects(io.stat('/usr/share/fonts/b.ttf'), { message: '没有这个文件' });
  assert.deepEqual(page.callsOf('stat').slice(statsBefore), [{ path: '/usr/share/fonts/b.ttf' }]);
  const reader = await io.reader('/usr/share/fonts/a.ttf', 10);
  assert.deepEqual([...(await page.done(reader.read(2, 3)))], [...Buffer.from('234')]);
  assert.deepEqual([...(await page.done(reader.read(8, 5)))], [...Buffer.from('89')]);
  assert.equal((await page.done(reader.read(20, 5))).length, 0);
  // One read up to the file's end served all three.
  assert.deepEqual(page.callsOf('range'), [{ path: '/usr/share/fonts/a.ttf', offset: 2, length: 8 }]);
  reader.close();
});

test('a file reader asks the shell for few, larger ranges and gives each read its own bytes', async (t) => {
  const KIB = 1024;
  const file = Buffer.alloc(200 * KIB);
  for (let i = 0; i < file.length; i++) file[i] = (i * 7 + (i >> 8)) & 0xff;
  const core = controlledCore();
  let failing = false;
  const page = await fontPage(core, {
    natives: {
      range: (a) => {
        if (failing) throw new Error('读不了');
        return file.subarray(a.offset, a.offset + a.length);
      },
    },
  });
  page.call('init');
  await page.settle();
  const { io } = core.scans[0];
  const cases = [
    {
      name: 'pieces asked in one turn and near each other come in one range of at least 1 KiB',
      turns: [[[0, 12], [12, 160], [900, 64]]],
      calls: [[0, KIB]],
    },
    {
      name: 'a piece inside what came back costs no call',
      turns: [[[0, 12]], [[100, 200], [1000, 24]]],
      calls: [[0, KIB]],
    },
    {
      name: 'pieces further apart than the gap come as separate ranges',
      turns: [[[0, 12], [1500, 12], [100 * KIB, 40 * KIB], [190 * KIB, 16]]],
      calls: [[0, KIB], [1500, KIB], [100 * KIB, 40 * KIB], [190 * KIB, KIB]],
    },
    {
      name: 'reads that overlap what is held fetch only the rest, read ahead no further than the next held bytes',
      turns: [[[0, 2 * KIB]], [[KIB, 4 * KIB]], [[4 * KIB, 64 * KIB]], [[8 * KIB, 64 * KIB]], [[6 * KIB, 10]], [[KIB, 6 * KIB]]],
      calls: [[0, 2 * KIB], [2 * KIB, 3 * KIB], [5 * KIB, 63 * KIB], [68 * KIB, 4 * KIB]],
    },
    {
      name: 'a read between two held ranges fetches only the gap between them',
      turns: [[[0, 12]], [[4 * KIB, 12]], [[500, 4 * KIB]]],
      calls: [[0, KIB], [4 * KIB, KIB], [KIB, 3 * KIB]],
    },
    {
      name: 'a range larger than the read-ahead is asked whole, and nothing past the end',
      turns: [[[150 * KIB, 30 * KIB], [181 * KIB - 500, 100 * KIB]], [[300 * KIB, 4]]],
      calls: [[150 * KIB, 50 * KIB]],
    },
  ];
  for (const { name, turns, calls } of cases) {
    await t.test(name, async () => {
      const before = page.callsOf('range').length;
      const reader = await io.reader('/f.ttf', file.length);
      for (const turn of turns) {
        const got = await page.done(Promise.all(turn.map(([offset, length]) => reader.read(offset, length))));
        turn.forEach(([offset, length], i) => {
          assert.ok(Buffer.from(got[i]).equals(file.subarray(offset, offset + length)), `bytes at ${offset}`);
        });
      }
      assert.deepEqual(page.callsOf('range').slice(before).map((c) => [c.offset, c.length]), calls);
    });
  }

  await t.test('a file of unknown size learns its end from a short read', async () => {
    const before = page.callsOf('range').length;
    const reader = await io.reader('/f.ttf');
    assert.equal((await page.done(reader.read(199 * KIB + 512, 4 * KIB))).length, 512);
    assert.equal((await page.done(reader.read(200 * KIB + 5, 10))).length, 0);
    assert.equal(page.callsOf('range').length - before, 1);
  });

  await t.test('a failed range fails every read it carried, and a later read asks again', async () => {
    const reader = await io.reader('/f.ttf', file.length);
    failing = true;
    const reads = await page.done(Promise.allSettled([reader.read(0, 12), reader.read(40, 10)]));
    assert.deepEqual(reads.map((r) => [r.status, String(r.reason)]), [['rejected', '读不了'], ['rejected', '读不了']]);
    failing = false;
    assert.ok(Buffer.from(await page.done(reader.read(40, 10))).equals(file.subarray(40, 50)));
  });
});

test('the reads of many files asked while the page works go to the shell together', async () => {
  const MIB = 1 << 20;
  const core = controlledCore();
  const page = await fontPage(core, {
    natives: { range: (a) => (a.path === '/gone.ttf' ? Promise.reject('No such file or directory (os error 2)') : Buffer.alloc(a.length, a.offset & 0xff)) },
  });
  page.call('init');
  await page.settle();
  const { io } = core.scans[0];
  const readers = await Promise.all(['/a.ttf', '/b.ttf', '/gone.ttf', '/c.ttf'].map((f) => io.reader(f, 20 * MIB)));
  const requests = page.callsOf('ranges').length;
  // Asked in separate turns of the page, before it yields: one request.
  const reads = [];
  for (const [k, r] of readers.entries()) {
    reads.push(r.read(k, 12));
    await Promise.resolve();
  }
  const got = await page.done(Promise.allSettled(reads));
  assert.deepEqual(got.map((r) => (r.status === 'fulfilled' ? r.value.length : r.reason)),
    [12, 12, 'No such file or directory (os error 2)', 12]);
  assert.deepEqual(page.callsOf('ranges').slice(requests).map((list) => list.map((a) => [a.path, a.offset, a.length])),
    [[['/a.ttf', 0, 1024], ['/b.ttf', 1, 1024], ['/gone.ttf', 2, 1024], ['/c.ttf', 3, 1024]]]);
  // More than 8 MiB asked at once goes in several requests, a range larger than that alone.
  const large = await page.done(Promise.all([
    readers[0].read(MIB, 5 * MIB), readers[1].read(MIB, 5 * MIB), readers[3].read(MIB, 10 * MIB), readers[0].read(15 * MIB, 12),
  ]));
  assert.deepEqual(large.map((b) => b.length), [5 * MIB, 5 * MIB, 10 * MIB, 12]);
  assert.deepEqual(page.callsOf('ranges').slice(requests + 1).map((list) => list.map((a) => a.length)),
    [[5 * MIB, 1024], [5 * MIB], [10 * MIB]]);
});

test('a scan runs once at a time and every call during it shares its result', async () => {
  const core = controlledCore();
  const page = await fontPage(core, { cache: JSON.stringify({ v: 4, files: {} }) });
  const fams = page.events('fams');
  let init = null;
  page.Host.call('init').then((r) => (init = plain(r)));
  await page.settle();
  assert.deepEqual(await page.call('rescan'), { ok: true, data: true });
  assert.equal(core.scans.length, 1, 'the forced rescan shares the running load');
  assert.deepEqual(core.scans[0].cache, { v: 4, files: {} });
  core.scans[0].resolve(core.result({ 'A-Regular': face('A-Regular', 'A') }));
  await page.settle();
  assert.deepEqual(init.fams, [{ id: 'A', faces: [{ ps: 'A-Regular' }] }]);
  assert.deepEqual(fams, [{ fams: init.fams, added: 0 }]);

  // Once it ended, a rescan parses afresh and counts the new families.
  await page.call('rescan');
  assert.equal(core.scans.length, 2);
  assert.equal(core.scans[1].cache, null, 'a forced scan ignores the cache');
  core.scans[1].resolve(
    core.result({ 'A-Regular': face('A-Regular', 'A'), 'B-Bold': face('B-Bold', 'B'), 'C-It': face('C-It', 'C') }),
  );
  await page.settle();
  assert.equal(fams[1].added, 2);
});

test('the scan cache is written only after a scan that changed it', async (t) => {
  const cases = [
    { name: 'changed', changed: true, written: true },
    { name: 'unchanged', changed: false, written: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const core = controlledCore();
      const page = await fontPage(core);
      page.call('init');
      await page.settle();
      const result = core.result({}, { changed: c.changed });
      core.scans[0].resolve(result);
      await page.settle();
      const writes = page.callsOf('writeText').filter((w) => w.path === CACHE);
      assert.deepEqual(writes, c.written ? [{ path: CACHE, text: JSON.stringify(result.cache) }] : []);
    });
  }
});

test('a cache that cannot be used is no cache, and a failed cache write is ignored', async (t) => {
  const cases = [
    { name: 'broken', text: '{"v":4,', cache: null },
    { name: 'empty', text: '', cache: null },
    { name: 'with mark', text: '\ufeff{"v":4,"files":{}}', cache: { v: 4, files: {} } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const core = controlledCore();
      const page = await fontPage(core, {
        cache: c.text,
        natives: {
          writeText: () => {
            throw 'No space left on device (os error 28)';
          },
        },
      });
      let reply = null;
      page.Host.call('init').then((r) => (reply = plain(r)));
      await page.settle();
      assert.deepEqual(core.scans[0].cache, c.cache);
      core.scans[0].resolve(core.result({ 'A-R': face('A-R', 'A') }));
      await page.settle();
      assert.deepEqual(reply.fams, [{ id: 'A', faces: [{ ps: 'A-R' }] }]);
    });
  }
});

test('loadFonts reports progress, logs its summary and hands only usable faces to the builder', async () => {
  const core = controlledCore();
  const page = await fontPage(core);
  const progress = page.events('progress');
  let reply = null;
  page.Host.call('init').then((r) => (reply = plain(r)));
  await page.settle();
  const scan = core.scans[0];
  await scan.progress(25, 80);
  await scan.progress(50, 80);
  scan.resolve(
    core.result(
      {
        'A-Regular': face('A-Regular', 'A'),
        'Zh-Regular': face('Zh-Regular', '', { familyZh: '中文' }),
        '.Hidden': face('.Hidden', 'Hidden'),
        'Dot-Family': face('Dot-Family', '.SF'),
        'NoFamily': face('NoFamily', ''),
      },
      { total: 80, parsed: 52 },
    ),
  );
  await page.settle();
  assert.deepEqual(progress, [
    { i: 25, n: 80, text: '正在读取字体文件 25 / 80' },
    { i: 50, n: 80, text: '正在读取字体文件 50 / 80' },
  ]);
  assert.deepEqual(core.built[0], [
    { ps: 'A-Regular', family: 'A', style: 'Regular' },
    { ps: 'Zh-Regular', family: '中文', style: 'Regular' },
  ]);
  assert.equal(reply.fams.length, 2);
  const line = page.logs.find((l) => l.text.startsWith('字体：'));
  assert.match(line.text, /^字体：文件 80 个（新解析 52），家族 2 个，\d+ ms$/);
});

test('a failed scan fails init with its text and does not block the next one', async () => {
  const core = controlledCore();
  const page = await fontPage(core);
  let failure = null;
  page.Host.call('init').catch((err) => (failure = err.message));
  await page.settle();
  core.scans[0].reject(new Error('Error: 读不了'));
  await page.settle();
  assert.equal(failure, '读不了');
  page.call('init');
  await page.settle();
  assert.equal(core.scans.length, 2);
});

// 8192-byte character tables holding the given characters.
function bitmap(chars) {
  const bmp = new Uint8Array(8192);
  for (const ch of chars) {
    const cp = ch.codePointAt(0);
    bmp[cp >> 3] |= 1 << (cp & 7);
  }
  return bmp;
}

test('coverage answers the families that map every character, ignoring spaces and emoji', async (t) => {
  const core = controlledCore();
  let loads = 0;
  core.coverage = async (fams) => {
    loads++;
    assert.deepEqual(
      plain(fams).map((f) => f.id),
      ['Latin', 'Han', 'NoTable', 'Both'],
    );
    return new Map(Object.entries({ Latin: bitmap('ABCabc'), Han: bitmap('永字'), Both: bitmap('Aa永') }));
  };
  const page = await fontPage(core);
  const progress = page.events('progress');
  page.call('init');
  await page.settle();
  core.scans[0].resolve(
    core.result({
      L: face('L', 'Latin'),
      H: face('H', 'Han'),
      N: face('N', 'NoTable'),
      B: face('B', 'Both'),
    }),
  );
  await page.settle();
  const cases = [
    ['Aa', ['Latin', 'Both']],
    ['A  a', ['Latin', 'Both']],
    ['永', ['Han', 'Both']],
    ['A永', ['Both']],
    ['😀A', ['Latin', 'Both']],
    ['😀 ', ['Latin', 'Han', 'Both']],
    ['', ['Latin', 'Han', 'Both']],
    ['\t\n', ['Latin', 'Han', 'Both']],
    ['Z', []],
  ];
  for (const [text, ids] of cases) {
    await t.test(JSON.stringify(text), async () => {
      assert.deepEqual(await page.call('cover', { text }), { ok: true, data: ids });
    });
  }
  assert.equal(loads, 1, 'the tables are read once per family list');
  assert.deepEqual(progress, [{ text: '正在读取字符表…' }]);
});

test('each font load drops the character tables', async () => {
  const core = controlledCore();
  let loads = 0;
  core.coverage = async () => {
    loads++;
    return new Map([['A', bitmap('x')]]);
  };
  const page = await loadedPage(core, { 'A-R': face('A-R', 'A') });
  await page.call('cover', { text: 'x' });
  await page.call('rescan');
  core.scans[1].resolve(core.result({ 'A-R': face('A-R', 'A') }));
  await page.settle();
  assert.deepEqual(await page.call('cover', { text: 'x' }), { ok: true, data: ['A'] });
  assert.equal(loads, 2);
});

test('a failed coverage load is tried again on the next query', async () => {
  const core = controlledCore();
  let loads = 0;
  core.coverage = async () => {
    loads++;
    if (loads === 1) throw new Error('读取失败');
    return new Map([['A', bitmap('x')]]);
  };
  const page = await loadedPage(core, { 'A-R': face('A-R', 'A') });
  assert.deepEqual(await page.call('cover', { text: 'x' }), { ok: false, error: '读取失败' });
  assert.deepEqual(await page.call('cover', { text: 'x' }), { ok: true, data: ['A'] });
});

test('listing rows of an earlier scan do not answer stats in a later one', async () => {
  const core = controlledCore();
  let rows = [['gone.ttf', false, 10, 1]];
  const page = await fontPage(core, { natives: { list: () => rows, stat: () => null } });
  page.call('init');
  await page.settle();
  await core.scans[0].io.readdir('/fonts');
  assert.deepEqual(plain(await core.scans[0].io.stat('/fonts/gone.ttf')), { dir: false, size: 10, mtime: 1 });
  core.scans[0].resolve(core.result({}));
  await page.settle();
  rows = [];
  await page.call('rescan');
  await core.scans[1].io.readdir('/fonts');
  await assert.rejects(core.scans[1].io.stat('/fonts/gone.ttf'), { message: '没有这个文件' });
});
