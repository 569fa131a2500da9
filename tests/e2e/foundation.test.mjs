// The program's foundation, end to end: the window "main" and its page, the page's
// channels to the shell, single instance, closing to the tray and the tray menu.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import {
  freshDirs, screenshot, sleep, startDisplay, startProgram, waitFor, windowGeometry, x11,
} from '../support/harness.mjs';

async function withProgram(options, body) {
  const x = await startDisplay(options);
  const app = await startProgram(x);
  try {
    await Promise.race([app.domReady, app.exited.then(() => assert.fail(`program ended: ${app.stderr}`))]);
    await body(x, app);
  } finally {
    await app.stop();
    await x.stop();
  }
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 3);

test('the window main opens at 400 × 780 without a frame and shows the embedded page', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const page = await app.js(`return {
      href: location.href, title: document.title, shell: typeof window.__LUMO__,
      scripts: Array.from(document.scripts, (s) => s.getAttribute('src')).filter(Boolean),
    }`);
    assert.equal(page.href, 'lumo://localhost/web/index.html');
    assert.equal(page.title, '栖墨');
    assert.equal(page.shell, 'object');

    const id = await app.mainWindow();
    const geo = await waitFor(() => {
      const g = windowGeometry(x, id);
      return g.viewable && g.width === 400 && g.height === 780 && g;
    }, 10000, 'a 400 × 780 window');
    // No frame: the window manager adds no border, and the hints ask for none.
    assert.match(x11(x, 'xprop', '-id', id, '_NET_FRAME_EXTENTS'), /= 0, 0, 0, 0/);
    assert.match(x11(x, 'xprop', '-id', id, '_MOTIF_WM_HINTS'), /= 0x2, 0x0, 0x0/);
    assert.match(x11(x, 'xprop', '-id', id, 'WM_NORMAL_HINTS'), /minimum size: 320 by 480/);
    assert.match(x11(x, 'xprop', '-id', id, '_NET_WM_NAME'), /"栖墨"/);

    // The page itself is drawn: more than one colour inside the window.
    const shotPath = path.join(app.dirs.TMPDIR, 'window.ppm');
    await waitFor(() => {
      const shot = screenshot(x, shotPath);
      const colours = new Set();
      for (let yy = geo.y; yy < geo.y + geo.height; yy += 3) {
        for (let xx = geo.x; xx < geo.x + geo.width; xx += 3) colours.add(shot.at(xx, yy).join());
      }
      return colours.size > 1;
    }, 10000, 'the page drawn in the window');

    // A full-window layer of the page lands exactly on the window's rectangle.
    await app.js(`
      const d = document.createElement('div');
      d.style.cssText = 'position:fixed;inset:0;background:rgb(18,171,52);z-index:2147483647';
      document.body.appendChild(d);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    await sleep(300);
    const painted = screenshot(x);
    const green = [18, 171, 52];
    for (const [px, py] of [[0, 0], [399, 0], [0, 779], [399, 779], [200, 390]]) {
      assert.ok(near(painted.at(geo.x + px, geo.y + py), green), `page colour at ${px},${py}`);
    }
    if (geo.x > 0) assert.ok(!near(painted.at(geo.x - 1, geo.y + 10), green), 'nothing outside');
  });
});

test('invoke reaches native; other commands and bad arguments reject with plain text', async () => {
  await withProgram({}, async (x, app) => {
    const r = await app.js(`
      const settle = (p) => p.then((v) => ({ v }), (e) => ({ e, type: typeof e }));
      return {
        info: await settle(__LUMO__.invoke('native', { m: 'info', a: {} })),
        unknown: await settle(__LUMO__.invoke('nope', { m: 'info', a: {} })),
        noA: await settle(__LUMO__.invoke('native', { m: 'info' })),
        badM: await settle(__LUMO__.invoke('native', { m: 5, a: {} })),
        forged: await window.webkit.messageHandlers.lumo.postMessage(
          JSON.stringify({ kind: 'window', op: 'minimize', token: 'guess' })),
        parallel: (await Promise.all([1, 2, 3, 4, 5].map(() =>
          __LUMO__.invoke('native', { m: 'info', a: {} })))).map((i) => i.version),
      };`);
    assert.equal(r.info.v.version, '0.1.5');
    assert.equal(r.info.v.platform, 'linux');
    assert.equal(r.info.v.home, app.dirs.HOME);
    assert.deepEqual(r.unknown, { e: 'command nope not found', type: 'string' });
    assert.equal(r.noA.type, 'string');
    assert.match(r.noA.e, /`a`.*native|native.*`a`/);
    assert.equal(r.badM.type, 'string');
    assert.match(r.badM.e, /`m`/);
    assert.equal(r.forged.ok, false);
    assert.deepEqual(r.parallel, ['0.1.5', '0.1.5', '0.1.5', '0.1.5', '0.1.5']);
  });
});

test('lumo-native events reach every listener in order; unlisten stops them', async () => {
  await withProgram({}, async (x, app) => {
    await app.js(`
      window.heard = []; window.second = [];
      await __LUMO__.listen('lumo-native', (p) => heard.push(p));
      window.stop = await __LUMO__.listen('lumo-native', (p) => second.push(p));`);
    const payloads = Array.from({ length: 20 }, (_, i) => ({ event: 'target', data: { i, name: '字' } }));
    for (const p of payloads) await app.emit(p);
    await waitFor(() => app.js('return heard.length === 20'), 5000, 'twenty events');
    assert.deepEqual(await app.js('return heard'), payloads);
    await app.js('stop()');
    await app.emit({ event: 'dock', data: { side: null, hidden: false } });
    await waitFor(() => app.js('return heard.length === 21'), 5000, 'one more event');
    assert.equal(await app.js('return second.length'), 20);
  });
});

test('the asset protocol serves only files below folders allowed in this run', async () => {
  await withProgram({}, async (x, app) => {
    const fonts = path.join(app.dirs.HOME, 'fonts');
    const sibling = path.join(app.dirs.HOME, 'fonts2');
    fs.mkdirSync(fonts);
    fs.mkdirSync(sibling);
    fs.copyFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', path.join(fonts, 'd.ttf'));
    fs.writeFileSync(path.join(sibling, 'x.ttf'), 'x');
    fs.symlinkSync(path.join(sibling, 'x.ttf'), path.join(fonts, 'link.ttf'));
    const probe = (file) => app.js(`
      const url = __LUMO__.convertFileSrc(${JSON.stringify(file)});
      const r = await fetch(url).catch((e) => ({ status: 'failed' }));
      const face = new FontFace('probe' + Math.random(), 'url(' + url + ')');
      const font = await face.load().then(() => 'loaded', () => 'refused');
      return { status: r.status, font };`);
    assert.deepEqual(await probe(path.join(fonts, 'd.ttf')), { status: 403, font: 'refused' });
    await app.js(`return __LUMO__.invoke('native', { m: 'allowDir', a: { path: ${JSON.stringify(fonts)} } })`);
    assert.deepEqual(await probe(path.join(fonts, 'd.ttf')), { status: 200, font: 'loaded' });
    for (const outside of [path.join(sibling, 'x.ttf'), path.join(fonts, '..', 'fonts2', 'x.ttf'),
      path.join(fonts, 'link.ttf')]) {
      assert.equal((await probe(outside)).status, 403, outside);
    }
  });
});

test('a second start exits 0 after about 3 s and brings the hidden window back', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const id = await app.mainWindow();
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown');
    // Close with closing to the background on (the default): hidden, still running.
    await app.js('await __LUMO__.close()');
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'the window hidden');
    await sleep(300);
    assert.equal(app.proc.exitCode, null);

    const second = await startProgram(x, { dirs: app.dirs, control: false });
    const end = await second.exited;
    assert.equal(end.code, 0, second.stderr);
    assert.ok(end.ms > 3000 && end.ms < 6000, `second start lived ${end.ms} ms`);
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown again');
    assert.equal(app.proc.exitCode, null);
  });
});

test('tray: Alt+F4 hides to the tray, a left click shows, 退出栖墨 ends with 0', async () => {
  await withProgram({ wm: true, tray: true }, async (x, app) => {
    const id = await app.mainWindow();
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'the window shown');
    const icon = await app.trayIcon();
    assert.match(x11(x, 'xprop', '-id', id, '_NET_WM_ICON') || '', /Icon \(16 x 16\)[\s\S]*Icon \(32 x 32\)[\s\S]*Icon \(128 x 128\)/);

    x11(x, 'xdotool', 'windowactivate', '--sync', id);
    x11(x, 'xdotool', 'key', 'alt+F4');
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'hidden by Alt+F4');
    await sleep(300);
    assert.equal(app.proc.exitCode, null);

    const spot = windowGeometry(x, icon);
    const click = (button) => x11(x, 'xdotool', 'mousemove', String(spot.x + spot.width / 2),
      String(spot.y + spot.height / 2), 'click', String(button));
    click(1);
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'shown by a left click');
    await sleep(300);
    const before = new Set(x11(x, 'xdotool', 'search', '--onlyvisible', '--pid', String(app.pid)).split('\n'));
    assert.equal(
      [...before].filter((w) => /_NET_WM_WINDOW_TYPE_POPUP_MENU|_NET_WM_WINDOW_TYPE_DROPDOWN_MENU/
        .test(x11(x, 'xprop', '-id', w, '_NET_WM_WINDOW_TYPE') || '')).length, 0,
      'a left click opens no menu');

    click(3);
    const menu = await waitFor(() => (x11(x, 'xdotool', 'search', '--onlyvisible', '--pid', String(app.pid)) || '')
      .split('\n').find((w) => /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(x11(x, 'xprop', '-id', w, '_NET_WM_WINDOW_TYPE') || '')),
    5000, 'the tray menu');
    const m = windowGeometry(x, menu);
    // Three entries: 显示栖墨, a separator, 退出栖墨 at the bottom.
    x11(x, 'xdotool', 'mousemove', String(m.x + m.width / 2), String(m.y + m.height - 12));
    await sleep(200);
    x11(x, 'xdotool', 'click', '1');
    const end = await Promise.race([app.exited, sleep(5000).then(() => ({ code: 'still running' }))]);
    assert.equal(end.code, 0, app.stderr);
  });
});

test('with closing to the background off, closing the window ends the program with 0', async () => {
  await withProgram({}, async (x, app) => {
    await app.js(`return __LUMO__.invoke('native', { m: 'closeToBg', a: { on: false } })`);
    await app.js('__LUMO__.close(); return null');
    const end = await Promise.race([app.exited, sleep(5000).then(() => ({ code: 'still running' }))]);
    assert.equal(end.code, 0, app.stderr);
  });
});

test('the view stays on the application origin', async () => {
  await withProgram({}, async (x, app) => {
    await app.js(`setTimeout(() => { location.href = 'about:blank'; }, 0); return null`);
    await app.js(`setTimeout(() => { location.href = 'file:///etc/passwd'; }, 0); return null`);
    await sleep(500);
    assert.equal(await app.js('return location.href'), 'lumo://localhost/web/index.html');
    const missing = await app.js(`const r = await fetch('/web/missing.js'); return r.status`);
    assert.equal(missing, 404);
    const css = await app.js(`const r = await fetch('/web/app.css'); return r.headers.get('content-type')`);
    assert.match(css, /^text\/css/);
  });
});

test('a start without a display fails with 101 and the start-up message', async () => {
  const app = await startProgram(null, { control: false });
  const end = await app.exited;
  assert.equal(end.code, 101);
  assert.match(app.stderr, /^栖墨启动失败: /);
});
