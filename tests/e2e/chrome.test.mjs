// The window chrome in the real program: the title bar moves the frameless window, its
// buttons minimise, maximise, close and pin it, and a hotkey recorded in the sheet works.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { saveShot, sleep, waitFor, windowGeometry, withProgram, x11 } from '../support/harness.mjs';

// The chrome is in place once host.js has added the bar and read the settings; the panel's
// first list is painted too, so that its start-up work does not hold up a press meant for the bar.
async function chromeReady(app) {
  await waitFor(() => app.js(`return !!document.getElementById('cbar') && !!document.getElementById('cWinMi') &&
    booted`), 10000, 'the title bar and the panel');
}

// The screen point of an element's centre, the window being at `geo`.
async function pointOf(app, geo, id) {
  const r = await app.js(`const r = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  return [Math.round(geo.x + r.x), Math.round(geo.y + r.y)];
}

async function clickAt(x, [px, py]) {
  x11(x, 'xdotool', 'mousemove', String(px), String(py));
  await sleep(100);
  x11(x, 'xdotool', 'click', '1');
  await sleep(200);
}

const netState = (x, id) => x11(x, 'xprop', '-id', id, '_NET_WM_STATE') || '';

// The main window once the chrome is drawn and the window is on screen at its size.
async function chromeWindow(x, app) {
  await chromeReady(app);
  const id = await app.mainWindow();
  const geo = await waitFor(() => {
    const g = windowGeometry(x, id);
    return g.viewable && g.width === 400 && g;
  }, 10000, 'the window');
  return { id, geo };
}

test('the title bar drags the window, a double click maximises it and the caption buttons work', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const { id, geo: start } = await chromeWindow(x, app);

    // A press on the bar's text and a move carry the window along.
    const [px, py] = await pointOf(app, start, 'cTarget');
    x11(x, 'xdotool', 'mousemove', String(px), String(py), 'mousedown', '1');
    await sleep(150);
    for (let i = 1; i <= 10; i++) {
      x11(x, 'xdotool', 'mousemove', String(px + i * 12), String(py + i * 8));
      await sleep(30);
    }
    // The move starts at the first motion the window manager sees once it has taken the drag
    // over, which under load may come after the last step: nudge the pointer until it follows.
    let nudge = 0;
    const moved = await waitFor(() => {
      x11(x, 'xdotool', 'mousemove', String(px + 120 + (nudge++ % 2)), String(py + 80));
      const g = windowGeometry(x, id);
      const dx = g.x - start.x;
      const dy = g.y - start.y;
      return dx >= 100 && dx <= 124 && dy >= 66 && dy <= 84 && g;
    }, 5000, 'the window moved by the drag');
    x11(x, 'xdotool', 'mouseup', '1');

    // A double click on the bar maximises, the caption button restores.
    x11(x, 'xdotool', 'mousemove', String(moved.x + 150), String(moved.y + 17));
    await sleep(100);
    x11(x, 'xdotool', 'click', '--repeat', '2', '--delay', '80', '1');
    await waitFor(() => /MAXIMIZED_VERT/.test(netState(x, id)), 5000, 'maximised by a double click');
    const big = windowGeometry(x, id);
    await clickAt(x, await pointOf(app, big, 'wMax'));
    await waitFor(() => !/MAXIMIZED/.test(netState(x, id)), 5000, 'restored by the caption button');
    await clickAt(x, await pointOf(app, windowGeometry(x, id), 'wMax'));
    await waitFor(() => /MAXIMIZED_VERT/.test(netState(x, id)), 5000, 'maximised by the caption button');
    await clickAt(x, await pointOf(app, windowGeometry(x, id), 'wMax'));
    await waitFor(() => !/MAXIMIZED/.test(netState(x, id)), 5000, 'restored again');

    const geo = windowGeometry(x, id);
    await clickAt(x, await pointOf(app, geo, 'wMin'));
    await waitFor(() => /HIDDEN/.test(netState(x, id)), 5000, 'minimised');
  });
});

test('the pin keeps the window above, and closing hides the window by default', async () => {
  await withProgram({ wm: true, tray: true }, async (x, app) => {
    const { id, geo } = await chromeWindow(x, app);
    await clickAt(x, await pointOf(app, geo, 'cPin'));
    await waitFor(() => /_NET_WM_STATE_ABOVE/.test(netState(x, id)), 5000, 'kept above');
    await clickAt(x, await pointOf(app, geo, 'cPin'));
    await waitFor(() => !/_NET_WM_STATE_ABOVE/.test(netState(x, id)), 5000, 'no longer above');

    // Closing to the background is on by default: the window hides, the program stays.
    await clickAt(x, await pointOf(app, geo, 'wClose'));
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'the window hidden');
    const state = await Promise.race([app.exited.then(() => 'ended'), sleep(800).then(() => 'running')]);
    assert.equal(state, 'running');
  });
});

test('a hotkey recorded in the sheet toggles the window', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const { id, geo } = await chromeWindow(x, app);
    // The sheets lie under the panel's loading cover until the first scan is done.
    await waitFor(() => app.js(`return document.getElementById('loading').classList.contains('gone')`),
      90000, 'the first scan');
    const bar = saveShot(x, app, 'chrome-bar', geo, 80);

    await app.js(`document.getElementById('cWinMi').click(); document.getElementById('hkBtn').click();`);
    assert.equal(await app.js(`return document.getElementById('hkBtn').textContent`), '请按组合键…');
    x11(x, 'xdotool', 'windowactivate', '--sync', id);
    // A letter alone and Shift with a letter are refused, each saying what was pressed; Ctrl+Alt+K is taken.
    for (const [keys, refusal] of [['k', '只按一个键不行：'], ['shift+k', '只加 Shift 不行：'], ['ctrl+Tab', '这个键不能做快捷键：']]) {
      x11(x, 'xdotool', 'key', keys);
      await waitFor(() => app.js(`return document.getElementById('hkMsg').textContent.startsWith(${JSON.stringify(refusal)})`),
        5000, `the refusal of ${keys}`);
    }
    // The tray is where the desktop puts it, not in a corner.
    const note = await app.js(`return document.querySelector('#cWinSet .bgnote').textContent`);
    assert.match(note, /^点关闭按钮后栖墨缩到托盘里，/);
    assert.doesNotMatch(await app.js(`return document.getElementById('cDockMi').title`), /Windows/);
    x11(x, 'xdotool', 'key', 'ctrl+alt+k');
    await waitFor(() => app.js(`return document.getElementById('hkBtn').textContent === 'Ctrl + Alt + K'`),
      5000, 'the recorded hotkey');
    assert.equal(await app.js(`return document.getElementById('hkMsg').textContent`), '已设置：Ctrl + Alt + K');
    const sheet = saveShot(x, app, 'chrome-hotkey-sheet', geo);

    // The saved settings hold it.
    const saved = await app.js(`const info = await __LUMO__.invoke('native', { m: 'info', a: {} });
      return JSON.parse(await __LUMO__.invoke('native', { m: 'readText', a: { path: info.support + '/砚川/client.json' } }));`);
    assert.equal(saved.hotkey, 'Control+Alt+KeyK');

    await app.js(`document.getElementById('cWinDone').click()`);
    x11(x, 'xdotool', 'windowactivate', '--sync', id);
    x11(x, 'xdotool', 'key', 'ctrl+alt+k');
    await waitFor(() => !windowGeometry(x, id).viewable, 5000, 'hidden by the hotkey');
    x11(x, 'xdotool', 'key', 'ctrl+alt+k');
    await waitFor(() => windowGeometry(x, id).viewable, 5000, 'shown by the hotkey');

    // The font-folder sheet, for a look.
    await app.js(`document.querySelector('[data-act="clientSettings"]').click()`);
    await sleep(500);
    const folders = saveShot(x, app, 'chrome-folder-sheet', windowGeometry(x, id));
    console.log('screenshots:', bar, sheet, folders);
  });
});

test('with closing to the background switched off in the sheet, the close button ends the program', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const { id, geo } = await chromeWindow(x, app);
    await app.js(`document.getElementById('cWinMi').click(); document.getElementById('bgChk').click();
      document.getElementById('cWinDone').click();`);
    await waitFor(() => app.js(`return document.getElementById('cToast').textContent === '关闭窗口就直接退出'`),
      5000, 'the switch toast');
    await clickAt(x, await pointOf(app, geo, 'wClose'));
    const end = await Promise.race([app.exited, sleep(8000).then(() => null)]);
    assert.ok(end, 'the program ended');
    assert.equal(end.code, 0);
  });
});
