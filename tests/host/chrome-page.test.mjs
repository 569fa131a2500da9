// The window chrome of host.js in headless Chromium: the real panel page and the real host
// layer over a fake shell object whose `native` answers from a table in the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { initReply, launch, openPanel } from '../web/page-harness.mjs';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');
const HOST = fs.readFileSync(path.join(root, 'host.js'), 'utf8');
const SETTINGS = '/home/t/.config/砚川/client.json';

// The shell's global object: every native call is recorded in __native, every window
// operation in __ops; answers come from __answers[m] (a value, or a function of the
// argument that may throw a text, which rejects the call with that text).
function fakeShell() {
  window.__native = [];
  window.__ops = [];
  window.__files = {};
  window.__answers = {
    info: { home: '/home/t', support: '/home/t/.config', local: '/home/t/.local/share', tmp: '/tmp/',
      platform: 'linux', version: '0.1.5', windir: '' },
    readText: (a) => (a.path in window.__files ? window.__files[a.path] : null),
    writeText: (a) => {
      window.__files[a.path] = a.text;
      return true;
    },
    stat: () => null,
    target: { current: null },
  };
  const listeners = [];
  const op = (name) => () => {
    window.__ops.push(name);
    return Promise.resolve();
  };
  window.__LUMO__ = {
    invoke(cmd, args) {
      const a = JSON.parse(JSON.stringify(args.a));
      window.__native.push({ m: args.m, a });
      return new Promise((resolve, reject) => setTimeout(() => {
        const ans = window.__answers[args.m];
        try {
          resolve(typeof ans === 'function' ? ans(a) : ans === undefined ? true : ans);
        } catch (e) {
          reject(e);
        }
      }, 0));
    },
    listen(name, fn) {
      if (name === 'lumo-native') listeners.push(fn);
      return Promise.resolve(() => {});
    },
    startDragging: op('startDragging'),
    toggleMaximize: op('toggleMaximize'),
    minimize: op('minimize'),
    close: op('close'),
  };
  window.__emitNative = (payload) => listeners.forEach((fn) => fn(payload));
}

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

// Opens the panel, gives the fake shell `settings` as client.json and the extra answers
// (function texts), then loads the host layer and waits for its start.
// Lets the page run twenty turns of its event loop: the fake native answers from a
// timer, so a chain of calls settles in turns, however slow the machine is.
function settle(page) {
  return page.evaluate(async () => {
    for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function openChrome({ settings, answers = {} } = {}) {
  // A library that saw a family before: no tour over the page.
  const init = initReply([], { first: { seen: 1 } });
  const { page, context, errors } = await openPanel(browser, { init, setup: fakeShell });
  page.setDefaultTimeout(5000);
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.evaluate(({ file, text, answers }) => {
    if (text !== undefined) window.__files[file] = text;
    for (const [m, src] of Object.entries(answers)) window.__answers[m] = (0, eval)('(' + src + ')');
    window.__events = [];
  }, { file: SETTINGS, text: settings === undefined ? undefined : JSON.stringify(settings), answers });
  await page.addScriptTag({ content: HOST });
  if (errors.length) throw errors[0];
  await page.evaluate(() => NativeHost.listen((msg) => msg.kind === 'event' && window.__events.push(msg)));
  // The start has read client.json once the bar shows the stored settings.
  await page.waitForFunction(() => window.__native.some((c) => c.m === 'readText'));
  await settle(page);
  return { page, context, errors };
}

const callsOf = (page, m) => page.evaluate((m) => window.__native.filter((c) => c.m === m).map((c) => c.a), m);
const saved = async (page) => JSON.parse(await page.evaluate((f) => window.__files[f], SETTINGS));
const text = (page, sel) => page.locator(sel).textContent();

async function openHotkeySheet(page) {
  await page.click('#moreBtn');
  await page.click('#cWinMi');
  assert.ok(await page.locator('#cWinSet').evaluate((el) => el.classList.contains('show')));
}

// Why a press is refused, in the words of what was pressed.
const RULE = '要先按住 Ctrl 或 Alt 不放，再按一个字母或数字（F1～F12 可以单独用）';
const ONE_KEY = '只按一个键不行：' + RULE;
const SHIFT = '只加 Shift 不行：' + RULE;
const OTHER_KEY = '这个键不能做快捷键：' + RULE;

test('the ⋯ menu starts with the chrome entries and shows the stored switches', async () => {
  const { page, context, errors } = await openChrome({ settings: { dock: false, hotkey: 'Control+Alt+KeyZ' } });
  const labels = await page.$$eval('#more > *', (els) => els.slice(0, 5).map((e) => e.tagName === 'HR' ? '—' :
    e.querySelector('span').textContent + '|' + (e.querySelector('.k') || {}).textContent));
  assert.deepEqual(labels, ['字体添加…|', '贴边自动隐藏|已关', '快捷键与后台运行…|Ctrl + Alt + Z', '—', '管理标签…|undefined']);
  await page.click('#moreBtn');
  await page.click('#cDockMi');
  assert.equal(await page.locator('#more').evaluate((m) => m.classList.contains('show')), false);
  assert.equal(await text(page, '#cDockMi .k'), '已开');
  assert.deepEqual((await callsOf(page, 'dock')).at(-1), { on: true });
  assert.equal((await saved(page)).dock, true);
  assert.equal(await text(page, '#cToast'), '已开启贴边隐藏：把窗口拖到屏幕边缘就行');
  assert.deepEqual(errors, []);
  await context.close();
});

test('key recording turns a press into an accelerator or refuses it', async (t) => {
  const cases = [
    { keys: 'Control+Shift+KeyK', accel: 'Control+Shift+KeyK', shown: 'Ctrl + Shift + K' },
    { keys: 'F5', accel: 'F5', shown: 'F5' },
    { keys: 'Alt+Digit1', accel: 'Alt+Digit1', shown: 'Alt + 1' },
    { keys: 'Control+Alt+Space', accel: 'Control+Alt+Space', shown: 'Ctrl + Alt + Space' },
    // Ctrl+F is the panel's own search key: while recording the panel must not see it.
    { keys: 'Control+KeyF', accel: 'Control+KeyF', shown: 'Ctrl + F' },
    { keys: 'Shift+KeyK', refused: SHIFT },
    { keys: 'KeyK', refused: ONE_KEY },
    { keys: 'Shift+Digit2', refused: SHIFT },
    { keys: 'Control+Tab', refused: OTHER_KEY },
    { keys: 'Control+Enter', refused: OTHER_KEY },
    { keys: 'Semicolon', refused: OTHER_KEY },
  ];
  const { page, context, errors } = await openChrome({ settings: { hotkey: 'Control+Alt+KeyZ' } });
  await openHotkeySheet(page);
  for (const c of cases) {
    await t.test(c.keys, async () => {
      const before = (await callsOf(page, 'hotkey')).length;
      await page.click('#hkBtn');
      assert.equal(await text(page, '#hkBtn'), '请按组合键…');
      assert.equal(await page.locator('#hkClr').isHidden(), true);
      await page.keyboard.press(c.keys);
      await settle(page);
      const calls = (await callsOf(page, 'hotkey')).slice(before).map((a) => a.accel);
      if (c.refused) {
        assert.equal(await text(page, '#hkMsg'), c.refused);
        assert.ok(await page.locator('#hkMsg').evaluate((el) => el.classList.contains('bad')));
        assert.equal(await text(page, '#hkBtn'), '请按组合键…');
        assert.deepEqual(calls, ['']);
        // Esc ends the recording: the previous hotkey is registered again, the sheet stays.
        const stored = (await saved(page).catch(() => ({}))).hotkey;
        await page.keyboard.press('Escape');
        await settle(page);
        const last = (await callsOf(page, 'hotkey')).at(-1).accel;
        assert.equal(last, stored === undefined ? 'Control+Alt+KeyZ' : stored);
        assert.ok(await page.locator('#cWinSet').evaluate((el) => el.classList.contains('show')));
        assert.notEqual(await text(page, '#hkBtn'), '请按组合键…');
      } else {
        assert.deepEqual(calls, ['', c.accel]);
        assert.equal(await text(page, '#hkBtn'), c.shown);
        assert.equal(await text(page, '#hkMsg'), '已设置：' + c.shown);
        assert.equal(await text(page, '#cWinMi .k'), c.shown);
        assert.equal((await saved(page)).hotkey, c.accel);
        assert.notEqual(await page.evaluate(() => document.activeElement.id), 'q');
      }
    });
  }
  // Not recording, Esc closes the sheet.
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#cWinSet').evaluate((el) => el.classList.contains('show')), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a refused hotkey keeps the previous one and 清除 empties it', async () => {
  const busy = '这个快捷键已被别的软件或系统占用，换一个试试';
  const { page, context } = await openChrome({
    settings: { hotkey: 'Control+Alt+KeyZ' },
    answers: { hotkey: `(a) => { if (a.accel === 'Control+KeyQ') throw ${JSON.stringify(busy)}; return true; }` },
  });
  await openHotkeySheet(page);
  await page.click('#hkBtn');
  await page.keyboard.press('Control+KeyQ');
  await settle(page);
  assert.deepEqual((await callsOf(page, 'hotkey')).slice(-3).map((a) => a.accel), ['', 'Control+KeyQ', 'Control+Alt+KeyZ']);
  assert.equal(await text(page, '#hkMsg'), busy);
  assert.ok(await page.locator('#hkMsg').evaluate((el) => el.classList.contains('bad')));
  assert.equal(await text(page, '#hkBtn'), 'Ctrl + Alt + Z');
  assert.equal(await page.evaluate((f) => window.__files[f], SETTINGS), JSON.stringify({ hotkey: 'Control+Alt+KeyZ' }));

  await page.click('#hkClr');
  await settle(page);
  assert.deepEqual((await callsOf(page, 'hotkey')).at(-1), { accel: '' });
  assert.equal(await text(page, '#hkMsg'), '已清除快捷键');
  assert.equal(await text(page, '#hkBtn'), '点击录入');
  assert.equal(await text(page, '#cWinMi .k'), '');
  assert.equal((await saved(page)).hotkey, '');
  await context.close();
});

// The stored hotkey comes from a file: a part named like a member every object inherits is
// shown as written, never as that member.
test('a stored hotkey naming inherited members shows its own words', async () => {
  for (const [hotkey, shown] of [
    ['__proto__+toString+KeyZ', '__proto__ + toString + Z'],
    ['constructor+KeyA', 'constructor + A'],
    ['hasOwnProperty+Control+KeyB', 'hasOwnProperty + Ctrl + B'],
  ]) {
    const { page, context, errors } = await openChrome({ settings: { hotkey } });
    assert.equal(await text(page, '#cWinMi .k'), shown, hotkey);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('the close-to-background box and 退出栖墨 reach the native side', async () => {
  const { page, context } = await openChrome({ settings: { closeToBg: false } });
  await openHotkeySheet(page);
  assert.equal(await page.locator('#bgChk').isChecked(), false);
  assert.equal(await text(page, '#cWinSet .bgrow'), '在系统托盘里继续运行');
  await page.click('#bgChk');
  assert.deepEqual((await callsOf(page, 'closeToBg')).at(-1), { on: true });
  assert.equal((await saved(page)).closeToBg, true);
  assert.equal(await text(page, '#cToast'), '关闭窗口后会在系统托盘里继续运行');
  await page.click('#cQuit');
  assert.deepEqual(await callsOf(page, 'quit'), [{}]);
  await page.click('#cWinDone');
  assert.equal(await page.locator('#cWinSet').evaluate((el) => el.classList.contains('show')), false);
  await context.close();
});

test('the sheet says where closing sends the window: the tray, or the taskbar without one', async () => {
  const { page, context } = await openChrome();
  const note = async () => (await page.locator('#cWinSet .bgnote:not([hidden])').allTextContents()).join('|');
  const trayNote = /^点关闭按钮后栖墨缩到[^|]*托盘里，单击托盘图标或按快捷键叫出来；要彻底退出，右键托盘图标选「退出栖墨」。/;
  for (const [tray, expected] of [[true, trayNote], [false, /^这个桌面上没有托盘：点关闭按钮后栖墨最小化到任务栏，单击任务栏上的栖墨或按快捷键叫出来；要彻底退出，点下面的「退出栖墨」。关掉这一项，关闭窗口就直接退出。$/], [true, trayNote]]) {
    await page.evaluate((shown) => { window.__answers.info = { ...window.__answers.info, tray: shown }; }, tray);
    await openHotkeySheet(page);
    await settle(page);
    assert.match(await note(), expected, `tray ${tray}`);
    await page.click('#cWinDone');
  }
  await context.close();
});

test('the theme button cycles the appearance, an unknown value going to 跟随系统', async (t) => {
  const cases = [
    { stored: 'auto', steps: ['light', 'dark', 'auto'] },
    { stored: 'sepia', steps: ['auto', 'light'] },
    // A value from the file that names a built-in property, or cannot be turned into text.
    { stored: 'toString', steps: ['auto'] },
    { stored: { toString: null }, steps: ['auto'] },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.stored), async () => {
      const { page, context, errors } = await openChrome({ settings: { theme: c.stored } });
      assert.equal(await page.getAttribute('#cTheme', 'title'), '外观：跟随系统（点一下切换）');
      for (const mode of c.steps) {
        await page.evaluate(() => (window.__events = []));
        await page.click('#cTheme');
        await settle(page);
        const label = { auto: '跟随系统', light: '日间', dark: '夜间' }[mode];
        assert.deepEqual((await callsOf(page, 'theme')).at(-1), { mode });
        assert.equal((await saved(page)).theme, mode);
        assert.equal(await text(page, '#cToast'), '外观：' + label);
        assert.equal(await page.getAttribute('#cTheme', 'title'), '外观：' + label + '（点一下切换）');
        // Headless Chromium prefers light: automatic is scheme 4; once at once, once after the answer.
        const no = mode === 'dark' ? 2 : 4;
        assert.deepEqual(await page.evaluate(() => window.__events.map((e) => [e.name, e.data])), [['theme', no], ['theme', no]]);
      }
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

test('a change of the system colour scheme reaches the panel as the scheme number', async () => {
  const { page, context } = await openChrome({ settings: { theme: 'auto' } });
  const seen = async (scheme) => {
    await page.evaluate(() => (window.__events = []));
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction(() => window.__events.length > 0);
    return page.evaluate(() => window.__events.map((e) => [e.name, e.data]));
  };
  assert.deepEqual(await seen('dark'), [['theme', 2]]);
  assert.deepEqual(await seen('light'), [['theme', 4]]);
  // A fixed appearance keeps its scheme whatever the system says.
  await page.click('#cTheme');
  assert.deepEqual(await seen('dark'), [['theme', 4]]);
  await context.close();
});

test('a dock event draws the tab along the edge that stays on screen', async (t) => {
  const { page, context } = await openChrome();
  const cases = [
    { state: { side: 'l', hidden: true }, cls: 'dk-l', box: { right: 400, width: 6, height: 780 } },
    { state: { side: 'r', hidden: true }, cls: 'dk-r', box: { left: 0, width: 6, height: 780 } },
    { state: { side: 't', hidden: true }, cls: 'dk-t', box: { bottom: 780, width: 400, height: 6 } },
    { state: { side: 'r', hidden: false }, cls: '', box: null },
    { state: { side: null, hidden: true }, cls: '', box: null },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.state), async () => {
      await page.evaluate((data) => window.__emitNative({ event: 'dock', data }), c.state);
      const got = await page.evaluate(() => {
        const r = document.querySelector('.cdock').getBoundingClientRect();
        const shown = getComputedStyle(document.querySelector('.cdock')).display !== 'none';
        return { cls: [...document.body.classList].filter((k) => k.startsWith('dk-')).join(' '),
          box: shown ? { left: r.left, right: r.right, bottom: r.bottom, width: r.width, height: r.height } : null };
      });
      assert.equal(got.cls, c.cls);
      if (!c.box) assert.equal(got.box, null);
      else for (const [k, v] of Object.entries(c.box)) assert.equal(got.box[k], v, k);
    });
  }
  await context.close();
});

const barState = (page) => page.evaluate(() => ({
  text: document.getElementById('cTarget').textContent,
  dot: getComputedStyle(document.getElementById('cDot')).backgroundColor,
  ring: getComputedStyle(document.getElementById('cDot')).borderTopColor,
  perm: !document.getElementById('cPermBtn').hidden,
}));

test('the title bar names the design program and its permission', async () => {
  const { page, context } = await openChrome({
    answers: { perm: `(a) => (a.action === 'check' ? { state: window.__permState, ax: false } : true)` },
  });
  let bar = await barState(page);
  assert.equal(bar.text, '没有检测到 Photoshop、Illustrator、InDesign 或 CorelDRAW');
  assert.equal(bar.dot, await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--tx3')
    .trim().replace(/^#(..)(..)(..)$/, (m, r, g, b) => `rgb(${parseInt(r, 16)}, ${parseInt(g, 16)}, ${parseInt(b, 16)})`)));
  assert.equal(bar.perm, false);

  await page.evaluate(() => {
    window.__permState = 'ok';
    window.__emitNative({ event: 'target', data: { kind: 'ps', name: 'Photoshop', pid: 4 } });
  });
  await settle(page);
  bar = await barState(page);
  assert.equal(bar.text, '应用到：Photoshop');
  assert.equal(bar.dot, 'rgb(49, 168, 255)');
  assert.equal(bar.perm, false);

  // CorelDRAW with the permission denied: a red ring, and 重新授权 opens the accessibility card.
  await page.evaluate(() => {
    window.__permState = 'denied';
    window.__emitNative({ event: 'target', data: { kind: 'cdr', name: 'CorelDRAW', pid: 9 } });
  });
  await settle(page);
  bar = await barState(page);
  assert.equal(bar.text, '应用到：CorelDRAW（没有权限）');
  assert.equal(bar.dot, 'rgba(0, 0, 0, 0)');
  assert.equal(bar.perm, true);
  assert.equal(await page.locator('#pcard').isHidden(), true);
  await page.click('#cPermBtn');
  assert.match(await text(page, '#pcard b'), /^栖墨需要「辅助功能」权限才能操作「CorelDRAW」。$/);
  assert.equal(await page.locator('#pAsk').isHidden(), true);
  assert.equal(await page.locator('#pcard .phint').isHidden(), true);
  // The poll notices the permission and puts the card away.
  await page.evaluate(() => (window.__permState = 'ok'));
  await page.waitForFunction(() => document.getElementById('pcard').hidden, null, { timeout: 5000 });
  assert.equal(await text(page, '#cToast'), '已获得辅助功能权限，可以换字体了');
  assert.equal((await barState(page)).perm, false);
  await context.close();
});

test('the automation card asks again and reports each answer', async (t) => {
  const cases = [
    { reply: { state: 'norun', ax: false }, toast: '先打开 Photoshop、Illustrator 或 InDesign，再请求授权', card: true },
    { reply: { state: 'denied', ax: false }, toast: '还是没有授权，可以点「打开系统设置」手动打开', card: true },
    { reply: { state: 'ok', ax: false }, toast: '已获得授权，可以换字体了', card: false },
    { error: '系统设置打不开', toast: '系统设置打不开', card: true },
  ];
  for (const c of cases) {
    await t.test(c.toast, async () => {
      const { page, context } = await openChrome({
        answers: { perm: `(a) => { if (a.action === 'check') return { state: 'denied', ax: false };
          const c = ${JSON.stringify(c)}; if (c.error) throw c.error; return c.reply; }` },
      });
      await page.evaluate(() => window.__emitNative({ event: 'target', data: { kind: 'ai', name: 'Illustrator <2025>', pid: 3 } }));
      await settle(page);
      await page.click('#cPermBtn');
      assert.equal(await text(page, '#pcard b'), '栖墨还不能控制「Illustrator <2025>」。');
      assert.equal(await page.locator('#pAsk').isVisible(), true);
      await page.click('#pAsk');
      await settle(page);
      assert.equal(await text(page, '#cToast'), c.toast);
      assert.equal(await page.locator('#pcard').isVisible(), c.card);
      assert.equal(await text(page, '#pAsk'), '重新请求授权');
      assert.equal(await page.locator('#pAsk').isEnabled(), true);
      await context.close();
    });
  }
});

test('the pin, the caption buttons and the bar reach the window', async () => {
  const { page, context } = await openChrome({
    answers: { onTop: `(a) => { if (!a.on) throw '置顶失败'; return true; }` },
  });
  await page.click('#cPin');
  assert.deepEqual((await callsOf(page, 'onTop')).at(-1), { on: true });
  assert.equal(await page.getAttribute('#cPin', 'title'), '取消窗口置顶');
  assert.equal(await text(page, '#cToast'), '窗口已置顶');
  await page.click('#cPin');
  await settle(page);
  assert.equal(await page.getAttribute('#cPin', 'title'), '窗口置顶');
  assert.equal(await text(page, '#cToast'), '置顶失败');
  assert.equal((await saved(page)).onTop, false);

  await page.click('#wMin');
  await page.click('#wMax');
  await page.click('#wClose');
  // A double click maximises without a move; a press and a move drag; a press on a button of
  // the bar does neither.
  await page.dblclick('#cTarget');
  const t = await page.locator('#cTarget').boundingBox();
  await page.mouse.move(t.x + 5, t.y + 5);
  await page.mouse.down();
  await page.mouse.move(t.x + 30, t.y + 9);
  await page.mouse.move(t.x + 60, t.y + 9);
  await page.mouse.up();
  await page.click('#cTheme');
  assert.deepEqual(await page.evaluate(() => window.__ops),
    ['minimize', 'toggleMaximize', 'close', 'toggleMaximize', 'startDragging']);
  // The bar sits over everything of the panel at the top, 34 px high.
  const box = await page.locator('#cbar').boundingBox();
  assert.deepEqual([box.x, box.y, box.width, box.height], [0, 0, 400, 34]);
  assert.equal(await page.evaluate(() => document.querySelector('.head').getBoundingClientRect().top), 34);
  await context.close();
});
