// What the road tests share: the program copied beside the test bridge, and a user's
// mouse and keyboard on its window.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { programPath, startDisplay, startProgram, waitFor, windowGeometry, x11 } from '../../support/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Copies the program into a folder of its own with the test bridge beside it (the
// program starts the bridge that lies beside its executable) and points the harness
// at the copy. `road.control(obj)` steers the bridge, `road.state()` reads its model.
// The built LuMoBridge beside the original program serves what the test bridge does not.
export function programWithTestBridge(t) {
  const realBridge = path.join(path.dirname(programPath()), 'LuMoBridge');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-road-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const program = path.join(folder, path.basename(programPath()));
  fs.copyFileSync(programPath(), program);
  fs.chmodSync(program, 0o755);
  const bridge = path.join(folder, 'LuMoBridge');
  fs.writeFileSync(bridge,
    `#!/bin/sh\nexec '${process.execPath}' '${path.join(here, 'bridge.cjs')}'\n`);
  fs.chmodSync(bridge, 0o755);
  // The copy serves this test only: the tests after it start the program they named.
  const named = process.env.LUMO_PROGRAM;
  t.after(() => {
    if (named === undefined) delete process.env.LUMO_PROGRAM;
    else process.env.LUMO_PROGRAM = named;
  });
  process.env.LUMO_PROGRAM = program;
  const dir = path.join(folder, 'road');
  fs.mkdirSync(dir);
  const stateFile = path.join(dir, 'state.json');
  return {
    env: { LUMO_ROAD_DIR: dir, LUMO_ROAD_REAL_BRIDGE: realBridge },
    control: (value) => fs.writeFileSync(path.join(dir, 'control.json'), JSON.stringify(value)),
    state: () => (fs.existsSync(stateFile) ? JSON.parse(fs.readFileSync(stateFile, 'utf8')) : null),
  };
}

// Clicks the first element matching `selector` with the real pointer: in its centre, or
// `fromBottom` pixels above its bottom edge; `button` 3 is the right button; `count` 2 a double click.
export async function click(x, app, win, selector, { button = 1, fromBottom, count = 1 } = {}) {
  const at = await waitFor(() => app.js(`
    const el = document.querySelector(${JSON.stringify(selector)});
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    const y = ${fromBottom === undefined ? 'r.top + r.height / 2' : `r.bottom - ${Number(fromBottom)}`};
    return r.width && r.height ? [Math.round(r.left + r.width / 2), Math.round(y)] : null;
  `), 10000, `the element ${selector}`);
  x11(x, 'xdotool', 'mousemove', '--window', win, String(at[0]), String(at[1]));
  x11(x, 'xdotool', 'click', '--repeat', String(count), '--delay', '80', String(button));
}

// Whether the web engine shows a pop-up menu of its own (a GTK menu window of the program).
export const engineMenu = (x, app) => app.windows().some((id) =>
  /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(x11(x, 'xprop', '-id', id, '_NET_WM_WINDOW_TYPE') || '') &&
  windowGeometry(x, id).viewable);

// Whether the page's layer (menu, sheet, the dialog) with this id shows.
export const layerShown = (app, id) =>
  app.js(`return document.getElementById(${JSON.stringify(id)}).classList.contains('show')`);

// The title of the page's dialog while it shows, else null.
export const dialogTitle = (app) => app.js(`const d = document.getElementById('dialog');
  return d.classList.contains('show') ? document.getElementById('dlgTitle').textContent : null;`);

// Clicks a button of the page's dialog and waits until the dialog has taken the answer (it
// closed or asks its next question). Just after a desktop file chooser closed, the window
// manager may not pass a click on to the window yet; then the click is given again, as a
// user would.
export async function clickDialogButton(x, app, win, selector) {
  const before = await dialogTitle(app);
  for (let tries = 1; ; tries++) {
    await click(x, app, win, selector);
    try {
      await waitFor(async () => (await dialogTitle(app)) !== before, 1500, `the dialog to take ${selector}`);
      return;
    } catch (e) {
      if (tries === 4) throw e;
    }
  }
}

// Presses keys on the focused window.
export function press(x, win, ...keys) {
  x11(x, 'xdotool', 'windowactivate', '--sync', win);
  for (const key of keys) x11(x, 'xdotool', 'key', key);
}

export const pageText = (app, selector) =>
  app.js(`const el = document.querySelector(${JSON.stringify(selector)}); return el ? el.textContent : null;`);

// The library the page keeps for the program, and what it holds now (null before the first save).
export const libraryFile = (app) => path.join(app.dirs.XDG_CONFIG_HOME, '砚川', 'library.json');
export const readLibrary = (file) => (fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null);

// Answers the page's dialog by typing into its field and pressing Enter.
export async function answerDialog(x, app, win, text) {
  const shown = async () => (await dialogTitle(app)) !== null;
  await waitFor(shown, 10000, 'the dialog');
  press(x, win, 'ctrl+a');
  x11(x, 'xdotool', 'type', '--delay', '20', text);
  press(x, win, 'Return');
  await waitFor(async () => !(await shown()), 10000, 'the dialog closed');
}

// Opens the context menu of the family on list row `row` with the right mouse button.
export async function openContextMenu(x, app, win, row) {
  await click(x, app, win, `#list .row[data-i="${row}"] .pv`);
  x11(x, 'xdotool', 'click', '3');
  await waitFor(() => app.js(`return document.getElementById('ctx').classList.contains('show');`), 10000,
    'the context menu');
}

// The list row of a family, for the mouse.
export const rowOf = (app, id) => app.js(`return cur.findIndex((g) => g.id === ${JSON.stringify(id)});`);

// Starts the program on a display of its own, both ended after test `t`, and skips the tour
// that covers the list on a first start. Gives the display, the program and its window.
// `options` go to startProgram.
export async function startAtList(t, options) {
  const x = await startDisplay({ wm: true });
  t.after(() => x.stop());
  const app = await startProgram(x, options);
  t.after(() => app.stop());
  await app.domReady;
  const win = await app.mainWindow();
  await waitFor(() => startingPage(app, `return document.querySelectorAll('#list .row').length > 1 &&
    document.getElementById('tour').classList.contains('show');`), 60000, 'the list under the tour');
  await click(x, app, win, '#tourSkip');
  return { x, app, win };
}

// Keeps every toast the page shows from now on, so that a toast shown twice is told apart.
export async function watchToasts(app) {
  await app.js(`const el = document.getElementById('toast');
    window.seenToasts = [];
    new MutationObserver(() => seenToasts.push(el.textContent)).observe(el, { childList: true, characterData: true });
    return true;`);
  let from = 0;
  // Waits for the toast `text` after the ones waited for before.
  return async (text) => {
    from = await waitFor(async () => (await app.js('return seenToasts;')).indexOf(text, from) + 1, 10000,
      `the toast ${text}`);
  };
}

// The page is ready and the panel has started: its list shows and no start failure.
export async function panelStarted(app) {
  await Promise.race([app.domReady, app.exited.then((e) => assert.fail(`the program ended (${e.code}, ${e.signal}): ` +
    app.stderr))]);
  await waitFor(() => startingPage(app, `
  const text = document.getElementById('loadText').textContent;
  if (/失败/.test(text)) throw new Error(text);
  return document.getElementById('loading').classList.contains('gone') && document.querySelectorAll('#list .row').length > 0;
  `), 60000, 'the panel');
}

// Runs `body` in a page that is still starting. A call in the page's first second now and then
// comes back from WebKit as "Unsupported result type" rather than with its value: that answer
// counts as not ready yet, provided the page was loaded once and only once.
async function startingPage(app, body) {
  try {
    return await app.js(body);
  } catch (e) {
    if (!/Unsupported result type/.test(e.message)) throw e;
    assert.equal(app.pageLoads, 1, 'the page was loaded once');
    return false;
  }
}
