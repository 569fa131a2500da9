// The library through the real program: a user stars, renames and tags families with
// the mouse and keyboard, the page writes library.json, and changes another program
// makes to that file reach the open page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { waitFor } from '../support/harness.mjs';
import {
  answerDialog, click, libraryFile, openContextMenu, pageText, readLibrary, rowOf, startAtList,
} from './road/user.mjs';

async function waitToast(app, text) {
  await waitFor(async () => (await pageText(app, '#toast')) === text, 10000, `the toast ${text}`);
}

const listedIds = (app) => app.js('return cur.map((f) => f.id);');

test('star, rename and tag by hand; outside edits of library.json reach the page', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  const libFile = libraryFile(app);
  const [a, b] = await app.js('return cur.slice(0, 2).map((f) => ({ id: f.id, name: f.name }));');

  // The star.
  await click(x, app, win, '#list .row[data-i="0"] [data-a="star"]');
  await waitToast(app, '已收藏');
  await waitFor(() => readLibrary(libFile)?.fonts?.[a.id]?.fav === true, 10000, 'the star saved');

  // Rename from the context menu; the row shows the new name and the file keeps it.
  await openContextMenu(x, app, win, await rowOf(app, b.id));
  await click(x, app, win, '#ctx [data-act="rename"]');
  await answerDialog(x, app, win, 'Road Alias');
  await waitFor(() => readLibrary(libFile)?.fonts?.[b.id]?.alias === 'Road Alias', 10000, 'the alias saved');
  assert.equal(await app.js(`return disp(byId.get(${JSON.stringify(b.id)}));`), 'Road Alias');

  // A new tag from the context menu.
  await openContextMenu(x, app, win, await rowOf(app, a.id));
  await click(x, app, win, '#ctx [data-newtag]');
  await answerDialog(x, app, win, 'roadtag');
  await waitToast(app, '已加上「\u2068roadtag\u2069」');
  await waitFor(() => {
    const lib = readLibrary(libFile);
    const tag = lib && lib.tags.find((g) => g && g.name === 'roadtag');
    return tag && (lib.fonts[a.id].tags || []).includes(tag.id);
  }, 10000, 'the tag saved');

  // The 收藏 view lists the starred family alone.
  await click(x, app, win, '#views [data-view="fav"]');
  await waitFor(async () => JSON.stringify(await listedIds(app)) === JSON.stringify([a.id]), 10000, 'the star view');

  // Another program moves the star and the name; the open page follows.
  const lib = readLibrary(libFile);
  lib.fonts[a.id].fav = false;
  lib.fonts[b.id] = { ...lib.fonts[b.id], fav: true, alias: 'Outside Name' };
  fs.writeFileSync(libFile + '.tmp', JSON.stringify(lib));
  fs.renameSync(libFile + '.tmp', libFile);
  await waitFor(async () => JSON.stringify(await listedIds(app)) === JSON.stringify([b.id]), 15000,
    'the star view after the outside edit');
  await waitFor(async () => (await pageText(app, '#list .row[data-i="0"] .pv')) === 'Outside Name', 10000,
    'the outside name in the row');
  assert.deepEqual(await app.js(`return tagsOf(byId.get(${JSON.stringify(a.id)})).map((id) => tagById(id).name);`),
    ['roadtag'], 'the tag survives the outside edit');
});
