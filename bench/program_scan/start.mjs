// Font loading in the real program: time from process start to `init` answered, and the
// scan time the program logs itself, for a first start (no scan cache) and a second start
// (same folders, cache in place), as ratios of fc-scan over the same font folders in the
// same run. The program scans the system font folders, so the corpus is what is installed
// there (bench/scan/install-fonts.sh adds a large one).
// Usage: node bench/program_scan/start.mjs [runs, default 3]; LUMO_PROGRAM names the program.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { startDisplay, startProgram, freshDirs, waitFor } from '../../tests/support/harness.mjs';

const runs = Number(process.argv[2] || 3);
const SUMMARY = /字体：文件 (\d+) 个（新解析 (\d+)），家族 (\d+) 个，(\d+) ms/;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function fcScan(dirs) {
  const t = process.hrtime.bigint();
  const r = spawnSync('fc-scan', ['--format', '%{file}\n', ...dirs.filter((d) => fs.existsSync(d))], {
    maxBuffer: 1 << 28,
  });
  if (r.status !== 0) throw new Error(`fc-scan failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t) / 1e6;
}

// One start: ms from process start to init answered, and the program's own summary.
async function start(display, dirs) {
  const logFile = path.join(dirs.TMPDIR, 'lumo-client', 'web.log');
  fs.rmSync(logFile, { force: true });
  const app = await startProgram(display, { dirs });
  try {
    await app.domReady;
    const domMs = Number(process.hrtime.bigint() - app.started) / 1e6;
    await app.js("await Host.call('init'); return true;");
    const ms = Number(process.hrtime.bigint() - app.started) / 1e6;
    const line = await waitFor(() => {
      const text = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
      return text.match(SUMMARY);
    }, 20000, 'the summary line');
    return { ms, domMs, files: Number(line[1]), parsed: Number(line[2]), families: Number(line[3]), scanMs: Number(line[4]) };
  } finally {
    await app.stop();
  }
}

const display = await startDisplay();
try {
  const sample = freshDirs();
  const folders = ['/usr/share/fonts', '/usr/local/share/fonts', path.join(sample.XDG_DATA_HOME, 'fonts'),
    path.join(sample.HOME, '.fonts')];
  fcScan(folders); // warm the page cache for both sides
  const fc = [];
  const first = [];
  const second = [];
  let seen;
  for (let i = 0; i < runs; i++) {
    fc.push(fcScan(folders));
    const dirs = freshDirs();
    first.push(await start(display, dirs));
    second.push(await start(display, dirs));
    seen = first[first.length - 1];
    if (second[second.length - 1].parsed !== 0) throw new Error('the second start parsed files again');
  }
  const ref = median(fc);
  const row = (name, list, key) => {
    const m = median(list.map((r) => r[key]));
    console.log(`${name.padEnd(36)} ${m.toFixed(0).padStart(6)} ms  ratio ${(m / ref).toFixed(2)}`);
  };
  console.log(`corpus: ${seen.files} font files, ${seen.families} families; runs: ${runs} (medians)`);
  console.log(`${'fc-scan of the same folders'.padEnd(36)} ${ref.toFixed(0).padStart(6)} ms`);
  row('first start: start to page loaded', first, 'domMs');
  row('first start: start to init', first, 'ms');
  row('first start: scan (program log)', first, 'scanMs');
  row('second start: start to page loaded', second, 'domMs');
  row('second start: start to init', second, 'ms');
  row('second start: scan (program log)', second, 'scanMs');
} finally {
  await display.stop();
}
