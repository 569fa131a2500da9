// Edge docking in the real program: a window left at the screen's left edge docks,
// slides away when the pointer leaves, comes back when the pointer rests on its
// strip, and the page hears every change as a "dock" event; without a window manager
// and under window managers that keep windows from leaving the screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { sleep, startProgram, waitFor, windowGeometry, x11, withProgram, WINDOW_MANAGERS } from '../support/harness.mjs';

test('a window at the left edge docks, hides, reveals and undocks', async () => {
  await withProgram({ size: '1280x1024' }, async (x, app) => {
    const main = await app.mainWindow();
    await app.js(`window.dockEvents = [];
      await __LUMO__.listen('lumo-native', (p) => { if (p.event === 'dock') dockEvents.push(p.data); });
      return true;`);
    const events = () => app.js('return dockEvents');
    const geometry = () => windowGeometry(x, main);
    const pointer = (px, py) => x11(x, 'xdotool', 'mousemove', String(px), String(py));
    const eventCount = (n) =>
      waitFor(async () => (await events()).length >= n, 10000, `${n} dock events`);
    await waitFor(() => geometry().viewable, 10000, 'the window on screen');

    // The window opens in the middle of the screen, where nothing docks.
    x11(x, 'xdotool', 'windowmove', main, '400', '150');
    pointer(600, 400);
    await sleep(600);
    assert.deepEqual(await events(), []);
    const { width } = geometry();

    // Left resting a few pixels from the edge with the pointer on it: it snaps flush.
    x11(x, 'xdotool', 'windowmove', main, '5', '150');
    pointer(60, 300);
    await eventCount(1);
    await waitFor(() => geometry().x === 0, 3000, 'flush at the left edge');

    // The pointer leaves: it slides out until a 6 px strip is left.
    pointer(1000, 800);
    await eventCount(2);
    await waitFor(() => geometry().x + width === 6, 3000, 'slid away');
    assert.equal(geometry().y, 150);

    // A drag from the strip resizes nothing: the strip is the dock's tab, not an edge.
    pointer(3, 300);
    x11(x, 'xdotool', 'mousedown', '1');
    pointer(60, 300);
    x11(x, 'xdotool', 'mouseup', '1');
    // The pointer rests on the strip: it slides back.
    pointer(3, 300);
    await eventCount(3);
    await waitFor(() => geometry().x === 0, 3000, 'back at the edge');
    assert.equal(geometry().width, width);

    // Dragged away and left there: it undocks in place.
    x11(x, 'xdotool', 'windowmove', main, '400', '150');
    await eventCount(4);
    await sleep(300);
    assert.deepEqual(await events(), [
      { hidden: false, side: 'l' },
      { hidden: true, side: 'l' },
      { hidden: false, side: 'l' },
      { hidden: false, side: null },
    ]);
    assert.equal(geometry().x, 400);
  });
});

test('a docked window stays above others until it undocks', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const main = await app.mainWindow();
    const above = () => /_NET_WM_STATE_ABOVE/.test(x11(x, 'xprop', '-id', main, '_NET_WM_STATE') || '');
    await waitFor(() => windowGeometry(x, main).viewable, 10000, 'the window on screen');
    assert.equal(above(), false);

    x11(x, 'xdotool', 'windowmove', main, '4', '120');
    x11(x, 'xdotool', 'mousemove', '100', '300');  // on the window, so it stays shown
    await waitFor(above, 5000, 'kept above while docked');
    assert.equal(windowGeometry(x, main).x, 0);

    x11(x, 'xdotool', 'windowmove', main, '300', '120');
    x11(x, 'xdotool', 'mousemove', '400', '300');
    await waitFor(() => !above(), 5000, 'back to normal after undocking');
  });
});

for (const wm of Object.keys(WINDOW_MANAGERS)) {
  test(`under ${wm} a docked window leaves a 6 px strip and stays docked across the tray`, async () => {
    await withProgram({ wm, tray: true }, async (x, app) => {
      const main = await app.mainWindow();
      await app.js(`window.dockEvents = [];
        await __LUMO__.listen('lumo-native', (p) => { if (p.event === 'dock') dockEvents.push(p.data); });
        return true;`);
      const events = () => app.js('return dockEvents');
      const eventCount = (n) => waitFor(async () => (await events()).length >= n, 10000, `${n} dock events`);
      const geometry = () => windowGeometry(x, main);
      const pointer = (px, py) => x11(x, 'xdotool', 'mousemove', String(px), String(py));
      const above = () => /_NET_WM_STATE_ABOVE/.test(x11(x, 'xprop', '-id', main, '_NET_WM_STATE') || '');
      await waitFor(() => geometry().viewable, 10000, 'the window on screen');
      const { width } = geometry();
      // The pointer leaves: only the strip stays on screen, whatever the window manager
      // allows a window, and the window stays mapped.
      const slideAway = async (events) => {
        pointer(1000, 800);
        await eventCount(events);
        // The window is remapped on its way out of the window manager's hands, so it is
        // briefly unmapped: wait for it to be back in sight at the strip.
        await waitFor(() => { const g = geometry(); return g.x + width === 6 && g.viewable; }, 3000,
          `slid away and mapped (${events} events)`);
        assert.equal(geometry().y, 150);
      };

      x11(x, 'xdotool', 'windowmove', main, '4', '150');
      pointer(100, 300);
      await eventCount(1);
      await waitFor(() => geometry().x === 0 && geometry().y === 150, 3000, 'flush at the left edge');
      await waitFor(above, 3000, 'kept above while docked');

      await slideAway(2);
      pointer(3, 300);
      await eventCount(3);
      await waitFor(() => geometry().x === 0 && geometry().y === 150, 3000, 'back at the edge');
      await waitFor(above, 3000, 'still above once back under the window manager');

      // Slid away, the hotkey brings it back with the keyboard, as it does a hidden window.
      await app.js(`return await __LUMO__.invoke('native', { m: 'hotkey', a: { accel: 'Control+Alt+KeyZ' } })`);
      await slideAway(4);
      x11(x, 'xdotool', 'key', 'ctrl+alt+z');
      await eventCount(5);
      await waitFor(() => geometry().x === 0 && x11(x, 'xdotool', 'getwindowfocus') === main, 3000,
        'back at the edge with the keyboard');

      // Hidden to the tray while slid away, then shown again by a second start: it comes
      // back at its strip and docks again, sliding out under the pointer resting there.
      await slideAway(6);
      await app.js('await __LUMO__.close()');
      await waitFor(() => !geometry().viewable, 5000, 'hidden to the tray');
      pointer(3, 300);
      const second = await startProgram(x, { dirs: app.dirs, control: false });
      assert.equal((await second.exited).code, 0);
      await eventCount(8);
      await waitFor(() => geometry().viewable && geometry().x === 0 && geometry().y === 150, 3000,
        'docked again at the edge');
      assert.deepEqual(await events(), [
        { hidden: false, side: 'l' },
        { hidden: true, side: 'l' },
        { hidden: false, side: 'l' },
        { hidden: true, side: 'l' },
        { hidden: false, side: 'l' },
        { hidden: true, side: 'l' },
        { hidden: false, side: null },
        { hidden: false, side: 'l' },
      ]);

      // Docking switched off while slid away: the window comes back on screen, usable.
      await slideAway(9);
      await app.js(`return await __LUMO__.invoke('native', { m: 'dock', a: { on: false } })`);
      await waitFor(() => geometry().x === 0 && geometry().viewable, 3000, 'back on screen');
      await waitFor(() => !above(), 3000, 'no longer above');
    });
  });
}

// The screen shrinks under a window slid away at its right edge: the window keeps its strip at
// the new edge, within the screen's height, and comes back there.
for (const wm of [false, ...Object.keys(WINDOW_MANAGERS)]) {
  test(`${wm ? `under ${wm}` : 'without a window manager'} a docked window follows the right edge of a screen that shrinks`, async () => {
    await withProgram({ wm, resizable: true }, async (x, app) => {
      const main = await app.mainWindow();
      const geometry = () => windowGeometry(x, main);
      const pointer = (px, py) => x11(x, 'xdotool', 'mousemove', String(px), String(py));
      await waitFor(() => geometry().viewable, 10000, 'the window on screen');
      const { width, height } = geometry();

      x11(x, 'xdotool', 'windowmove', main, String(1280 - width - 4), '150');
      pointer(1100, 300);
      await waitFor(() => geometry().x === 1280 - width, 3000, 'flush at the right edge');
      pointer(200, 900);
      await waitFor(() => { const g = geometry(); return g.x === 1280 - 6 && g.viewable; }, 3000, 'slid away');

      await x.resize(1024, 900);
      await waitFor(() => { const g = geometry(); return g.x === 1024 - 6 && g.viewable; }, 3000,
        'its strip at the new right edge');
      const { y } = geometry();
      assert.ok(y >= 0 && y + height <= 900, `within the screen's height: ${y}+${height}`);
      pointer(1022, y + 100);
      await waitFor(() => { const g = geometry(); return g.x === 1024 - width && g.y === y; }, 3000,
        'back at the new right edge');
    });
  });
}
