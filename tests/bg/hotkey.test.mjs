// The global hotkey in the real program: the page registers a combination, and
// pressing it anywhere hides the focused main window and shows it again.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { waitFor, windowGeometry, x11, sleep, withProgram } from '../support/harness.mjs';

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
