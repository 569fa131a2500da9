// What another local user or a hostile sender can put in the program's way, in the real
// program: a FIFO where the page log is written, a font collection that claims gigabytes,
// library files in other encodings or with a copy that cannot be made, and a page that must
// not reach the network even when a name slips through unescaped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { freshDirs, startDisplay, startProgram, waitFor } from '../support/harness.mjs';

const NOBODY = 65534;

// The page is ready and the panel has started: its list shows and no start failure.
async function panelStarted(app) {
  await Promise.race([app.domReady, app.exited.then((e) => assert.fail(`the program ended (${e.code}, ${e.signal}): ` +
    app.stderr))]);
  await waitFor(() => app.js(`
  const text = document.getElementById('loadText').textContent;
  if (/失败/.test(text)) throw new Error(text);
  return document.getElementById('loading').classList.contains('gone') && document.querySelectorAll('#list .row').length > 0;
  `), 60000, 'the panel');
}

async function started(t, dirs, env) {
  const x = await startDisplay({});
  t.after(() => x.stop());
  const app = await startProgram(x, { dirs, env });
  t.after(() => app.stop());
  await panelStarted(app);
  return app;
}

const libraryPath = (dirs) => path.join(dirs.XDG_CONFIG_HOME, '砚川', 'library.json');
const modeOf = (file) => fs.lstatSync(file).mode & 0o777;

// Stars the first family of the list and waits for the library to reach the disk.
async function starFirst(app) {
  const id = await app.js('const f = cur[0]; meta(f.id).fav = true; save(); return f.id;');
  await waitFor(() => {
    const file = libraryPath(app.dirs);
    return fs.existsSync(file) && JSON.parse(fs.readFileSync(file, 'utf8')).fonts[id]?.fav === true;
  }, 10000, 'the library saved');
  return id;
}

// Another user can make <tmp>lumo-client before the program does (or open it to everyone) and
// plant a FIFO at the log's temporary name: the first log write used to wait on it for ever
// and hold every later write behind it, the start's own included.
test('a FIFO planted in the page log\'s folder stops no write, and the log is written where nobody else reads it',
  { timeout: 200000 }, async (t) => {
    for (const owner of ['this user', 'another user']) {
      await t.test(owner, async (t) => {
        const dirs = freshDirs();
        const planted = path.join(dirs.TMPDIR, 'lumo-client');
        fs.mkdirSync(planted);
        fs.chmodSync(planted, 0o777);
        execFileSync('mkfifo', [path.join(planted, 'web.tmp~')]);
        if (owner === 'another user') fs.chownSync(planted, NOBODY, NOBODY);
        const app = await started(t, dirs);
        await starFirst(app);
        if (owner === 'this user') {
          assert.equal(modeOf(planted), 0o700, 'the folder is made private');
        } else {
          const log = path.join(dirs.XDG_RUNTIME_DIR, 'lumo-client', 'web.log');
          await waitFor(() => fs.existsSync(log) && fs.readFileSync(log, 'utf8').includes('页面载入'), 10000,
            'the page log in the runtime folder');
          assert.deepEqual(fs.readdirSync(planted), ['web.tmp~'], 'nothing is written in the other user\'s folder');
          assert.equal(modeOf(planted), 0o777, 'another user\'s folder is left as it is');
          assert.match(app.stderr, /网页日志改写在 .*lumo-client 里/);
        }
      });
    }
  });
