'use strict';
// The host layer's start: info, the data folder, client.json and the saved switches.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain, SETTINGS, TOAST_PROBE } = require('./page');

const START_CALLS = ['fontOn', 'onTop', 'dock', 'closeToBg', 'hotkey', 'theme'];

// Opens a page whose client.json holds `text` (none when undefined).
async function started(text, options = {}) {
  const page = makeHost({
    natives: Object.fromEntries(START_CALLS.map((m) => [m, () => true])),
    extra: 'globalThis.probe = { settings, saveSettings };',
    ...options,
  });
  if (text !== undefined) page.files.put(SETTINGS, text);
  await page.open();
  await page.call('theme');
  return page;
}

function startCalls(page) {
  return page.calls.filter((c) => START_CALLS.includes(c.m)).map((c) => [c.m, c.a]);
}

test('the data folder sits in the support folder and client.json is read from it', async () => {
  const page = await started(undefined);
  assert.deepEqual(page.calls.slice(0, 2), [
    { m: 'info', a: {} },
    { m: 'readText', a: { path: '/home/mo/.config/砚川/client.json' } },
  ]);
});

test('the saved settings start the native switches by their own truth rules', async (t) => {
  const cases = [
    { name: 'no file', text: undefined, calls: [] },
    { name: 'defaults written out', text: JSON.stringify({ dock: true, closeToBg: true, theme: 'auto' }), calls: [] },
    {
      name: 'everything set',
      text: JSON.stringify({
        active: ['/f/a.ttf', '/f/b.otf'],
        onTop: true,
        dock: false,
        closeToBg: false,
        hotkey: 'Control+Alt+KeyZ',
        theme: 'dark',
      }),
      calls: [
        ['fontOn', { paths: ['/f/a.ttf', '/f/b.otf'] }],
        ['onTop', { on: true }],
        ['dock', { on: false }],
        ['closeToBg', { on: false }],
        ['hotkey', { accel: 'Control+Alt+KeyZ' }],
        ['theme', { mode: 'dark' }],
      ],
    },
    // dock is off for every false-like value; closeToBg only for false itself.
    { name: 'nulls', text: '{"dock":null,"closeToBg":null}', calls: [['dock', { on: false }]] },
    { name: 'zeros', text: '{"dock":0,"closeToBg":0,"onTop":1}', calls: [['dock', { on: false }]] },
    { name: 'empty texts', text: '{"dock":"","hotkey":"","active":[]}', calls: [['dock', { on: false }]] },
    { name: 'byte-order mark', text: '\ufeff{"onTop":true}', calls: [['onTop', { on: true }]] },
    { name: 'broken file', text: '{"onTop":true', calls: [] },
    { name: 'not an object', text: '[{"onTop":true}]', calls: [] },
    { name: 'empty file', text: '', calls: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await started(c.text);
      assert.deepEqual(startCalls(page), c.calls);
    });
  }
});

test('settings merge over the defaults and unknown keys are written back after the known ones', async () => {
  const text = JSON.stringify({ zeta: { keep: [1] }, theme: 'light', dock: null, __proto__x: 1, onTop: true });
  const page = await started(text);
  await page.ctx.probe.saveSettings();
  const written = page.files.files.get(SETTINGS).text;
  assert.equal(
    written,
    JSON.stringify(
      {
        folders: [],
        active: [],
        onTop: true,
        theme: 'light',
        dock: null,
        hotkey: '',
        closeToBg: true,
        zeta: { keep: [1] },
        __proto__x: 1,
      },
      null,
      1,
    ),
  );
});

test('a "__proto__" key in client.json stays an ordinary setting', async () => {
  const page = await started('{"__proto__":{"polluted":true},"dock":false}');
  assert.equal(page.ctx.probe.settings.polluted, undefined);
  await page.ctx.probe.saveSettings();
  const written = JSON.parse(page.files.files.get(SETTINGS).text);
  assert.deepEqual(Object.keys(written).slice(-1), ['__proto__']);
  assert.equal(written.dock, false);
});

test('requests wait for the settings but not for the start calls', async () => {
  const page = makeHost({ natives: { dock: () => new Promise(() => {}) } });
  page.files.put(SETTINGS, '{"dock":false}');
  await page.open();
  assert.deepEqual(await page.call('theme'), { ok: true, data: 4 });
  assert.deepEqual(page.callsOf('dock'), [{ on: false }]);
});

test('the saved active files are activated again in parts, one after another, past a failing part', async () => {
  const active = Array.from({ length: 250 }, (_, i) => `/f/${i}.ttf`);
  let running = 0;
  const page = makeHost({
    natives: {
      fontOn: async (a) => {
        assert.equal(running++, 0, 'one part at a time');
        await new Promise((r) => setImmediate(r));
        running--;
        if (a.paths[0] === '/f/100.ttf') throw '超时';
        return a.paths.map((path) => ({ path, ok: true, error: null }));
      },
    },
  });
  page.files.put(SETTINGS, JSON.stringify({ active }));
  await page.open();
  await page.call('theme');
  for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r));
  assert.deepEqual(page.callsOf('fontOn'), [
    { paths: active.slice(0, 100) },
    { paths: active.slice(100, 200) },
    { paths: active.slice(200) },
  ]);
});

test('a failed info fails every request with its text', async () => {
  const page = await makeHost({
    natives: {
      info: () => {
        throw 'Error: 没有环境';
      },
    },
  }).open();
  assert.deepEqual(await page.call('theme'), { ok: false, error: '没有环境' });
  assert.deepEqual(await page.call('nope'), { ok: false, error: '没有环境' });
});

test('a stored hotkey that the system refuses is reported 1.5 seconds later', async () => {
  const page = await started('{"hotkey":"Control+KeyK"}', {
    natives: {
      hotkey: () => {
        throw '这个快捷键已被别的软件或系统占用，换一个试试';
      },
    },
    extra: TOAST_PROBE,
  });
  assert.deepEqual(plain(page.ctx.toasts), []);
  await page.advance(1400);
  assert.deepEqual(plain(page.ctx.toasts), []);
  await page.advance(200);
  const [toast] = page.ctx.toasts;
  assert.match(toast, /^快捷键 .+ 没注册上：这个快捷键已被别的软件或系统占用，换一个试试$/);
  assert.ok(toast.includes('K'));
});

test('the theme reply follows the stored appearance, else the system', async (t) => {
  const cases = [
    ['{"theme":"dark"}', false, 2],
    ['{"theme":"light"}', true, 4],
    ['{"theme":"auto"}', true, 2],
    ['{"theme":"sepia"}', false, 4],
  ];
  for (const [text, prefersDark, no] of cases) {
    await t.test(text + (prefersDark ? ' dark system' : ''), async () => {
      const page = await started(text, { prefersDark });
      assert.deepEqual(await page.call('theme'), { ok: true, data: no });
    });
  }
});

test('a client.json that is not a settings object is kept beside itself before it is first written over', async (t) => {
  for (const text of ['{"folders":[{"path":"/f","on":true}', '[1]', '"x"', ' ']) {
    await t.test(JSON.stringify(text), async () => {
      const page = await started(text, { extra: 'globalThis.probe = { settings, saveSettings }; ' + TOAST_PROBE });
      assert.deepEqual(plain(page.ctx.probe.settings).folders, []);
      assert.ok(page.logs.some((l) => l.kind === 'warn' && l.text === 'client.json 读不出来'));
      await page.advance(1500);
      assert.deepEqual(plain(page.ctx.toasts), ['client.json 读不出来；改动前会把原文件原样另存一份']);
      assert.equal(page.files.files.has(SETTINGS + '.bad'), false, 'nothing is kept before a write');
      await page.done(page.ctx.probe.saveSettings());
      assert.equal(page.files.files.get(SETTINGS + '.bad').text, text);
      assert.equal(plain(page.ctx.toasts)[1], 'client.json 读不出来；原文件已原样另存为 client.json.bad');
      // Once written, the file is the system's own: the next write keeps nothing.
      await page.done(page.ctx.probe.saveSettings());
      assert.deepEqual([...page.files.files.keys()].filter((f) => f.includes('.bad')), [SETTINGS + '.bad']);
    });
  }
  for (const text of ['', '{}', 'null']) {
    await t.test(`${JSON.stringify(text)} is nothing to keep`, async () => {
      const page = await started(text);
      await page.done(page.ctx.probe.saveSettings());
      assert.equal(page.files.files.has(SETTINGS + '.bad'), false);
    });
  }
});

// A client.json that is there but cannot be read at all (no read permission, too large) holds
// the user's settings all the same: the defaults the page runs on are never written over it.
test('a client.json that cannot be read is never written over, and the user is told once', async (t) => {
  for (const error of ['Permission denied (os error 13)', 'File too large (os error 27)']) {
    await t.test(error, async () => {
      const text = '{"folders":[{"path":"/f","on":true}],"theme":"dark"}';
      const page = await started(text, {
        extra: 'globalThis.probe = { settings, saveSettings }; ' + TOAST_PROBE,
        natives: {
          ...Object.fromEntries(START_CALLS.map((m) => [m, () => true])),
          readText: () => null,
          range: () => {
            throw error;
          },
        },
      });
      assert.deepEqual(plain(page.ctx.probe.settings).folders, []);
      await page.advance(1500);
      const told = `client.json 读不出来（${error}）；设置的改动这次不会存下来，以免覆盖它`;
      assert.deepEqual(plain(page.ctx.toasts), [told]);
      page.ctx.probe.settings.onTop = true;
      await assert.rejects(page.done(page.ctx.probe.saveSettings()), {
        message: `client.json 读不出来（${error}），没有覆盖它`,
      });
      await page.advance(3000);
      assert.deepEqual(plain(page.ctx.toasts), [told], 'told once');
      assert.equal(page.files.files.get(SETTINGS).text, text);
      assert.deepEqual([...page.files.files.keys()].filter((f) => f.startsWith(SETTINGS + '.')), []);
    });
  }
});
