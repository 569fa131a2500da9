// The host layer inside the real program under Xvfb: the machine's fonts, the scan
// cache across two starts, and the page log.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startDisplay, startProgram, freshDirs, waitFor } from '../support/harness.mjs';

const FONT_FILE = /\.(?:ttf|otf|ttc|otc)$/i;
const SUMMARY = /^\d\d:\d\d:\d\d log 字体：文件 (\d+) 个（新解析 (\d+)），家族 (\d+) 个，\d+ ms$/gm;

// Font files below the folders the way the scanner walks them: six levels deep, links
// followed, each file once.
function fontFiles(dirs) {
  const found = new Set();
  const walk = (dir, depth) => {
    let names;
    try {
      names = fs.readdirSync(dir);
    } catch {
      return;
    }
    for (const name of names) {
      const file = path.join(dir, name);
      if (FONT_FILE.test(name)) {
        found.add(file);
        continue;
      }
      if (depth >= 6 || /\.(?:app|bundle|framework)$/i.test(name)) continue;
      try {
        if (fs.statSync(file).isDirectory()) walk(file, depth + 1);
      } catch {
        // A broken link is skipped like the scanner skips it.
      }
    }
  };
  for (const dir of dirs) walk(dir, 0);
  return found;
}

// One start: the page's own init, then ours; the summary lines of the page log.
async function run(display, dirs, more = async () => {}) {
  const logFile = path.join(dirs.TMPDIR, 'lumo-client', 'web.log');
  fs.rmSync(logFile, { force: true });
  const app = await startProgram(display, { dirs });
  try {
    const ended = app.exited.then((e) => {
      throw new Error(`the program ended (${e.code ?? e.signal}): ${app.stderr}`);
    });
    ended.catch(() => {});
    await Promise.race([app.domReady, ended]);
    const reply = await app.js(`
      const r = await Host.call('init');
      return { host: r.host, version: r.version, fams: r.fams.map((f) => [f.id, f.en, f.zh, f.n]) };
    `);
    const summaries = await waitFor(() => {
      const text = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
      const lines = [...text.matchAll(SUMMARY)];
      return lines.length >= 1 && lines;
    }, 10000, 'the summary line in web.log');
    await more(app);
    return { reply, summaries };
  } finally {
    await app.stop();
  }
}

test('init lists the machine\'s fonts, the cache is written once, and web.log records the scan', { timeout: 600000 }, async (t) => {
  const display = await startDisplay();
  t.after(() => display.stop());
  const dirs = freshDirs();
  const cacheFile = path.join(dirs.XDG_CONFIG_HOME, '砚川', 'client-scan-cache.json');
  const files = fontFiles([
    '/usr/share/fonts',
    '/usr/local/share/fonts',
    path.join(dirs.XDG_DATA_HOME, 'fonts'),
    path.join(dirs.HOME, '.fonts'),
  ]);
  assert.ok(files.size > 0, 'the machine has fonts');

  const first = await run(display, dirs);
  assert.equal(first.reply.host, '栖墨');
  const [total, parsed, families] = first.summaries[0].slice(1).map(Number);
  assert.equal(total, files.size, 'every font file of the system folders was found');
  assert.equal(parsed, files.size, 'the first start parses every file');
  assert.equal(families, first.reply.fams.length);
  const names = new Set(first.reply.fams.flatMap(([id, en, zh]) => [id, en, zh]));
  for (const family of ['DejaVu Sans', 'DejaVu Sans Mono']) assert.ok(names.has(family), family);
  // fonts-wqy-zenhei names its family in simplified and in traditional Chinese; the panel
  // shows the simplified one.
  const zenHei = first.reply.fams.find(([, en]) => en === 'WenQuanYi Zen Hei');
  assert.equal(zenHei?.[2], '文泉驿正黑', 'a family with a Chinese name');

  const cache = JSON.parse(fs.readFileSync(cacheFile, 'utf8'));
  assert.equal(cache.v, 4);
  assert.equal(Object.keys(cache.files).length, files.size);
  const written = fs.statSync(cacheFile);

  // The shell's event channel reaches the host layer: a new design program in use is
  // announced to the panel.
  const second = await run(display, dirs, async (app) => {
    await app.js("window.heard = []; Host.on('docChanged', () => heard.push(1)); return true;");
    await app.emit({ event: 'target', data: { kind: 'ps', name: 'Photoshop', path: '', bundle: '', pid: 42 } });
    await waitFor(async () => (await app.js('return heard.length;')) === 1, 10000, 'docChanged');
  });
  assert.deepEqual(second.reply.fams, first.reply.fams);
  for (const line of second.summaries) assert.equal(Number(line[2]), 0, 'nothing parsed again');
  const after = fs.statSync(cacheFile);
  assert.equal(after.ino, written.ino, 'the cache file was not replaced');
  assert.equal(after.mtimeMs, written.mtimeMs, 'the cache file was not rewritten');
});
