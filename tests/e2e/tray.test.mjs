// Closing to the tray, the tray icon and its menu, and closing for good.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  sleep, startProgram, startTray, stopClient, waitFor, windowGeometry, withProgram, x11, WINDOW_MANAGERS,
} from '../support/harness.mjs';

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
    // The reply may not come back: the program ends while answering.
    await app.js('__LUMO__.close(); return null').catch(() => null);
    const end = await Promise.race([app.exited, sleep(5000).then(() => ({ code: 'still running' }))]);
    assert.equal(end.code, 0, app.stderr);
  });
});

// Without a tray to hold the icon, a window hidden there could come back only through the
// hotkey or a second start: closing minimises it to the taskbar instead, until a tray starts,
// and a window hidden to a tray that ends comes back to the taskbar.
for (const wm of Object.keys(WINDOW_MANAGERS)) {
  test(`under ${wm} without a tray closing minimises the window, and hides it once a tray runs`, async () => {
    await withProgram({ wm }, async (x, app) => {
      const id = await app.mainWindow();
      const geometry = () => windowGeometry(x, id);
      const wmState = () => (x11(x, 'xprop', '-id', id, 'WM_STATE') || '').match(/window state: (\w+)/)?.[1];
      const trayShown = () => app.js(`return (await __LUMO__.invoke('native', { m: 'info', a: {} })).tray`);
      await waitFor(() => geometry().viewable, 10000, 'the window shown');
      const opened = geometry();
      assert.equal(await trayShown(), false);

      await app.js('await __LUMO__.close()');
      await waitFor(() => wmState() === 'Iconic', 5000, 'minimised by closing');
      assert.equal(geometry().viewable, false);
      x11(x, 'xdotool', 'windowactivate', id);
      await waitFor(() => geometry().viewable && wmState() === 'Normal', 5000, 'back from the taskbar');
      assert.deepEqual(geometry(), opened);

      const tray = await startTray(x);
      await app.trayIcon();
      await waitFor(trayShown, 5000, 'the icon in the tray');
      await app.js('await __LUMO__.close()');
      await waitFor(() => !geometry().viewable, 5000, 'hidden by closing');
      await sleep(300);
      assert.notEqual(wmState(), 'Iconic');

      // The tray ends while the window is hidden in it: the window comes back to the taskbar.
      stopClient(x, tray);
      await waitFor(async () => !(await trayShown()), 5000, 'the tray gone');
      await waitFor(() => wmState() === 'Iconic', 5000, 'back in the taskbar when the tray ended');
      assert.equal(geometry().viewable, false);
      x11(x, 'xdotool', 'windowactivate', id);
      await waitFor(() => geometry().viewable && wmState() === 'Normal', 5000, 'back from the taskbar');
      assert.deepEqual(geometry(), opened);
      await app.js('await __LUMO__.close()');
      await waitFor(() => wmState() === 'Iconic', 5000, 'minimised again');

      // A later tray takes the icon again, and closing hides to it again.
      await startProgram(x, { dirs: app.dirs, control: false }).then((second) => second.exited);
      await waitFor(() => geometry().viewable, 5000, 'shown by a second start');
      await startTray(x);
      await waitFor(trayShown, 5000, 'the icon in a later tray');
      await app.js('await __LUMO__.close()');
      await waitFor(() => !geometry().viewable, 5000, 'hidden by closing');
      await sleep(300);
      assert.notEqual(wmState(), 'Iconic');
    });
  });
}

test('without a window manager, a window hidden to a tray that ends is shown again', async () => {
  await withProgram({}, async (x, app) => {
    const tray = await startTray(x);
    const id = await app.mainWindow();
    const geometry = () => windowGeometry(x, id);
    const trayShown = () => app.js(`return (await __LUMO__.invoke('native', { m: 'info', a: {} })).tray`);
    await waitFor(() => geometry().viewable, 10000, 'the window shown');
    await waitFor(trayShown, 5000, 'the icon in the tray');
    const opened = geometry();
    await app.js('await __LUMO__.close()');
    await waitFor(() => !geometry().viewable, 5000, 'hidden by closing');
    stopClient(x, tray);
    await waitFor(() => geometry().viewable, 5000, 'shown when the tray ended');
    assert.deepEqual(geometry(), opened);
  });
});
