// The update prompt without a browser: version comparison, when the service is asked, and what
// the update bar shows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadOnline } from './online-context.mjs';

const MIN = 60000;
const HOUR = 60 * MIN;

test('a version is newer by its first three numbers', () => {
  const m = loadOnline();
  const cases = [
    ['0.1.10', '0.1.5', true],
    ['0.1.5', '0.1.10', false],
    ['0.1.5-beta', '0.1.5', false],
    ['0.1.5', '0.1.5-beta', false],
    ['0.1.6-beta', '0.1.5', true],
    ['1.0', '1.0.0', false],
    ['1.0.0', '1.0', false],
    ['1.0.1', '1.0', true],
    ['2', '1.9.9', true],
    ['1.2.3.9', '1.2.3', false],
    ['0.2.0', '0.10.0', false],
    ['1.0.9', '2.0.0', false],
    ['1.2-4', '1.2.3', true],
    ['1.2.3', '1.2-3', false],
    ['1.2.3rc1', '1.2.2', true],
    ['v1.0.0', '0.0.1', false],
    ['', '0.0.0', false],
    [null, '0.0.1', false],
  ];
  for (const [a, b, want] of cases) {
    assert.equal(m.run(`newer(${JSON.stringify(a)}, ${JSON.stringify(b)})`), want, `${a} newer than ${b}`);
  }
});

// A model that went through its start with the given page version.
function started(pageVersion, answers) {
  const m = loadOnline(answers);
  m.set('version', pageVersion);
  return m;
}

test('automatic checks ask at most once in six hours, manual checks count and always ask', async () => {
  const m = started('0.1.5', { online: { update: null } });
  const asked = () => m.of('online').length;
  await m.run('checkUpdate(false)');
  assert.equal(asked(), 1, 'the check at the end of the start');
  m.advance(10 * MIN);
  await m.run('checkUpdate(true)');
  assert.equal(asked(), 2, 'a manual check 10 minutes later asks again');
  m.advance(20 * MIN);
  assert.equal(asked(), 2, 'the tick 20 minutes after the manual check does not');
  m.advance(5 * HOUR + 30 * MIN);
  assert.equal(asked(), 2, 'nor the tick at 5 h 50 after it');
  m.advance(30 * MIN);
  await m.settle();
  assert.equal(asked(), 3, 'the first tick six hours after the manual check asks');
  m.advance(HOUR);
  assert.equal(asked(), 3);
  assert.deepEqual(m.of('online').map((c) => c.payload.action), ['update', 'update', 'update']);
});

test('a page version that does not begin with three numbers never checks by itself', async () => {
  for (const v of ['', '0.1', 'dev-0.1.5', 'v0.1.5']) {
    const m = started(v, { online: { update: { version: '9.9.9', url: 'u', notes: '' } } });
    await m.run('checkUpdate(false)');
    m.advance(13 * HOUR);
    assert.equal(m.of('online').length, 0, v);
    await m.run('checkUpdate(true)');
    assert.equal(m.of('online').length, 1, v);
  }
});

test('the update bar shows exactly while a newer version is offered', async () => {
  const offer = (version) => ({ update: { version, notes: '', url: 'https://dl.example/x' } });
  const steps = [
    [offer('0.1.10'), false, '栖墨有新版本 0.1.10'],
    [offer('0.1.5-beta'), true, ''],
    [offer('0.2.0'), false, '栖墨有新版本 0.2.0'],
    [{ update: null }, true, ''],
    [offer('1.0'), false, '栖墨有新版本 1.0'],
    [{ offline: true, update: null }, true, ''],
  ];
  let reply;
  const m = started('0.1.5', { online: () => reply });
  for (const [r, hidden, text] of steps) {
    reply = r;
    await m.run('checkUpdate(true)');
    assert.equal(m.els.upbar.hidden, hidden, JSON.stringify(r));
    assert.equal(m.els.upText.textContent, text, JSON.stringify(r));
  }
});

test('a check answers whether the service was unreachable; a failed call only a manual check reports', async () => {
  const cases = [
    [{ offline: true, update: null }, true, true],
    [{ update: null }, false, false],
    [{ update: { version: '0.2.0', url: 'u' } }, false, false],
    [new Error('没有连上宿主软件'), '没有连上宿主软件', false],
  ];
  for (const [reply, manual, auto] of cases) {
    const m = started('0.1.5', { online: reply });
    assert.equal(await m.run('checkUpdate(true)'), manual, JSON.stringify(reply));
    m.advance(7 * HOUR);
    assert.equal(await m.run('checkUpdate(false)'), auto, JSON.stringify(reply));
    assert.equal(m.of('online').length, 2, 'no tick runs before the first automatic check');
    assert.deepEqual(m.toasts, []);
  }
});

test('a failed check keeps the update already offered', async () => {
  let reply = { update: { version: '0.2.0', url: 'u' } };
  const m = started('0.1.5', { online: () => reply });
  await m.run('checkUpdate(false)');
  reply = new Error('curl failed');
  m.advance(6 * HOUR);
  await m.settle();
  assert.equal(m.of('online').length, 2);
  assert.equal(m.els.upbar.hidden, false);
  assert.equal(m.els.upText.textContent, '栖墨有新版本 0.2.0');
});
