'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const scanner = require('../../core/scanner.js');
const { buildFamilies } = require('../../core/families.js');
const F = require('../fonts/sfnt.js');
const { memoryIo } = require('../fonts/io.js');

const { scan, listFonts, fontDirs, loadCoverage, CACHE_VERSION } = scanner;

function fontFile(opts, mtime = 1000) {
  return { bytes: F.font(opts), mtime };
}

function psOf(result) {
  return [...result.scanned.keys()];
}

test('a second scan reuses the cache; touched files are parsed again and deleted ones leave it', async () => {
  const io = memoryIo({
    '/sys/a.ttf': fontFile({ ps: 'A-Regular', family: 'A' }),
    '/sys/b.otf': fontFile({ ps: 'B-Regular', family: 'B' }),
    '/sys/c.ttf': fontFile({ ps: 'C-Regular', family: 'C' }),
  });
  const first = await scan(io, ['/sys'], null);
  assert.deepEqual(
    [first.total, first.parsed, first.changed],
    [3, 3, true],
  );
  assert.equal(first.cache.v, CACHE_VERSION);
  assert.deepEqual(Object.keys(first.cache.files), ['/sys/a.ttf', '/sys/b.otf', '/sys/c.ttf']);
  assert.deepEqual(first.cache.files['/sys/b.otf'].faces[0], {
    ps: 'B-Regular',
    family: 'B',
    familyZh: '',
    style: 'Regular',
    styleZh: '',
    weight: 400,
    italic: false,
    mono: false,
    variable: false,
    chars: 13,
    langs: ['en'],
    open: false,
  });

  // Through JSON, as the host keeps it on disk.
  const stored = JSON.parse(JSON.stringify(first.cache));
  io.opened.length = 0;
  const second = await scan(io, ['/sys'], stored);
  assert.deepEqual([second.total, second.parsed, second.changed], [3, 0, false]);
  assert.deepEqual(io.opened, []);
  assert.deepEqual(second.cache, stored);

  io.put('/sys/b.otf', fontFile({ ps: 'B-Bold', family: 'B' }, 2000));
  const third = await scan(io, ['/sys'], second.cache);
  assert.deepEqual([third.parsed, third.changed], [1, true]);
  assert.deepEqual(io.opened, ['/sys/b.otf']);
  assert.deepEqual(psOf(third), ['A-Regular', 'B-Bold', 'C-Regular']);

  // Same mtime, other size: parsed again all the same.
  io.opened.length = 0;
  io.put('/sys/c.ttf', fontFile({ ps: 'C-Regular', family: 'C', text: 'AaBbGgQqRrXyzC' }));
  const changedSize = await scan(io, ['/sys'], third.cache);
  assert.deepEqual(io.opened, ['/sys/c.ttf']);
  assert.equal(changedSize.scanned.get('C-Regular').chars, 14);

  io.remove('/sys/a.ttf');
  const fourth = await scan(io, ['/sys'], changedSize.cache);
  assert.deepEqual([fourth.total, fourth.parsed, fourth.changed], [2, 0, true]);
  assert.deepEqual(Object.keys(fourth.cache.files), ['/sys/b.otf', '/sys/c.ttf']);
});

test('a cache of another version or of the wrong shape does not count', async () => {
  const io = memoryIo({
    '/sys/a.ttf': fontFile({ ps: 'A-Regular' }),
    '/sys/b.ttf': fontFile({ ps: 'B-Regular' }),
  });
  const good = (await scan(io, ['/sys'], null)).cache;
  const cases = [
    // [cache, files parsed again]
    [{ ...good, v: 3 }, 2],
    [{ v: 4, files: [] }, 2],
    [{ v: 4, files: null }, 2],
    ['not a cache', 2],
    [{ v: 4, files: { ...good.files, '/sys/a.ttf': { size: 'x', mtime: 1000, faces: [] } } }, 1],
    [{ v: 4, files: { ...good.files, '/sys/a.ttf': { ...good.files['/sys/a.ttf'], faces: [{ ps: 1 }] } } }, 1],
    [{ v: 4, files: { ...good.files, '/sys/a.ttf': null } }, 1],
    [good, 0],
  ];
  for (const [cache, parsed] of cases) {
    const r = await scan(io, ['/sys'], cache);
    assert.equal(r.parsed, parsed, JSON.stringify(cache).slice(0, 80));
    assert.deepEqual(psOf(r), ['A-Regular', 'B-Regular']);
  }
});

test('files that cannot be read are cached without faces; files that cannot be stat-ed are left out', async () => {
  const io = memoryIo({
    '/u/bad.ttf': { bytes: Buffer.from('not a font at all'), mtime: 5 },
    '/u/web.ttf': { bytes: Buffer.concat([Buffer.from('wOFF'), F.font().subarray(4)]), mtime: 5 },
    '/u/fail.ttf': fontFile({ ps: 'Fail-Regular' }),
    '/u/gone.ttf': fontFile({ ps: 'Gone-Regular' }),
    '/u/ok.ttf': fontFile({ ps: 'Ok-Regular' }),
  });
  io.failRead.add('/u/fail.ttf');
  io.failStat.add('/u/gone.ttf');
  // A stat that finds nothing may also answer null.
  io.put('/u/null.ttf', fontFile({ ps: 'Null-Regular' }));
  const stat = io.stat;
  io.stat = async (p) => (p === '/u/null.ttf' ? null : stat(p));
  const r = await scan(io, ['/u'], null);
  assert.deepEqual(Object.keys(r.cache.files), ['/u/bad.ttf', '/u/web.ttf', '/u/fail.ttf', '/u/ok.ttf']);
  for (const p of ['/u/bad.ttf', '/u/web.ttf', '/u/fail.ttf']) assert.deepEqual(r.cache.files[p].faces, []);
  assert.deepEqual([r.total, r.parsed], [6, 4]);
  io.opened.length = 0;
  const again = await scan(io, ['/u'], r.cache);
  assert.deepEqual(io.opened, []);
  assert.equal(again.changed, false);
});

test('the first face of a PostScript name wins, so system folders beat user folders', async () => {
  const io = memoryIo({
    '/usr/share/fonts/dup.ttf': fontFile({ ps: 'Dup-Regular', family: 'System' }),
    '/home/me/fonts/dup.ttf': fontFile({ ps: 'Dup-Regular', family: 'User' }),
    '/home/me/fonts/noname.ttf': fontFile({ ps: '', family: 'Nameless' }),
  });
  const r = await scan(io, ['/usr/share/fonts', '/home/me/fonts'], null);
  assert.deepEqual(psOf(r), ['Dup-Regular']);
  const dup = r.scanned.get('Dup-Regular');
  assert.equal(dup.file, '/usr/share/fonts/dup.ttf');
  assert.equal(dup.family, 'System');
  assert.deepEqual(Object.keys(dup).slice(0, 3), ['file', 'mtime', 'ps']);
});

function variableFile(family, mtime = 1000) {
  const bytes = F.sfnt([
    ...F.faceTables({
      family,
      ps: `${family}VF`,
      names: [
        { id: 300, text: 'Light' },
        { id: 301, text: 'Black' },
      ],
    }),
    ['fvar', F.fvar(['wght'], [{ nameId: 300, coords: [300] }, { nameId: 301, coords: [900] }])],
  ]);
  return { bytes, mtime };
}

test('static faces hide the variable faces of the same family; a variable family alone lists its instances', async () => {
  const io = memoryIo({
    '/f/mixed-vf.ttf': variableFile('Mixed'),
    '/f/mixed-bold.ttf': fontFile({ family: 'Mixed', style: 'Bold', ps: 'Mixed-Bold', weight: 700 }),
    '/f/solo-vf.ttf': variableFile('Solo'),
  });
  const r = await scan(io, ['/f'], null);
  assert.deepEqual(psOf(r), ['Mixed-Bold', 'Solo-Light', 'Solo-Black']);
  assert.deepEqual(
    [...r.scanned.values()].map((s) => [s.weight, s.variable]),
    [
      [700, false],
      [300, true],
      [900, true],
    ],
  );
  // The cache keeps the hidden faces: they come back when the static file goes.
  io.remove('/f/mixed-bold.ttf');
  const again = await scan(io, ['/f'], r.cache);
  assert.deepEqual(psOf(again), ['Mixed-Light', 'Mixed-Black', 'Solo-Light', 'Solo-Black']);
});

test('the walk goes six folders deep, skips application bundles and lists font-named folders', async () => {
  const deep6 = '/u/1/2/3/4/5/6';
  const io = memoryIo({
    [`${deep6}/six.ttf`]: fontFile({ ps: 'Six' }),
    [`${deep6}/7/seven.ttf`]: fontFile({ ps: 'Seven' }),
    '/u/Some.app/inside.ttf': fontFile({ ps: 'App' }),
    '/u/Kit.BUNDLE/inside.otf': fontFile({ ps: 'Bundle' }),
    '/u/X.framework/inside.otf': fontFile({ ps: 'Framework' }),
    '/u/folder.ttf/inner.ttf': fontFile({ ps: 'Inner' }),
    '/u/readme.txt': { bytes: Buffer.from('hi'), mtime: 1 },
    '/u/top.TTC': fontFile({ ps: 'Top' }),
  });
  const paths = await listFonts(io, ['/u/', '/missing'], scanner.MAX_DEPTH);
  assert.deepEqual(paths, [`${deep6}/six.ttf`, '/u/folder.ttf', '/u/top.TTC']);
  const r = await scan(io, ['/u'], null);
  assert.deepEqual(psOf(r), ['Six', 'Top']);
  assert.deepEqual(r.cache.files['/u/folder.ttf'].faces, []);
});

test('progress is awaited after every 25th parsed file with the index among all files', async () => {
  const entries = {};
  for (let i = 1; i <= 120; i++) entries[`/p/f${String(i).padStart(3, '0')}.ttf`] = fontFile({ ps: `F${i}` });
  const io = memoryIo(entries);
  const full = await scan(io, ['/p'], null);
  // Keep every odd file in the cache, so that the parsed ones are the even files.
  const files = {};
  Object.keys(full.cache.files).forEach((p, i) => {
    if (i % 2 === 0) files[p] = full.cache.files[p];
  });
  const calls = [];
  let waiting = 0;
  const r = await scan(io, ['/p'], { v: 4, files }, async (i, n) => {
    calls.push([i, n]);
    waiting++;
    await new Promise((res) => setTimeout(res, 5));
    waiting--;
  });
  assert.equal(waiting, 0);
  assert.deepEqual(calls, [
    [50, 120],
    [100, 120],
  ]);
  assert.equal(r.parsed, 60);
});

test('files read out of order still give the listing order, as if read one by one', async () => {
  const entries = {};
  let seed = 7;
  const delay = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % 8;
  };
  for (let i = 1; i <= 60; i++) {
    entries[`/o/${String(i).padStart(2, '0')}.ttf`] = { ...fontFile({ ps: `P${i}`, family: 'Same' }), delay };
  }
  // Two files with the same PostScript name: the earlier one must win.
  entries['/o/99.ttf'] = { ...fontFile({ ps: 'P1', family: 'Later' }), delay };
  const io = memoryIo(entries);
  const calls = [];
  const r = await scan(io, ['/o'], null, async (i, n) => calls.push([i, n]));
  assert.deepEqual(Object.keys(r.cache.files), Object.keys(entries));
  assert.deepEqual(psOf(r), Array.from({ length: 60 }, (_, i) => `P${i + 1}`));
  assert.equal(r.scanned.get('P1').family, 'Same');
  assert.deepEqual(calls, [
    [25, 61],
    [50, 61],
  ]);
});

test('folders listed out of order still give the depth-first listing order, a few listings at a time', async () => {
  const entries = {};
  for (const top of ['/s', '/t']) {
    for (let a = 0; a < 4; a++) {
      entries[`${top}/${a}.ttf`] = fontFile({ ps: `${top}${a}` });
      for (let b = 0; b < 3; b++) {
        entries[`${top}/d${a}/${b}.otf`] = fontFile({ ps: `${top}${a}${b}` });
        entries[`${top}/d${a}/e${b}/deep.ttf`] = fontFile({ ps: `${top}${a}${b}deep` });
      }
    }
  }
  const io = memoryIo(entries);
  const list = io.readdir;
  let seed = 11;
  let running = 0;
  let most = 0;
  io.readdir = async (dir) => {
    running++;
    most = Math.max(most, running);
    seed = (seed * 1103515245 + 12345) % 2147483648;
    await new Promise((r) => setTimeout(r, seed % 6));
    running--;
    return list(dir);
  };
  const paths = await listFonts(io, ['/s', '/missing', '/t'], scanner.MAX_DEPTH);
  // memoryIo lists a folder in the order its entries were put, and they were put depth first.
  assert.deepEqual(paths, Object.keys(entries));
  assert.ok(most > 1 && most <= 4, `listings at once: ${most}`);
});

test('a folder given twice does not list its files twice', async () => {
  const io = memoryIo({ '/d/a.ttf': fontFile({ ps: 'A' }) });
  const r = await scan(io, ['/d', '/d/'], null);
  assert.deepEqual([r.total, r.parsed], [1, 1]);
});

test('open comes from the licence text', async () => {
  const io = memoryIo({
    '/l/open.ttf': fontFile({ ps: 'Open', names: [{ id: 13, text: 'SIL Open Font License 1.1' }] }),
    '/l/closed.ttf': fontFile({ ps: 'Closed', names: [{ id: 13, text: 'All rights reserved' }] }),
  });
  const r = await scan(io, ['/l'], null);
  assert.deepEqual(
    [...r.scanned.values()].map((s) => s.open),
    [true, false],
  );
});

test('fontDirs lists the system font folders of the platform', () => {
  const cases = [
    [
      ['win', 'C:\\Users\\me', { windir: 'D:\\Win', LOCALAPPDATA: 'E:\\Local', APPDATA: 'F:\\Roam' }],
      ['D:\\Win\\Fonts', 'E:\\Local\\Microsoft\\Windows\\Fonts', 'F:\\Roam\\Adobe\\CoreSync\\plugins\\livetype\\r'],
    ],
    [
      ['win', 'C:\\Users\\me', { windir: '', LOCALAPPDATA: '', APPDATA: '' }],
      [
        'C:\\Windows\\Fonts',
        'C:\\Users\\me\\AppData\\Local\\Microsoft\\Windows\\Fonts',
        'C:\\Users\\me\\AppData\\Roaming\\Adobe\\CoreSync\\plugins\\livetype\\r',
      ],
    ],
    [
      ['linux', '/home/me', { LOCALAPPDATA: '/home/me/.data' }],
      ['/usr/share/fonts', '/usr/local/share/fonts', '/home/me/.data/fonts', '/home/me/.fonts'],
    ],
    [
      ['linux', '/home/me', {}],
      ['/usr/share/fonts', '/usr/local/share/fonts', '/home/me/.local/share/fonts', '/home/me/.fonts'],
    ],
  ];
  for (const [args, dirs] of cases) assert.deepEqual(fontDirs(...args), dirs, args[0]);
});

test('coverage takes the bitmap of the first scanned face of each family', async () => {
  const io = memoryIo({
    '/c/han.ttc': {
      bytes: F.collection([
        F.faceTables({ family: 'Han', style: 'Bold', ps: 'Han-Bold', weight: 700, text: '汉字B' }),
        F.faceTables({ family: 'Han', ps: 'Han-Regular', text: '汉R' }),
      ]),
      mtime: 1,
    },
    '/c/latin.ttf': fontFile({ family: 'Latin', ps: 'Latin-Regular', text: 'L' }),
    '/c/lost.ttf': fontFile({ family: 'Lost', ps: 'Lost-Regular', text: 'X' }),
  });
  const r = await scan(io, ['/c'], null);
  const hostFonts = [...r.scanned.values()].map((s) => ({ ps: s.ps, family: s.family, style: s.style }));
  const fams = buildFamilies(hostFonts, r.scanned);
  io.remove('/c/lost.ttf');
  const coverage = await loadCoverage(io, fams, r.scanned);
  assert.deepEqual([...coverage.keys()], ['Han', 'Latin']);
  const has = (id, ch) => {
    const c = ch.codePointAt(0);
    return (coverage.get(id)[c >> 3] & (1 << (c & 7))) !== 0;
  };
  // Han-Regular sorts first (weight 400), so its map is the family's.
  assert.deepEqual(['汉', 'R', 'B', '字'].map((ch) => has('Han', ch)), [true, true, false, false]);
  assert.deepEqual(['L', 'R'].map((ch) => has('Latin', ch)), [true, false]);
});
