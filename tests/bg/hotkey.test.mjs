// The global hotkey in the real program: the page registers a combination, and
// pressing it anywhere hides the focused main window and shows it again.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  sleep, waitFor, watchMapping, windowGeometry, withProgram, x11, WINDOW_MANAGERS,
} from '../support/harness.mjs';

const hotkey = (app, accel) =>
  app.js(`try {
    return { ok: true, value: await __LUMO__.invoke('native', { m: 'hotkey', a: { accel: ${JSON.stringify(accel)} } }) };
  } catch (e) {
    return { ok: false, error: e };
  }`);

test('the registered combination toggles the main window', async () => {
  await withProgram({ wm: true }, async (x, app) => {
    const main = await app.mainWindow();
    const shown = () => windowGeometry(x, main).viewable;
    await waitFor(shown, 10000, 'the window on screen');

    assert.equal((await hotkey(app, 'Control+Alt+KeyZ')).ok, true);
    x11(x, 'xdotool', 'windowactivate', '--sync', main);

    x11(x, 'xdotool', 'key', 'ctrl+alt+z');
    await waitFor(() => !shown(), 5000, 'the window hidden');

    x11(x, 'xdotool', 'key', 'ctrl+alt+z');
    await waitFor(shown, 5000, 'the window shown again');

    // A text the parser refuses leaves no hotkey behind.
    assert.deepEqual(await hotkey(app, 'Control+Alt+Nope'),
      { ok: false, error: '快捷键写法不对：Control+Alt+Nope' });
    x11(x, 'xdotool', 'key', 'ctrl+alt+z');
    await sleep(500);
    assert.equal(shown(), true);
  });
});

// Held for 2 s with the server's auto-repeat on, the combination toggles once, under every
// window manager and without one, with the window left where it opened for a while first,
// as a user does.
for (const wm of [...Object.keys(WINDOW_MANAGERS), false]) {
  test(`${wm ? `under ${wm}` : 'without a window manager'} holding the combination toggles the window once`, async () => {
    await withProgram({ wm }, async (x, app) => {
      const main = await app.mainWindow();
      const geometry = () => windowGeometry(x, main);
      await waitFor(() => geometry().viewable, 10000, 'the window on screen');
      assert.equal((await hotkey(app, 'Control+Alt+KeyZ')).ok, true);
      x11(x, 'xset', 'r', 'on');
      x11(x, 'xdotool', 'mousemove', '1270', '1014');
      await sleep(1500);
      // The keyboard on the window: the window manager activates it; without one, it is set.
      x11(x, 'xdotool', wm ? 'windowactivate' : 'windowfocus', '--sync', main);
      const opened = geometry();
      const hold = async () => {
        x11(x, 'xdotool', 'keydown', 'ctrl+alt+z');
        await sleep(2000);
        x11(x, 'xdotool', 'keyup', 'z');
        x11(x, 'xdotool', 'keyup', 'ctrl+alt');
        await sleep(500);
      };
      const mapping = await watchMapping(x, main);
      try {
        await hold();
        await waitFor(() => !geometry().viewable, 5000, 'the window hidden');
        assert.deepEqual(mapping.changes(), ['unmap']);
        await hold();
        await waitFor(() => geometry().viewable, 5000, 'the window shown again');
        assert.deepEqual(mapping.changes(), ['unmap', 'map']);
        assert.deepEqual(geometry(), opened);
      } finally {
        mapping.stop();
      }
    });
  });
}
