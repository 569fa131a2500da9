'use strict';
// Font folders in the host layer: which files lie in a folder, the family marks, the
// preview rules, the activation before an apply, enabling and deactivating a folder,
// adding folders and the HTML of the folder rows and cloud cards.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain, SETTINGS } = require('./page');
const { buildFamilies } = require('../../core/families.js');

const PROBE = `
globalThis.probe = { settings, inFolder, folderOf, markExt, enableFolder, deactivate, addFolders,
  folderRow, cloudCard, restartMsg, rescanAll };
globalThis.toasts = [];
function toastBar(text) { globalThis.toasts.push(text); }
`;

function face(file, family, extra = {}) {
  const ps = file.split('/').pop().replace(/\.\w+$/, '');
  return {
    file, mtime: 1, ps, family, familyZh: '', style: 'Regular', styleZh: '', weight: 400,
    italic: false, langs: [], mono: false, variable: false, open: false, chars: 10, ...extra,
  };
}

// A core that scans the faces the test holds; families come from the real builder.
function folderCore(faces, hold) {
  return (win) => {
    win.LMCore = {
      scanner: {
        fontDirs: () => [],
        scan: async (io, dirs) => {
          if (hold) await hold(dirs);
          const scanned = new Map(faces.map((f) => [f.ps, f]));
          return { cache: {}, scanned, changed: false, total: faces.length, parsed: 0 };
        },
      },
      families: { buildFamilies },
    };
  };
}

const hasReply = (data) => ({ kind: 'ps', text: JSON.stringify({ ok: true, data }) });

async function folderPage({ faces = [], settings = {}, natives = {}, target, hold } = {}) {
  const page = makeHost({
    core: folderCore(faces, hold),
    extra: PROBE,
    natives: {
      perm: () => ({ state: 'ok', ax: false }),
      allowDir: () => true,
      remote: () => false,
      jsx: (a) => (a.codes.ps.includes('LMH.has') ? hasReply(true) : hasReply({ count: 1, unit: '' })),
      ...natives,
    },
  });
  const style = { textContent: '' };
  page.style = style;
  page.ctx.document.getElementById = (id) => (id === 'clientFaces' ? style : null);
  page.files.put(SETTINGS, JSON.stringify({ folders: [], active: [], ...settings }));
  await page.open();
  const init = await page.call('init');
  assert.equal(init.ok, true, init.error);
  if (target) page.emit({ event: 'target', data: target });
  await page.settle();
  page.init = init.data;
  page.probe = page.ctx.probe;
  return page;
}

const savedSettings = (page) => JSON.parse(page.files.files.get(SETTINGS).text);
const jsxOps = (page) =>
  page.callsOf('jsx').map((a) => /LMH\.(\w+)/.exec(a.codes.ps.split('\n').pop())[1]);

test('a file lies in a folder only below the folder path and a separator', async () => {
  const page = await folderPage();
  const cases = [
    ['/f/a/x.ttf', '/f/a', true],
    ['/f/a/sub/x.ttf', '/f/a', true],
    ['/f/a/x.ttf', '/f/a/', true],
    ['/f/ab/x.ttf', '/f/a', false],
    ['/f/a', '/f/a', false],
    ['/f/A/x.ttf', '/f/a', false],
    ['/x.ttf', '/', true],
  ];
  for (const [file, folder, inside] of cases) {
    assert.equal(page.probe.inFolder(file, folder), inside, file + ' in ' + folder);
  }
});

test('a file belongs to the first enabled folder in settings order that holds it', async () => {
  const page = await folderPage({
    settings: {
      folders: [{ path: '/f/a', on: false }, { path: '/f', on: true }, { path: '/f/a', on: true }],
    },
  });
  assert.equal(page.probe.folderOf('/f/a/x.ttf').path, '/f');
  assert.equal(page.probe.folderOf('/g/x.ttf'), null);
});

test('folder families are marked on when all their files in enabled folders are active', async () => {
  const page = await folderPage({
    settings: {
      folders: [{ path: '/u/fonts', on: true }, { path: '/u/off', on: false }],
      active: ['/u/fonts/A-Bold.ttf', '/u/fonts/B.ttf', '/u/fonts/P.ttf', '/u/off/D.ttf'],
    },
    faces: [
      face('/u/fonts/A.ttf', 'Alpha'),
      face('/u/fonts/A-Bold.ttf', 'Alpha', { weight: 700 }),
      face('/u/fonts/B.ttf', 'Beta'),
      // A family name is the font's: one named like an inherited member is marked like any other.
      face('/u/fonts/P.ttf', '__proto__'),
      face('/u/fonts/Q.ttf', 'constructor'),
      face('/u/fonts2/C.ttf', 'Gamma'),
      face('/u/off/D.ttf', 'Delta'),
      face('/usr/share/fonts/E.ttf', 'Eps'),
    ],
  });
  const marks = new Map(page.init.fams.map((f) => [f.id, [f.ext, f.on, f.off]]));
  assert.deepEqual(marks, new Map([
    ['Alpha', [true, false, true]],
    ['Beta', [true, true, false]],
    ['__proto__', [true, true, false]],
    ['constructor', [true, false, true]],
    ['Gamma', [undefined, undefined, undefined]],
    ['Delta', [undefined, undefined, undefined]],
    ['Eps', [undefined, undefined, undefined]],
  ]));
  // As the page gets it: text of JSON.
  assert.equal(JSON.stringify(page.probe.markExt()),
    '{"Alpha":false,"Beta":true,"__proto__":true,"constructor":false}');
});

// [font-family name, file] of every rule in the preview style.
function rules(page) {
  return page.style.textContent.split('\n').filter(Boolean).map((rule) => {
    const m = /^@font-face\{font-family:("[^"]*");src:url\(("[^"]*")\)\}$/.exec(rule);
    assert.ok(m, rule);
    return [JSON.parse(m[1]), decodeURIComponent(JSON.parse(m[2]).replace('lumo-asset://localhost/', ''))];
  });
}

test('the preview names one file per family, the face nearest weight 400', async () => {
  const page = await folderPage({
    settings: { folders: [{ path: '/u/f', on: true }] },
    faces: [
      face('/u/f/L500.ttf', 'Light', { weight: 500 }),
      face('/u/f/L300.ttf', 'Light', { weight: 300 }),
      face('/u/f/I700.ttf', 'Ital', { weight: 700 }),
      face('/u/f/I400i.ttf', 'Ital', { italic: true }),
      face('/u/f/T-i.ttf', 'Tie', { italic: true }),
      face('/u/f/T.ttf', 'Tie'),
      face('/usr/share/fonts/P.ttf', 'Part'),
      face('/u/f/P600.ttf', 'Part', { weight: 600 }),
      face('/u/f/Mo.ttf', 'Mo Sans', { familyZh: '墨体' }),
      face('/usr/share/fonts/S.ttf', 'System'),
    ],
  });
  assert.deepEqual(rules(page), [
    ['Light', '/u/f/L300.ttf'],
    ['Light', '/u/f/L300.ttf'],
    ['Ital', '/u/f/I400i.ttf'],
    ['Ital', '/u/f/I400i.ttf'],
    ['Tie', '/u/f/T.ttf'],
    ['Tie', '/u/f/T.ttf'],
    ['Part', '/u/f/P600.ttf'],
    ['Part', '/u/f/P600.ttf'],
    ['Mo Sans', '/u/f/Mo.ttf'],
    ['墨体', '/u/f/Mo.ttf'],
    ['Mo Sans', '/u/f/Mo.ttf'],
  ]);
});

test('each enabled folder is opened to the page once per run, a failed one again later', async () => {
  let refuse = true;
  const page = await folderPage({
    settings: { folders: [{ path: '/u/a', on: true }, { path: '/u/b', on: true }, { path: '/u/c', on: false }] },
    natives: {
      allowDir: (a) => {
        if (a.path === '/u/b' && refuse) throw '没有权限';
        return true;
      },
    },
  });
  assert.deepEqual(page.callsOf('allowDir').map((a) => a.path), ['/u/a', '/u/b']);
  assert.ok(page.logs.some((l) => l.kind === 'warn' && l.text.includes('预览放行失败') && l.text.includes('/u/b')));
  refuse = false;
  await page.call('rescan');
  await page.call('rescan');
  assert.deepEqual(page.callsOf('allowDir').map((a) => a.path), ['/u/a', '/u/b', '/u/b']);
});

const PS = { kind: 'ps', name: 'Photoshop', path: '/x', bundle: '', pid: 7 };
const twoFaces = [
  face('/u/f/Ink.ttf', 'Ink'),
  face('/u/f/Ink-Bold.ttf', 'Ink', { weight: 700 }),
  face('/usr/share/fonts/Ink-Black.ttf', 'Ink', { weight: 900 }),
  face('/usr/share/fonts/Sys.ttf', 'Sys'),
];
const okRows = (a) => a.paths.map((path) => ({ path, ok: true, error: '' }));

test('an apply activates the family files of enabled folders once, then skips activation', async () => {
  const page = await folderPage({
    target: PS,
    settings: { folders: [{ path: '/u/f', on: true }] },
    faces: twoFaces,
    natives: { fontOn: okRows },
  });
  const ext = page.events('extState');
  const first = await page.call('apply', { ps: 'Ink-Bold' });
  assert.equal(first.ok, true, first.error);
  assert.deepEqual(page.callsOf('fontOn'), [{ paths: ['/u/f/Ink.ttf', '/u/f/Ink-Bold.ttf'] }]);
  assert.deepEqual(savedSettings(page).active, ['/u/f/Ink.ttf', '/u/f/Ink-Bold.ttf']);
  assert.deepEqual(ext, [{ Ink: true }]);
  assert.ok(page.ctx.toasts.includes('正在临时启用「\u2068Ink\u2069」…'));
  assert.deepEqual(jsxOps(page), ['has', 'apply']);

  for (const ps of ['Ink', 'Sys']) {
    assert.equal((await page.call('apply', { ps })).ok, true);
  }
  assert.equal(page.callsOf('fontOn').length, 1);
  assert.deepEqual(jsxOps(page), ['has', 'apply', 'apply', 'apply']);
});

test('an activation that fails fails the apply and records nothing', async () => {
  const cases = [
    [(a) => a.paths.map((path, i) => ({ path, ok: false, error: i ? '别的' : '文件坏了' })), '字体启用失败：文件坏了'],
    [() => { throw '助手没有响应'; }, '助手没有响应'],
  ];
  for (const [fontOn, error] of cases) {
    const page = await folderPage({
      target: PS, settings: { folders: [{ path: '/u/f', on: true }] }, faces: twoFaces, natives: { fontOn },
    });
    assert.deepEqual(await page.call('apply', { ps: 'Ink' }), { ok: false, error });
    assert.deepEqual(page.probe.settings.active.length, 0);
    assert.deepEqual(jsxOps(page), []);
  }
});

test('a try-out step waiting for its font is dropped once its try-out has ended, and so is its failing activation', async () => {
  const endings = [
    ['none', async () => {}],
    ['Esc', (page) => page.call('trial', { end: true, keep: false })],
    ['Enter', (page) => page.call('trial', { end: true, keep: true })],
    ['Esc, then a new try-out', async (page) => {
      await page.call('trial', { end: true, keep: false });
      await page.call('trial', { on: true });
    }],
    ['another design program', async (page) => {
      page.emit({ event: 'target', data: { kind: 'ai', name: 'Illustrator', path: '/y', bundle: '', pid: 9 } });
      await page.settle();
    }],
  ];
  const restart = /^已临时启用「\u2068Ink\u2069」，但正在运行的 Photoshop 不会自动刷新字体列表/;
  for (const [ending, end] of endings) {
    for (const seen of [true, false]) {
      const what = ending + (seen ? '' : ', the font never seen');
      let checks = 0;
      // The design program sees the activated font at the third check, or never.
      const jsx = (a) => {
        const op = /LMH\.(\w+)/.exec(a.codes.ps.split('\n').pop())[1];
        if (op === 'has') return hasReply(seen && ++checks > 2);
        return hasReply(op === 'apply' ? { count: 1, unit: '个文字图层' } : true);
      };
      const page = await folderPage({
        target: PS, settings: { folders: [{ path: '/u/f', on: true }] }, faces: twoFaces, natives: { fontOn: okRows, jsx },
      });
      await page.call('trial', { on: true });
      let result = null;
      page.Host.call('apply', { ps: 'Ink', trial: true }).then((r) => (result = plain(r)), (e) => (result = e.message));
      await page.settle();
      assert.deepEqual(jsxOps(page), ['trialStart', 'has'], what);
      await end(page);
      await page.advance(3100);
      const applies = page.callsOf('jsx').map((a) => a.codes.ps.split('\n').pop()).filter((line) => line.includes('LMH.apply'));
      if (ending !== 'none') {
        assert.deepEqual({ result, applies }, { result: { dropped: true }, applies: [] }, what);
      } else if (seen) {
        assert.deepEqual(result, { count: 1, unit: '个文字图层' });
        assert.deepEqual(applies.map((line) => JSON.parse(line.slice('LMJ.run(LMH.apply,'.length, -1)).slice(0, 2)), [['Ink', true]]);
      } else {
        assert.match(result, restart);
        assert.deepEqual(applies, []);
      }
      // The activation itself stays recorded.
      assert.deepEqual(plain(page.probe.settings.active), ['/u/f/Ink.ttf', '/u/f/Ink-Bold.ttf'], what);
    }
  }
});

test('a design program that never sees the font fails the apply after 10 checks 300 ms apart', async () => {
  for (const [target, app] of [[PS, 'Photoshop'], [null, '设计软件']]) {
    const page = await folderPage({
      target: target || undefined,
      settings: { folders: [{ path: '/u/f', on: true }] },
      faces: twoFaces,
      natives: { fontOn: okRows, jsx: (a) => (a.codes.ps.includes('LMH.has') ? hasReply(false) : hasReply({})) },
    });
    let result = null;
    page.Host.call('apply', { ps: 'Ink' }).then(() => (result = 'ok'), (e) => (result = e.message));
    await page.advance(2950);
    assert.equal(result, null);
    assert.equal(jsxOps(page).length, 10);
    await page.advance(100);
    assert.equal(
      result,
      '已临时启用「\u2068Ink\u2069」，但正在运行的 ' + app + ' 不会自动刷新字体列表，重启 ' + app + ' 后就能用了。' +
        '可以在「⋯ → 字体添加」里先把要用的文件夹整个启用，再打开设计软件。',
    );
    assert.deepEqual(new Set(jsxOps(page)), new Set(['has']));
    // The activation itself stays recorded.
    assert.deepEqual(plain(page.probe.settings.active), ['/u/f/Ink.ttf', '/u/f/Ink-Bold.ttf']);
  }
});

const many = (n, dir) =>
  Array.from({ length: n }, (_, i) => face(dir + '/F' + i + '.ttf', dir + '#' + i, { ps: dir.replace(/\W/g, '') + '-' + i }));

test('enabling a folder sends its inactive files in batches of 100 and reports failures', async () => {
  const page = await folderPage({
    settings: { folders: [{ path: '/u/big', on: false }], active: ['/u/big/F0.ttf', '/u/big/F1.ttf'] },
    faces: [...many(250, '/u/big'), ...many(3, '/u/big2')],
    natives: {
      fontOn: (a) => a.paths.map((path) => ({ path, ok: path !== '/u/big/F7.ttf', error: '坏' })),
    },
  });
  await page.probe.enableFolder(page.probe.settings.folders[0]);
  await page.settle();
  const batches = page.callsOf('fontOn').slice(-3).map((a) => a.paths);
  assert.deepEqual(batches.map((b) => b.length), [100, 100, 48]);
  assert.deepEqual(batches.flat(), many(250, '/u/big').slice(2).map((f) => f.file));
  assert.equal(page.ctx.toasts.at(-1), '已启用 247 个字体，1 个失败。已经打开的设计软件要重启后才能看到');
  const active = savedSettings(page).active;
  assert.equal(active.length, 249);
  assert.ok(!active.includes('/u/big/F7.ttf') && active.every((p) => p.startsWith('/u/big/')));

  const calls = page.callsOf('fontOn').length;
  page.probe.settings.active.push('/u/big/F7.ttf');
  await page.probe.enableFolder(page.probe.settings.folders[0]);
  assert.equal(page.callsOf('fontOn').length, calls);
  assert.equal(page.ctx.toasts.at(-1), '这个文件夹的字体都已经启用了');
});

test('a failing batch ends the run and keeps what the earlier batches enabled', async () => {
  let n = 0;
  const page = await folderPage({
    settings: { folders: [{ path: '/u/big', on: true }] },
    faces: many(150, '/u/big'),
    natives: {
      fontOn: (a) => {
        if (++n === 2) throw '助手没有响应';
        return okRows(a);
      },
    },
  });
  await assert.rejects(page.probe.enableFolder(page.probe.settings.folders[0]), /助手没有响应/);
  await page.settle();
  assert.equal(savedSettings(page).active.length, 100);
});

test('deactivating a folder turns off only the active files below it', async () => {
  const page = await folderPage({
    settings: {
      folders: [{ path: '/u/f', on: true }],
      active: ['/u/f/a.ttf', '/u/f2/b.ttf', '/u/f/sub/c.ttf'],
    },
    natives: { fontOff: () => { throw '忽略'; } },
  });
  const ext = page.events('extState');
  await page.probe.deactivate({ path: '/u/f' });
  await page.settle();
  assert.deepEqual(page.callsOf('fontOff'), [{ paths: ['/u/f/a.ttf', '/u/f/sub/c.ttf'] }]);
  assert.deepEqual(savedSettings(page).active, ['/u/f2/b.ttf']);
  assert.equal(ext.length, 1);
});

test('picked folders are added once each, with their source and network state', async () => {
  const picks = [];
  const page = await folderPage({
    settings: { folders: [{ path: '/p/old', on: false }] },
    natives: {
      pickFolders: (a) => {
        picks.push(a);
        return picks.length === 1 ? ['/p/a', '/p/b', '/p/a', '/p/old'] : picks.length === 2 ? null : ['/p/c'];
      },
      remote: (a) => a.path === '/p/b',
    },
  });
  await page.probe.addFolders();
  await page.settle();
  assert.deepEqual(savedSettings(page).folders, [
    { path: '/p/old', on: false }, { path: '/p/a', on: true }, { path: '/p/b', on: true },
  ]);
  assert.deepEqual(page.callsOf('remote').map((a) => a.path), ['/p/old', '/p/a', '/p/b']);
  assert.equal(page.ctx.toasts.at(-1), '点「完成」后开始扫描');
  assert.match(page.probe.folderRow(page.probe.settings.folders[2], 2), /<span class="ftag ">网络<\/span>/);
  assert.doesNotMatch(page.probe.folderRow(page.probe.settings.folders[1], 1), /网络/);

  const toasts = page.ctx.toasts.length;
  await page.probe.addFolders('baidu', '/home/mo/BaiduNetdiskDownload');
  await page.probe.addFolders('quark', '');
  await page.settle();
  assert.equal(page.ctx.toasts.length, toasts + 1);
  assert.deepEqual(picks.slice(1), [
    { title: '选择网盘下载到本机的字体文件夹（可多选）', dir: '/home/mo/BaiduNetdiskDownload' },
    { title: '选择网盘下载到本机的字体文件夹（可多选）', dir: '' },
  ]);
  assert.deepEqual(picks[0], { title: '选择字体文件夹（可多选）', dir: '' });
  assert.deepEqual(savedSettings(page).folders.at(-1), { path: '/p/c', on: true, src: 'quark' });
});

test('folder rows escape paths and count the files and active files below the folder', async () => {
  const dir = '/u/a&<b>"q';
  const page = await folderPage({
    settings: {
      folders: [{ path: dir, on: true, src: 'baidu' }, { path: '/u/h', on: false }],
      active: [dir + '/x.ttf'],
    },
    faces: [face(dir + '/x.ttf', 'X'), face(dir + '/y.ttf', 'Y'), face(dir + '/y2.ttf', 'Y', { weight: 700 })],
  });
  const row = page.probe.folderRow(page.probe.settings.folders[0], 0);
  assert.ok(!row.includes('a&<b>"q'), row);
  assert.ok(row.includes('title="/u/a&amp;&lt;b&gt;&quot;q"'), row);
  assert.ok(row.includes('>a&amp;&lt;b&gt;&quot;q <span class="ftag baidu">百度网盘</span>'), row);
  assert.ok(row.includes('3 个字体，已临时启用 1 个'), row);
  assert.deepEqual([...row.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]), ['all', 'off', 'open', 'del']);
  const hidden = page.probe.folderRow(page.probe.settings.folders[1], 1);
  assert.ok(hidden.includes('已隐藏') && !hidden.includes('checked'), hidden);
  assert.deepEqual([...hidden.matchAll(/data-act="(\w+)"/g)].map((m) => m[1]), ['open', 'del']);
});

// client.json is a file: a source that is not one of the known words, or not text at all,
// shows no source.
test('a folder source other than baidu or quark shows no source', async () => {
  const sources = ['"><img src=x>', 'toString', { toString: null }, 7];
  const page = await folderPage({
    settings: { folders: sources.map((src, i) => ({ path: '/u/' + i, on: true, src })) },
  });
  for (const [i] of sources.entries()) {
    const row = page.probe.folderRow(page.probe.settings.folders[i], i);
    assert.ok(!row.includes('ftag') && !row.includes('<img'), row);
  }
});

test('a folder name that is not UTF-8 shows replacement characters and counts its files', async () => {
  // "字体" in GBK as the native side writes it: one U+EF80-U+EFFF character per byte.
  const dir = '/u/\uEFD7\uEFD6\uEFCC\uEFE5';
  const page = await folderPage({
    settings: { folders: [{ path: dir, on: true }], active: [dir + '/\uEFCB.ttf'] },
    faces: [face(dir + '/\uEFCB.ttf', 'X'), face(dir + '/y.ttf', 'Y')],
  });
  const row = page.probe.folderRow(page.probe.settings.folders[0], 0);
  assert.ok(row.includes('title="/u/\uFFFD\uFFFD\uFFFD\uFFFD">\uFFFD\uFFFD\uFFFD\uFFFD<'), row);
  assert.ok(!/[\uEF80-\uEFFF]/.test(row), row);
  assert.ok(row.includes('2 个字体，已临时启用 1 个'), row);
});

test('cloud cards tell an installed client from a missing one', async () => {
  const page = await folderPage();
  const installed = page.probe.cloudCard({ dir: '/d/"网盘"', installed: true, kind: 'baidu', name: '百度网盘' }, 0);
  assert.ok(installed.includes('下载到本机后选它：/d/&quot;网盘&quot;'), installed);
  assert.ok(installed.includes('>百</span>') && installed.includes('打开网盘') && installed.includes('选择…'));
  const missing = page.probe.cloudCard({ dir: '', installed: false, kind: 'quark', name: '夸克网盘' }, 1);
  assert.ok(missing.includes('没有检测到客户端，装好后下载字体文件夹再选'), missing);
  assert.ok(missing.includes('>夸</span>') && !missing.includes('打开网盘') && missing.includes('选择…'));
});

test('the rescan after the sheet waits for a scan that started before the change', async () => {
  const scans = [];
  let held = false;
  const page = await folderPage({
    settings: { folders: [{ path: '/u/a', on: true }] },
    hold: (dirs) => {
      scans.push(plain(dirs));
      if (held) return new Promise((resolve) => (page.release = resolve));
    },
  });
  const fams = page.events('fams');
  held = true;
  await page.call('rescan');
  page.probe.settings.folders.push({ path: '/u/b', on: true });
  held = false;
  const done = page.probe.rescanAll();
  await page.settle();
  assert.deepEqual(scans, [['/u/a'], ['/u/a']]);
  page.release();
  await done;
  await page.settle();
  assert.deepEqual(scans, [['/u/a'], ['/u/a'], ['/u/a', '/u/b']]);
  assert.equal(fams.length, 2);
  assert.deepEqual(plain(page.ctx.toasts.slice(-2)), ['正在扫描字体文件夹…', '扫描完成']);
});

// A name is set in a sentence between U+2068 and U+2069; one holding its own U+2069 and U+202E
// would close the isolate and reverse the rest of the sentence.
test('a name set in a sentence keeps none of its own direction controls', async () => {
  const page = await makeHost({ extra: 'globalThis.probe = { iso };' }).open();
  const cases = [
    ['AAA\u2069\u202E evil name', '\u2068AAA evil name\u2069'],
    ['\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069', '\u2068\u2069'],
    // Right-to-left text and the marks U+200E/U+200F stay: the isolate holds them.
    ['\u05e9\u05dc\u05d5\u05dd\u200f 1', '\u2068\u05e9\u05dc\u05d5\u05dd\u200f 1\u2069'],
    [null, '\u2068\u2069'],
  ];
  for (const [name, shown] of cases) assert.equal(page.ctx.probe.iso(name), shown, JSON.stringify(name));
});
