'use strict';
// The page-host channel: finding the host, ids, copies, deferred replies, events, errors.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeHost, plain } = require('./page');

test('without the shell object or with a script that fails to load there is no host', async (t) => {
  const cases = [
    { name: 'no shell', options: { noShell: true } },
    { name: 'core missing', options: { core: null } },
    { name: 'host missing', options: { hostSource: null } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await makeHost(c.options).open();
      assert.equal(page.kind, 'none');
      assert.deepEqual(await page.call('theme'), { ok: false, error: '没有连上宿主软件' });
    });
  }
});

test('requests get the ids w1, w2, … in the order asked; a reply to no waiting id is dropped', async () => {
  const page = await makeHost().open();
  assert.equal(page.kind, 'native');
  const first = page.call('theme');
  const second = page.call('nope');
  assert.deepEqual(await first, { ok: true, data: 4 });
  assert.deepEqual(await second, { ok: false, error: '不支持的操作：nope' });
  assert.deepEqual(
    page.posted.filter((m) => m.kind === 'request').map((m) => [m.id, m.method]),
    [
      ['w1', 'theme'],
      ['w2', 'nope'],
    ],
  );
  // w1 was answered already: a second reply for it, and one for an id never asked, change nothing.
  page.receiver({ id: 'w1', ok: false, error: 'late' });
  page.receiver({ id: 'w9', ok: true, data: 1 });
  const third = page.Host.call('theme');
  await page.settle();
  assert.equal(await third, 4);
  assert.equal(page.posted.filter((m) => m.kind === 'request').pop().id, 'w3');
});

test('replies and events reach the receiver only after the producing call returned', async () => {
  const page = await makeHost().open();
  const got = [];
  page.ctx.NativeHost.listen((msg) => got.push(plain(msg)));
  page.ctx.NativeHost.postMessage({ kind: 'request', id: 'x1', method: 'theme', payload: {} });
  page.emit({ event: 'target', data: { kind: 'ps', name: 'Photoshop', pid: 7 } });
  assert.deepEqual(got, [], 'nothing within the call');
  await Promise.resolve();
  await Promise.resolve();
  assert.deepEqual(got, [], 'nothing before the timer');
  await page.settle();
  assert.deepEqual(got, [
    { kind: 'event', name: 'docChanged', data: {} },
    { id: 'x1', ok: true, data: 4 },
  ]);
});

test('events sent before a receiver listens are lost', async () => {
  const page = makeHost();
  const kinds = [];
  // Before the channel connects there is no receiver at all.
  await page.open();
  page.ctx.NativeHost.listen(null);
  page.emit({ event: 'target', data: { pid: 1 } });
  page.ctx.NativeHost.listen((m) => kinds.push(m.name));
  await page.settle();
  assert.deepEqual(kinds, []);
  page.emit({ event: 'target', data: { pid: 2 } });
  await page.settle();
  assert.deepEqual(kinds, ['docChanged']);
});

test('requests carry a JSON copy of the payload taken at call time', async () => {
  const page = await makeHost({ natives: { copy: () => true } }).open();
  const payload = { text: 'a', nested: { list: [1, 2] }, skip: undefined, fn() {} };
  const pending = page.Host.call('copy', payload);
  payload.text = 'changed later';
  payload.nested.list.push(3);
  await page.settle();
  await pending;
  await page.call('theme');
  const [copyReq, themeReq] = page.posted.filter((m) => m.kind === 'request');
  assert.notEqual(copyReq.payload, payload);
  assert.deepEqual(plain(copyReq.payload), { text: 'a', nested: { list: [1, 2] } });
  assert.deepEqual(Object.keys(copyReq.payload), ['text', 'nested']);
  assert.deepEqual(plain(themeReq.payload), {});
  assert.deepEqual(page.callsOf('copy'), [{ text: 'a' }]);
});

test('a payload that JSON cannot carry fails the call', async () => {
  const page = await makeHost().open();
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(page.Host.call('copy', cyclic), { name: 'TypeError' });
  assert.equal(page.posted.length, 0);
});

test('failure texts lose one leading error prefix', async (t) => {
  const cases = [
    ['Error: 磁盘满了', '磁盘满了'],
    ['错误：文件不存在', '文件不存在'],
    ['Error：全角冒号', '全角冒号'],
    ['错误:  半角冒号与空格', '半角冒号与空格'],
    ['Error: Error: 两层', 'Error: 两层'],
    ['ErrorCode 5', 'ErrorCode 5'],
    ['No such file or directory (os error 2)', 'No such file or directory (os error 2)'],
    ['  Error: 前面有空格', '  Error: 前面有空格'],
    ['Error: ', '操作失败'],
    ['', '操作失败'],
  ];
  for (const [raw, shown] of cases) {
    await t.test(JSON.stringify(raw), async () => {
      const page = await makeHost({
        natives: {
          copy: () => {
            throw raw;
          },
        },
      }).open();
      assert.deepEqual(await page.call('copy', { text: 'x' }), { ok: false, error: shown });
    });
  }
});

test('an unknown method fails with its name, also names of the object prototype', async () => {
  const page = await makeHost().open();
  for (const m of ['nope', 'toString', 'constructor', '__proto__', 'Init']) {
    assert.deepEqual(await page.call(m), { ok: false, error: '不支持的操作：' + m });
  }
});

test('events reach every handler in order; a throwing handler is reported and the rest run', async () => {
  const page = await makeHost().open();
  const seen = [];
  page.Host.on('docChanged', () => seen.push('first'));
  page.Host.on('docChanged', () => {
    throw new Error('坏了');
  });
  page.Host.on('docChanged', (data) => seen.push(plain(data)));
  page.emit({ event: 'target', data: { pid: 3 } });
  await page.settle();
  assert.deepEqual(seen, ['first', {}]);
  assert.ok(page.logs.some((l) => l.kind === 'error' && l.text.includes('坏了')));
});

test('the receiver parses text messages and drops what it cannot use', async () => {
  const page = await makeHost().open();
  const seen = [];
  page.Host.on('hello', (d) => seen.push(plain(d)));
  for (const msg of ['{"kind":"event","name":"hello","data":{"a":1}}', 'not json', '5', 5, null, []]) {
    page.receiver(msg);
  }
  page.receiver({ kind: 'event', name: 'nobody listens', data: 1 });
  assert.deepEqual(seen, [{ a: 1 }]);
  const tick = () => new Promise((resolve) => setImmediate(resolve));
  // The host's own answers wait for the page's timers, so these replies come first.
  const pending = page.Host.call('x');
  await tick();
  page.receiver('{"id":"w1","ok":true,"data":"from text"}');
  assert.equal(await pending, 'from text');
  await page.settle();
  const failing = page.Host.call('y');
  await tick();
  page.receiver({ id: 'w2', ok: false, error: '' });
  await assert.rejects(failing, { message: '操作失败' });
  await page.settle();
});

test('log lines and uncaught page errors reach the host console', async () => {
  const page = await makeHost().open();
  page.Host.log('你好');
  page.Host.log({ toString: () => '对象' });
  page.windowEvent('error', { message: 'x is not defined', filename: 'app.js', lineno: 12 });
  page.windowEvent('error', { message: 'boom' });
  await page.settle();
  assert.deepEqual(
    page.logs.filter((l) => l.text.startsWith('网页：')).map((l) => [l.kind, l.text]),
    [
      ['log', '网页：你好'],
      ['log', '网页：对象'],
      ['log', '网页：网页错误：x is not defined @app.js:12'],
      ['log', '网页：网页错误：boom @:0'],
    ],
  );
});
