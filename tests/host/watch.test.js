'use strict';
// What the host layer follows on its own: the design program in use and library.json.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain, LIB, TOAST_PROBE } = require('./page');

const PS = { kind: 'ps', name: 'Photoshop', path: '/opt/ps', bundle: '', pid: 10 };
const PS_RENAMED = { ...PS, name: 'Adobe Photoshop 2025' };
const AI = { kind: 'ai', name: 'Illustrator', path: '/opt/ai', bundle: '', pid: 11 };

const TRIAL = `
function hostCall() { return Promise.resolve(true); }
globalThis.bars = 0;
function renderBar() { globalThis.bars++; }`;

// Every step: the target event's data, whether a try-out runs before it, and what the
// panel hears and the host asks after it.
const STEPS = [
  { data: PS, trial: false, heard: ['docChanged'], perm: 1 },
  { data: PS_RENAMED, trial: false, heard: [], perm: 0 },
  { data: PS, trial: true, heard: [], perm: 0 },
  { data: AI, trial: true, heard: ['trialEnded', 'docChanged'], perm: 1 },
  { data: AI, trial: false, heard: [], perm: 0 },
  { data: null, trial: true, heard: ['trialEnded', 'docChanged'], perm: 0 },
  { data: undefined, trial: false, heard: ['docChanged'], perm: 0 },
  { data: PS, trial: true, heard: ['trialEnded', 'docChanged'], perm: 1 },
];

test('target events by pid: try-outs end and the document changes only when the program does', async () => {
  const page = await makeHost({
    extra: TRIAL,
    natives: { perm: () => ({ state: 'ok', ax: false }) },
  }).open();
  const heard = [];
  for (const name of ['trialEnded', 'docChanged']) page.Host.on(name, () => heard.push(name));
  for (const [i, step] of STEPS.entries()) {
    if (step.trial) await page.call('trial', { on: true });
    heard.length = 0;
    const perms = page.callsOf('perm').length;
    const bars = page.ctx.bars;
    page.emit({ event: 'target', data: step.data });
    await page.settle();
    assert.deepEqual(heard, step.heard, `step ${i}`);
    assert.equal(page.callsOf('perm').length - perms, step.perm, `step ${i} permission checks`);
    assert.ok(page.ctx.bars > bars, `step ${i} redraws the title bar`);
    if (step.trial && !step.heard.length) await page.call('trial', { end: true });
  }
  assert.deepEqual(page.callsOf('perm')[0], { action: 'check' });
});

test('events without a payload or of another kind change nothing', async () => {
  const page = await makeHost({ extra: TRIAL }).open();
  const heard = page.events('docChanged');
  page.emit(undefined);
  page.emit({ event: 'other', data: PS });
  page.emit('target');
  await page.settle();
  assert.deepEqual(heard, []);
  assert.equal(page.ctx.bars, 0);
});

test('init asks for the program in use and its permission without waiting for them', async () => {
  let answer;
  const page = await makeHost({
    extra: TRIAL,
    natives: {
      target: () => new Promise((resolve) => (answer = resolve)),
      perm: () => ({ state: 'denied', ax: false }),
    },
    core: fakeCore(),
  }).open();
  const reply = await page.call('init');
  assert.equal(reply.ok, true);
  assert.deepEqual(page.callsOf('target'), [{}]);
  answer({ current: PS });
  await page.settle();
  assert.deepEqual(page.callsOf('perm'), [{ action: 'check' }]);
  assert.equal(page.ctx.bars, 2, 'drawn for the target and again for its permission');
});

function fakeCore() {
  return (win) => {
    win.LMCore = {
      scanner: {
        fontDirs: () => ['/usr/share/fonts'],
        scan: async () => ({ cache: { v: 4, files: {} }, scanned: new Map(), changed: false, total: 0, parsed: 0 }),
      },
      families: { buildFamilies: () => [] },
    };
  };
}

// A library that another program rewrites, and saves of the host's own. The file system
// either reports each change of the watched file (mode "reported", as a local one does:
// every write, the host's own too) or cannot (mode "polled", as a network one), and the
// panel sees the same either way.
const MODES = ['reported', 'polled'];
async function libraryPage(options = {}) {
  const page = makeHost({ core: fakeCore(), ...options });
  const watched = new Set();
  page.natives.watchFile = (a) => {
    if (options.mode !== 'reported') return false;
    watched.add(a.path);
    return true;
  };
  const put = page.files.put.bind(page.files);
  page.files.put = (file, text) => {
    put(file, text);
    if (watched.has(file)) page.emit({ event: 'fileChanged', data: { path: file } });
  };
  if (options.library !== undefined) page.files.put(LIB, options.library);
  await page.open();
  page.seen = page.events('library');
  return page;
}

for (const mode of MODES) {
  test(mode + ': init replies with the library read from disk', async () => {
    const page = await libraryPage({ mode, library: '\ufeff{"tags":["黑"]}' });
    const reply = await page.call('init');
    assert.deepEqual(reply.data, { host: '栖墨', version: '0.1.5', theme: 4, fams: [], library: { tags: ['黑'] } });
  });

  test(mode + ': a library.json that does not parse gives null and is kept as library.json.bad before it is written over', async () => {
    const page = await libraryPage({ mode, library: '{"tags": [' });
    assert.equal((await page.call('init')).data.library, null);
    assert.equal(page.files.files.has(LIB + '.bad'), false);
    assert.deepEqual(await page.call('saveLibrary', { v: 1 }), { ok: true, data: true });
    assert.equal(page.files.files.get(LIB + '.bad').text, '{"tags": [');
    assert.equal(page.files.files.get(LIB).text, '{"v":1}');
  });

  // readText gives nothing for a file that is not UTF-8 (written by another program in UTF-16 or
  // in the system's code page, say): it is read in the encoding that can be told, else with its
  // bad bytes as U+FFFD, the user is told, and its bytes are kept before the first save.
  test(mode + ': a library.json that is not UTF-8 is read in its encoding and kept before it is written over', async (t) => {
    const json = '{"tags":[{"id":"t1","name":"好用的黑体"}],"v":1}';
    // 好用的黑体 in GBK.
    const gbk = Buffer.concat([Buffer.from('{"tags":[{"id":"t1","name":"'), Buffer.from('bac3d3c3b5c4badacce5', 'hex'),
      Buffer.from('"}],"v":1}')]);
    const utf16be = Buffer.from(json, 'utf16le').swap16();
    const cases = [
      ['GB18030', gbk, JSON.parse(json), '已按 GB18030 读出'],
      ['UTF-16LE', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(json, 'utf16le')]), JSON.parse(json), '已按 UTF-16 读出'],
      ['UTF-16BE', Buffer.concat([Buffer.from([0xfe, 0xff]), utf16be]), JSON.parse(json), '已按 UTF-16 读出'],
      ['mixed', Buffer.concat([Buffer.from('{"tags":["'), Buffer.from([0xba, 0xda]), Buffer.from('黑"],"v":1}')]),
        { tags: ['\ufffd\ufffd黑'], v: 1 }, '读不懂的字节按 \uFFFD 读'],
      // One stray byte in UTF-8 text: the bytes would pass for GB18030 and every Chinese name
      // would come out garbled.
      ['UTF-8 with a stray byte', Buffer.concat([Buffer.from('{"tags":["Cr'), Buffer.from([0xe8]), Buffer.from('me 我的标题","正文字体"],"v":1}')]),
        { tags: ['Cr\ufffdme 我的标题', '正文字体'], v: 1 }, '读不懂的字节按 \uFFFD 读'],
    ];
    for (const [name, bytes, library, how] of cases) {
      await t.test(name, async () => {
        // The start reads client.json before `page` is set.
        let page = null;
        page = await libraryPage({
          mode,
          library: 'x'.repeat(bytes.length),
          extra: TOAST_PROBE,
          natives: { readText: (a) => (a.path === LIB ? null : page?.files.files.get(a.path)?.text ?? null), range: () => bytes },
        });
        assert.deepEqual((await page.call('init')).data.library, library);
        await page.advance(1500);
        assert.deepEqual(plain(page.ctx.toasts), ['library.json 不是 UTF-8 文本，' + how + '；改动前会把原文件原样另存一份']);
        page.files.put(LIB + '.bad', 'an earlier copy');
        assert.deepEqual(await page.call('saveLibrary', { v: 1 }), { ok: true, data: true });
        assert.equal(page.files.files.get(LIB + '.bad').text, 'an earlier copy');
        assert.equal(page.files.files.get(LIB + '.bad-2').text, 'x'.repeat(bytes.length), 'the file as it was');
        assert.equal(plain(page.ctx.toasts)[1], 'library.json 不是 UTF-8 文本，' + how + '；原文件已原样另存为 library.json.bad-2');
      });
    }
  });

  test(mode + ': another writer\'s library.json in UTF-16 reaches the panel and is kept before the next save', async () => {
    const bytes = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from('{"v":1,"tags":["外"]}', 'utf16le')]);
    let utf16 = false;
    // The start reads client.json before `page` is set.
    let page = null;
    page = await libraryPage({
      mode,
      library: '{"v":1}',
      natives: {
        readText: (a) => (utf16 && a.path === LIB ? null : page?.files.files.get(a.path)?.text ?? null),
        range: () => bytes,
      },
    });
    await page.call('init');
    utf16 = true;
    page.files.put(LIB, 'x'.repeat(bytes.length));
    await page.advance(2000);
    assert.deepEqual(page.seen, [{ v: 1, tags: ['外'] }]);
    utf16 = false;
    assert.deepEqual(await page.call('saveLibrary', { v: 1, tags: ['外'] }), { ok: true, data: true });
    assert.equal(page.files.files.get(LIB + '.bad').text, 'x'.repeat(bytes.length));
  });

  // A copy that cannot be made keeps the file as it is, and so does a write that fails after
  // the copy: every save says which of the two failed, the panel works on in memory, and a
  // later save that can make the copy writes.
  test(mode + ': a library.json whose copy or write fails is never written over', async (t) => {
    const cases = [
      ['copy', (a) => a.keep.split('/').pop() + '：No space left on device (os error 28)',
        'library.json 没能先原样另存一份（library.json.bad：No space left on device (os error 28)），没有覆盖它'],
      ['write', () => 'No space left on device (os error 28)',
        'library.json 没写进去（No space left on device (os error 28)），原文件没有改动'],
    ];
    for (const [name, failure, told] of cases) {
      await t.test(name, async () => {
        let failing = true;
        const page = await libraryPage({
          mode,
          library: '{"v":1,"tags":[',
          natives: {
            writeText: (a) => {
              if (a.keep && failing) throw failure(a);
              if (a.keep) page.files.put(a.keep, page.files.files.get(a.path).text);
              page.files.put(a.path, a.text);
              return true;
            },
          },
        });
        assert.equal((await page.call('init')).data.library, null);
        assert.deepEqual(await page.call('saveLibrary', { v: 1, tags: [] }), { ok: false, error: told });
        assert.equal(page.files.files.get(LIB).text, '{"v":1,"tags":[');
        failing = false;
        assert.deepEqual(await page.call('saveLibrary', { v: 1, tags: [] }), { ok: true, data: true });
        assert.equal(page.files.files.get(LIB).text, '{"v":1,"tags":[]}');
        assert.equal(page.files.files.get(LIB + '.bad').text, '{"v":1,"tags":[');
      });
    }
  });

  // A library.json that is there but cannot be read at all is not written over: every save
  // says why, until the file reads again.
  test(mode + ': a library.json that cannot be read is never written over', async () => {
    let readable = false;
    const page = await libraryPage({
      mode,
      library: '{"v":1,"tags":["mine"]}',
      natives: {
        readText: (a) => (readable && a.path === LIB ? page.files.files.get(LIB).text : null),
        range: () => {
          throw 'File too large (os error 27)';
        },
      },
    });
    assert.equal((await page.call('init')).data.library, null);
    assert.deepEqual(await page.call('saveLibrary', { v: 1, tags: [] }),
      { ok: false, error: 'library.json 读不出来（File too large (os error 27)），没有覆盖它' });
    assert.equal(page.files.files.get(LIB).text, '{"v":1,"tags":["mine"]}');
    readable = true;
    page.files.put(LIB, '{"v":1,"tags":["fixed"]}');
    await page.advance(2000);
    assert.deepEqual(page.seen, [{ v: 1, tags: ['fixed'] }]);
    assert.deepEqual(await page.call('saveLibrary', { v: 1, tags: ['new'] }), { ok: true, data: true });
    assert.equal(page.files.files.get(LIB).text, '{"v":1,"tags":["new"]}');
  });

  test(mode + ': outside changes to library.json reach the panel, the host\'s own saves do not', async () => {
    const page = await libraryPage({ mode, library: '{"v":1}' });
    await page.call('init');
    await page.advance(4000);
    assert.deepEqual(page.seen, []);
    assert.deepEqual(await page.call('saveLibrary', { v: 2 }), { ok: true, data: true });
    assert.equal(page.files.files.get(LIB).text, '{"v":2}');
    await page.advance(4000);
    assert.deepEqual(page.seen, []);
    page.files.put(LIB, '{"v":3}');
    await page.advance(2000);
    assert.deepEqual(page.seen, [{ v: 3 }]);
    await page.advance(4000);
    assert.deepEqual(page.seen, [{ v: 3 }], 'one change, one event');
    // A rewrite that does not parse moves the stamp on but sends nothing.
    page.files.put(LIB, '{broken');
    await page.advance(2000);
    page.files.put(LIB, '{"v":4}');
    await page.advance(2000);
    assert.deepEqual(page.seen, [{ v: 3 }, { v: 4 }]);
  });

  test(mode + ': a save still writing when the watch looks is not taken for an outside change', async () => {
    let finish;
    const page = await libraryPage({ mode, library: '{"v":1}' });
    const write = page.natives.writeText;
    page.natives.writeText = (a) => {
      write(a);
      return new Promise((resolve) => (finish = () => resolve(true)));
    };
    await page.call('init');
    const saving = page.Host.call('saveLibrary', { v: 2 });
    await page.advance(2000);
    finish();
    await page.settle();
    assert.equal(await saving, true);
    await page.advance(4000);
    assert.deepEqual(page.seen, []);
  });

  test(mode + ': a library that did not exist at init is watched from the first save on', async () => {
    const page = await libraryPage({ mode });
    assert.equal((await page.call('init')).data.library, null);
    const looked = page.callsOf('stat').length;
    page.files.put(LIB, '{"v":"outside"}');
    await page.advance(4000);
    assert.deepEqual(page.seen, []);
    assert.equal(page.callsOf('stat').length, looked, 'only the start looked');
    await page.call('saveLibrary', { v: 'mine' });
    page.files.put(LIB, '{"v":"outside again"}');
    await page.advance(2000);
    assert.deepEqual(page.seen, [{ v: 'outside again' }]);
  });

  test(mode + ': a failing stat is ignored until the next round', async () => {
    const page = await libraryPage({ mode, library: '{"v":1}' });
    await page.call('init');
    const stat = page.natives.stat;
    page.natives.stat = () => {
      throw 'Error: 忙';
    };
    page.files.put(LIB, '{"v":2}');
    await page.advance(2000);
    assert.deepEqual(page.seen, []);
    page.natives.stat = stat;
    await page.advance(2000);
    assert.deepEqual(plain(page.seen), [{ v: 2 }]);
  });
}

test('with reported changes nothing is looked at while nothing changes; without, every 2 s', async () => {
  for (const [mode, stats] of [['reported', 0], ['polled', 30]]) {
    const page = await libraryPage({ mode, library: '{"v":1}' });
    await page.call('init');
    const before = page.callsOf('stat').length;
    await page.advance(60000);
    page.emit({ event: 'fileChanged', data: { path: LIB + '.other' } });
    await page.advance(100);
    assert.equal(page.callsOf('stat').length - before, stats, mode);
    assert.deepEqual(page.callsOf('watchFile'), [{ path: LIB }], mode);
  }
});

test('an outside change reported while an own save is still looking at the file is not lost', async () => {
  const page = await libraryPage({ mode: 'reported', library: '{"v":1}' });
  await page.call('init');
  const stat = page.natives.stat;
  let release = null;
  page.natives.stat = (a) => {
    const seen = stat(a);
    return release ? seen : new Promise((resolve) => (release = () => resolve(seen)));
  };
  const saving = page.Host.call('saveLibrary', { v: 2 });
  await page.settle();
  page.files.put(LIB, '{"v":3}');
  await page.settle();
  release();
  await page.settle();
  assert.equal(await saving, true);
  assert.deepEqual(page.seen, [{ v: 3 }]);
});
