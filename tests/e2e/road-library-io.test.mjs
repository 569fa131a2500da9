// The library's backup through the real program: a user exports it through the desktop's save
// dialog, changes it, and brings it back through the open dialog by merging and by replacing;
// a file that is no backup is refused and changes nothing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { chooseFile, waitFor } from '../support/harness.mjs';
import {
  answerDialog, click, clickDialogButton, dialogTitle, libraryFile, openContextMenu, readLibrary, rowOf,
  startAtList, watchToasts,
} from './road/user.mjs';

// An entry of the ⋯ menu.
async function moreMenu(x, app, win, act) {
  await click(x, app, win, '#moreBtn');
  await click(x, app, win, `#more [data-act="${act}"]`);
}

// What the list row of family `id` shows: its name, its star and the names of its tag dots.
const rowView = (app, id) => app.js(`
  const i = cur.findIndex((f) => f.id === ${JSON.stringify(id)});
  revealIndex(i);
  const row = rowEl(i);
  return row && {
    name: row.querySelector('.pv').textContent,
    starred: row.querySelector('[data-a="star"]').classList.contains('starred'),
    tags: [...row.querySelectorAll('.dots i')].map((d) => d.title),
  };`);

const tagNames = (lib, id) => (lib.fonts[id]?.tags || []).map((t) => lib.tags.find((g) => g.id === t)?.name);

test('export through the save dialog, merge and replace through the open dialog', { timeout: 240000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  const libFile = libraryFile(app);
  const backup = path.join(app.dirs.HOME, 'backup', 'road-backup.json');
  fs.mkdirSync(path.dirname(backup));
  const saved = (probe, what) => waitFor(() => {
    const lib = readLibrary(libFile);
    return lib && probe(lib);
  }, 10000, what);
  const shows = async (id, want, what) => {
    await waitFor(async () => JSON.stringify(await rowView(app, id)) === JSON.stringify(want), 10000, what);
  };

  const toastShown = await watchToasts(app);
  const [a, b] = await app.js('return cur.slice(0, 2).map((f) => ({ id: f.id, name: f.name }));');

  // By hand: the star of `a` switched (the toast says which way), a new tag on `a`, a name for `b`.
  const organise = async (starToast, tag, alias) => {
    await click(x, app, win, `#list .row[data-i="${await rowOf(app, a.id)}"] [data-a="star"]`);
    await toastShown(starToast);
    await openContextMenu(x, app, win, await rowOf(app, a.id));
    await click(x, app, win, '#ctx [data-newtag]');
    await answerDialog(x, app, win, tag);
    await toastShown(`已加上「\u2068${tag}\u2069」`);
    await openContextMenu(x, app, win, await rowOf(app, b.id));
    await click(x, app, win, '#ctx [data-act="rename"]');
    await answerDialog(x, app, win, alias);
  };

  // A star and a tag on one family, another name for the second.
  await organise('已收藏', 'roadtag', 'Road Alias');
  await saved((lib) => lib.fonts[b.id]?.alias === 'Road Alias' && lib.fonts[a.id]?.fav === true &&
    tagNames(lib, a.id).includes('roadtag'), 'the library saved');

  // Export: the file holds the library as it is saved.
  await moreMenu(x, app, win, 'export');
  await chooseFile(x, '导出栖墨资料库', backup);
  await toastShown('已导出 \u2068road-backup.json\u2069');
  const exported = JSON.parse(fs.readFileSync(backup, 'utf8'));
  assert.equal(exported.app, '栖墨');
  assert.equal(exported.type, 'library');
  assert.equal(exported.library.fonts[a.id].fav, true);
  assert.deepEqual(tagNames(exported.library, a.id), ['roadtag']);
  assert.equal(exported.library.fonts[b.id].alias, 'Road Alias');
  const before = readLibrary(libFile);
  assert.deepEqual([exported.library.tags, exported.library.fonts], [before.tags, before.fonts]);

  // The user then drops the star, adds a tag and renames the second family again.
  await organise('已取消收藏', 'later', 'Changed Alias');
  await saved((lib) => lib.fonts[b.id]?.alias === 'Changed Alias' && !lib.fonts[a.id]?.fav &&
    tagNames(lib, a.id).join() === 'roadtag,later', 'the changes saved');
  await shows(a.id, { name: a.name, starred: false, tags: ['roadtag', 'later'] }, 'the changed row');

  // Merge brings the star back and keeps what is newer here.
  await moreMenu(x, app, win, 'import');
  await chooseFile(x, '导入栖墨资料库', backup);
  await waitFor(async () => (await dialogTitle(app)) === '导入资料库', 10000, 'the merge question');
  await clickDialogButton(x, app, win, '#dlgOk');
  await toastShown('已导入');
  await shows(a.id, { name: a.name, starred: true, tags: ['roadtag', 'later'] }, 'the merged row');
  await shows(b.id, { name: 'Changed Alias', starred: false, tags: [] }, 'the kept name');
  await saved((lib) => lib.fonts[a.id]?.fav === true && tagNames(lib, a.id).join() === 'roadtag,later' &&
    lib.fonts[b.id]?.alias === 'Changed Alias', 'the merge saved');

  // Replace (the merge question's cancel, then its confirmation) gives back the export as it was.
  await moreMenu(x, app, win, 'import');
  await chooseFile(x, '导入栖墨资料库', backup);
  await waitFor(async () => (await dialogTitle(app)) === '导入资料库', 10000, 'the merge question');
  await clickDialogButton(x, app, win, '#dlgNo');
  await waitFor(async () => (await dialogTitle(app)) === '改为替换？', 10000, 'the replace question');
  await clickDialogButton(x, app, win, '#dlgOk');
  await toastShown('已导入');
  await shows(a.id, { name: a.name, starred: true, tags: ['roadtag'] }, 'the replaced row');
  await shows(b.id, { name: 'Road Alias', starred: false, tags: [] }, 'the exported name');
  const replaced = await saved((lib) => lib.fonts[b.id]?.alias === 'Road Alias' && lib, 'the replace saved');
  assert.deepEqual([replaced.tags, replaced.fonts], [exported.library.tags, exported.library.fonts]);
});

test('a file that is no backup is refused and leaves the library as it was', { timeout: 120000 }, async (t) => {
  const { x, app, win } = await startAtList(t);
  const libFile = libraryFile(app);

  const toastShown = await watchToasts(app);
  const a = await app.js('return cur[0].id;');
  await click(x, app, win, '#list .row[data-i="0"] [data-a="star"]');
  await toastShown('已收藏');
  await waitFor(() => readLibrary(libFile)?.fonts?.[a]?.fav === true, 10000, 'the star saved');

  // The library file itself is JSON with tags and fonts, but not an export.
  const kept = fs.readFileSync(libFile, 'utf8');
  const plain = path.join(app.dirs.HOME, 'plain-library.json');
  fs.writeFileSync(plain, JSON.stringify({ ...JSON.parse(kept), fonts: {}, tags: [] }));
  await moreMenu(x, app, win, 'import');
  await chooseFile(x, '导入栖墨资料库', plain);
  await toastShown('不是栖墨导出的文件');
  assert.equal(await dialogTitle(app), null, 'no merge question');
  assert.equal(fs.readFileSync(libFile, 'utf8'), kept);
  assert.equal(await app.js(`return isFav(byId.get(${JSON.stringify(a)}));`), true);
});
