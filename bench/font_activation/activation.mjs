// Font activation through the real bridge, with a private fontconfig cache:
//  - the first fc-list after a fontOn or fontOff of 1,000 files, against warm ones;
//  - a fontOn of 5,000 files that are active already (the program's start).
// Usage: node bench/font_activation/activation.mjs, with LUMO_BRIDGE naming the built
// bridge. The files are hard links (else copies) of the fonts installed here; the
// 1,000 are collections where there are any, as bench/scan/install-fonts.sh brings.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { median } from '../support/measure.mjs';

const bridgePath = process.env.LUMO_BRIDGE;
if (!bridgePath) throw new Error('LUMO_BRIDGE is not set; run the CMake target bench_font_activation');
const PART = 100;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-activation-'));
for (const sub of ['config', 'run', 'cache', 'files']) fs.mkdirSync(path.join(root, sub), { mode: 0o700 });
// With root's rights fontconfig would write its caches to the system's cache folder.
fs.writeFileSync(
  path.join(root, 'fonts.conf'),
  `<?xml version="1.0"?>\n<fontconfig>\n  <cachedir>${root}/cache/fontconfig</cachedir>\n` +
    '  <include>/etc/fonts/fonts.conf</include>\n</fontconfig>\n',
);
const env = {
  ...process.env,
  XDG_CONFIG_HOME: path.join(root, 'config'),
  XDG_RUNTIME_DIR: path.join(root, 'run'),
  XDG_CACHE_HOME: path.join(root, 'cache'),
  FONTCONFIG_FILE: path.join(root, 'fonts.conf'),
};

function installedFonts() {
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && /\.(ttf|otf|ttc|otc)$/i.test(e.name)) found.push(p);
    }
  };
  walk('/usr/share/fonts');
  return found.sort();
}

// `count` files outside every font folder, cycling through `sources`.
function makeFiles(label, sources, count) {
  const dir = path.join(root, 'files', label);
  fs.mkdirSync(dir);
  return Array.from({ length: count }, (_, i) => {
    const source = sources[i % sources.length];
    const file = path.join(dir, `${String(i).padStart(5, '0')}-${path.basename(source)}`);
    try {
      fs.linkSync(source, file);
    } catch {
      fs.copyFileSync(source, file);
    }
    return file;
  });
}

const bridge = spawn(bridgePath, [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
const waiting = new Map();
readline.createInterface({ input: bridge.stdout }).on('line', (line) => {
  const reply = JSON.parse(line);
  waiting.get(reply.id)(reply);
  waiting.delete(reply.id);
});
let nextId = 1;
function call(m, a) {
  const id = nextId++;
  bridge.stdin.write(JSON.stringify({ id, m, a }) + '\n');
  return new Promise((resolve) => waiting.set(id, resolve));
}

async function timed(fn) {
  const started = process.hrtime.bigint();
  const value = await fn();
  return { value, seconds: Number(process.hrtime.bigint() - started) / 1e9 };
}

// One call per part, as the page sends them; fails on any path that was not ok.
async function inParts(m, paths) {
  let slowest = 0;
  for (let i = 0; i < paths.length; i += PART) {
    const { value, seconds } = await timed(() => call(m, { paths: paths.slice(i, i + PART) }));
    if (!value.ok) throw new Error(`${m}: ${value.error}`);
    const bad = value.data.find((r) => !r.ok);
    if (bad) throw new Error(`${m} ${bad.path}: ${bad.error}`);
    slowest = Math.max(slowest, seconds);
  }
  return slowest;
}

function fcList() {
  const started = process.hrtime.bigint();
  const run = spawnSync('fc-list', ['--format', '%{file}\n'], { env, maxBuffer: 1 << 28 });
  if (run.status !== 0) throw new Error('fc-list failed');
  return Number(process.hrtime.bigint() - started) / 1e9;
}

const fmt = (s) => `${s.toFixed(3)} s`;
try {
  const fonts = installedFonts();
  if (!fonts.length) throw new Error('no fonts under /usr/share/fonts');
  const collections = fonts.filter((f) => /\.(ttc|otc)$/i.test(f));
  const heavy = makeFiles('thousand', collections.length ? collections : fonts, 1000);
  const many = makeFiles('five-thousand', fonts, 5000);
  console.log(`${fonts.length} installed fonts, ${collections.length} of them collections`);

  fcList();
  console.log(`warm fc-list before any activation: ${fmt(median([fcList(), fcList(), fcList()]))}`);

  // The first fc-list after a change against warm ones of the same fonts right after it.
  const report = (what) => {
    const next = fcList();
    const warm = median([fcList(), fcList(), fcList()]);
    console.log(
      `fc-list after ${what}: ${fmt(next)}, warm ${fmt(warm)}, ratio ${(next / warm).toFixed(2)} (target ≤ 2)`,
    );
  };
  let slowest = await inParts('fontOn', heavy);
  console.log(`fontOn of 1,000 collection files in parts of ${PART}: slowest part ${fmt(slowest)}`);
  report('fontOn of 1,000 files');
  await inParts('fontOff', heavy.slice(0, 1));
  report('fontOff of 1 file');
  await inParts('fontOff', heavy.slice(1));
  report('fontOff of 999 files');

  slowest = await inParts('fontOn', many);
  console.log(`fontOn of 5,000 files in parts of ${PART}: slowest part ${fmt(slowest)}`);
  report('fontOn of 5,000 files');
  const again = await timed(() => call('fontOn', { paths: many }));
  if (!again.value.ok || again.value.data.some((r) => !r.ok)) throw new Error('re-activation failed');
  console.log(
    `fontOn of 5,000 active files in one call: ${fmt(again.seconds)}, ratio to the 1 s budget ` +
      `${again.seconds.toFixed(2)} (target < 1)`,
  );
  report('re-activation of 5,000 files');
} finally {
  bridge.stdin.end();
  await new Promise((r) => bridge.on('close', r));
  fs.rmSync(root, { recursive: true, force: true });
}
