// The window "main": its size, frame and hints, the embedded page it shows, and
// the view staying on the application's own origin.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import {
  screenshot, sleep, startProgram, startWindowManager, stopClient, waitFor, windowGeometry, withProgram, x11,
  WINDOW_MANAGERS,
} from '../support/harness.mjs';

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

test('the page maximises, restores and minimises its window', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const id = await app.mainWindow();
    await waitFor(() => windowGeometry(x, id).viewable, 10000, 'the window shown');
    await app.js('await __LUMO__.toggleMaximize()');
    await waitFor(() => windowGeometry(x, id).width > 1000, 5000, 'maximised');
    await sleep(300);
    await app.js('await __LUMO__.toggleMaximize()');
    await waitFor(() => windowGeometry(x, id).width === 400, 5000, 'restored');
    await app.js('await __LUMO__.minimize()');
    await waitFor(() => /_NET_WM_STATE_HIDDEN/.test(x11(x, 'xprop', '-id', id, '_NET_WM_STATE') || ''),
      5000, 'minimised');
  });
});

test('always on top and the theme reach the window and its page', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const id = await app.mainWindow();
    const state = () => x11(x, 'xprop', '-id', id, '_NET_WM_STATE') || '';
    const native = (m, a) => app.js(`return await __LUMO__.invoke('native', ${JSON.stringify({ m, a })})`);
    await native('onTop', { on: true });
    await waitFor(() => /_NET_WM_STATE_ABOVE/.test(state()), 5000, 'kept above');
    await native('onTop', { on: false });
    await waitFor(() => !/_NET_WM_STATE_ABOVE/.test(state()), 5000, 'no longer above');

    const dark = () => app.js(`return matchMedia('(prefers-color-scheme: dark)').matches`);
    await native('theme', { mode: 'dark' });
    await waitFor(dark, 5000, 'a dark page');
    await native('theme', { mode: 'light' });
    await waitFor(async () => !(await dark()), 5000, 'a light page');
  });
});

for (const wm of Object.keys(WINDOW_MANAGERS)) {
  test(`under ${wm} the window comes back where it was and its edges resize it down to 320 × 480`, async () => {
    await withProgram({ wm, tray: true }, async (x, app) => {
      const main = await app.mainWindow();
      const geometry = () => windowGeometry(x, main);
      await waitFor(() => geometry().viewable, 10000, 'the window on screen');
      // Where the window manager first puts it, it stays, left alone with the pointer away:
      // away from the edges, where it would dock and slide out of sight.
      const opened = geometry();
      x11(x, 'xdotool', 'mousemove', '1270', '1014');
      await sleep(1500);
      assert.deepEqual(geometry(), opened);
      assert.ok(opened.x > 8 && opened.y > 8 && opened.x + opened.width < 1272, JSON.stringify(opened));

      x11(x, 'xdotool', 'windowmove', main, '300', '100');
      await waitFor(() => geometry().x === 300 && geometry().y === 100, 5000, 'moved');

      // Closed to the tray and shown again, by a second start and by the hotkey.
      await app.js(`return await __LUMO__.invoke('native', { m: 'hotkey', a: { accel: 'Control+Alt+KeyZ' } })`);
      await app.js('await __LUMO__.close()');
      await waitFor(() => !geometry().viewable, 5000, 'hidden to the tray');
      const second = await startProgram(x, { dirs: app.dirs, control: false });
      assert.equal((await second.exited).code, 0);
      await waitFor(() => geometry().viewable, 5000, 'shown by a second start');
      assert.deepEqual(geometry(), { x: 300, y: 100, width: 400, height: 780, viewable: true });
      x11(x, 'xdotool', 'windowactivate', '--sync', main);
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => !geometry().viewable, 5000, 'hidden by the hotkey');
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => geometry().viewable, 5000, 'shown by the hotkey');
      assert.deepEqual(geometry(), { x: 300, y: 100, width: 400, height: 780, viewable: true });

      // Dragged by an edge or a corner with the first button, as a user does.
      const drag = async ([fx, fy], [tx, ty]) => {
        x11(x, 'xdotool', 'mousemove', String(fx), String(fy));
        await sleep(100);
        x11(x, 'xdotool', 'mousedown', '1');
        await sleep(100);
        x11(x, 'xdotool', 'mousemove', String((fx + tx) >> 1), String((fy + ty) >> 1));
        await sleep(100);
        x11(x, 'xdotool', 'mousemove', String(tx), String(ty));
        await sleep(100);
        x11(x, 'xdotool', 'mouseup', '1');
      };
      await drag([698, 878], [818, 958]); // 2 px inside the bottom-right corner
      await waitFor(() => geometry().width === 520 && geometry().height === 860, 5000, 'a 520 × 860 window');
      assert.deepEqual([geometry().x, geometry().y], [300, 100]);
      await drag([300, 500], [800, 500]); // the left edge, far past the narrowest
      await waitFor(() => geometry().width === 320, 5000, 'the narrowest window');
      assert.deepEqual([geometry().x, geometry().height], [500, 860]);
      await drag([600, 100], [600, 900]); // the top edge, far past the lowest
      await waitFor(() => geometry().height === 480, 5000, 'the lowest window');
      assert.deepEqual([geometry().x, geometry().y, geometry().width], [500, 480, 320]);

      // With docking off, hidden partly beyond the left edge and shown again: the window
      // manager still holds it (it can move it, list it and stack it), near where it was.
      await app.js(`return await __LUMO__.invoke('native', { m: 'dock', a: { on: false } })`);
      x11(x, 'xdotool', 'windowmove', main, '-100', '100');
      await waitFor(() => geometry().x <= 0 && geometry().y === 100, 5000, 'moved partly off screen');
      x11(x, 'xdotool', 'windowactivate', '--sync', main);
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => !geometry().viewable, 5000, 'hidden by the hotkey');
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => geometry().viewable, 5000, 'shown by the hotkey');
      assert.match(x11(x, 'xwininfo', '-id', main), /Override Redirect State: no/);
      assert.ok(geometry().x >= -100 && geometry().x <= 0 && geometry().y === 100, JSON.stringify(geometry()));
    });
  });
}

// A window manager replaced by another, ending, and one starting again while the program runs:
// the window stays where it is, on screen when shown, and the hotkey and its edges still work.
test('the window stays usable when its window manager is replaced, ends and starts again', async () => {
  await withProgram({ wm: 'xfwm4', tray: true }, async (x, app) => {
    const main = await app.mainWindow();
    const geometry = () => windowGeometry(x, main);
    const at = (width, height) => ({ x: 300, y: 100, width, height, viewable: true });
    await waitFor(() => geometry().viewable, 10000, 'the window on screen');
    await app.js(`return await __LUMO__.invoke('native', { m: 'hotkey', a: { accel: 'Control+Alt+KeyZ' } })`);
    x11(x, 'xdotool', 'windowmove', main, '300', '100');
    await waitFor(() => geometry().x === 300 && geometry().y === 100, 5000, 'moved');
    const hotkeyToggles = async (width, height) => {
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => !geometry().viewable, 5000, 'hidden by the hotkey');
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await waitFor(() => geometry().viewable, 5000, 'shown by the hotkey');
      assert.deepEqual(geometry(), at(width, height));
    };
    const growsByItsCorner = async (width, height) => {
      const [fx, fy] = [300 + width - 2, 100 + height - 2];
      x11(x, 'xdotool', 'mousemove', String(fx), String(fy));
      await sleep(100);
      x11(x, 'xdotool', 'mousedown', '1');
      for (const step of [1, 2]) {
        await sleep(100);
        x11(x, 'xdotool', 'mousemove', String(fx + 10 * step), String(fy + 5 * step));
      }
      await sleep(100);
      x11(x, 'xdotool', 'mouseup', '1');
      await waitFor(() => geometry().width === width + 20 && geometry().height === height + 10, 5000,
        `grown to ${width + 20} × ${height + 10}`);
      x11(x, 'xdotool', 'mousemove', '1270', '1014');
    };

    const icewm = await startWindowManager(x, 'icewm', { replace: true });
    await sleep(500);
    assert.deepEqual(geometry(), at(400, 780));
    x11(x, 'xdotool', 'windowactivate', '--sync', main);
    await hotkeyToggles(400, 780);
    await growsByItsCorner(400, 780);

    // No window manager: a second start still shows the window and gives it the keyboard.
    stopClient(x, icewm);
    await sleep(500);
    assert.deepEqual(geometry(), at(420, 790));
    await app.js('await __LUMO__.close()');
    await waitFor(() => !geometry().viewable, 5000, 'hidden to the tray');
    await startProgram(x, { dirs: app.dirs, control: false }).then((second) => second.exited);
    await waitFor(() => geometry().viewable, 5000, 'shown by a second start');
    assert.deepEqual(geometry(), at(420, 790));
    await waitFor(() => x11(x, 'xdotool', 'getwindowfocus') === main, 5000, 'the keyboard on the window');
    await hotkeyToggles(420, 790);
    await growsByItsCorner(420, 790);

    await startWindowManager(x, 'metacity');
    await waitFor(() => /Normal/.test(x11(x, 'xprop', '-id', main, 'WM_STATE') || ''), 5000, 'managed again');
    assert.deepEqual(geometry(), at(440, 800));
    x11(x, 'xdotool', 'windowactivate', '--sync', main);
    await hotkeyToggles(440, 800);
    await growsByItsCorner(440, 800);
  });
});
