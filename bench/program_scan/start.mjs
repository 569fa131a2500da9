// Font loading in the real program, for a first start (no scan cache) and a second start (same
// folders, cache in place): time from process start to `init` answered and the scan time the
// program logs itself, against references measured in the same run:
// - the machine's corpus (the system font folders; bench/scan/install-fonts.sh adds a large one,
//   and a folder named on the command line joins them as the profile's font folder): fc-scan of
//   the same folders, and the font core's own scan of them with direct file reads (lm-core in
//   this process), which the program's scan is set against;
// - 10,000 small fonts generated here into the profile's font folder: fc-cache of that folder,
//   which the first start is set against.
// Usage: node bench/program_scan/start.mjs [runs, default 3] [extra corpus folder]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { startDisplay, startProgram, freshDirs, waitFor } from '../../tests/support/harness.mjs';
import { fcCache, writeGeneratedFonts } from '../support/generated-fonts.mjs';

const require = createRequire(import.meta.url);
const { scan } = require('../../core/scanner.js');
const { fileIo } = require('../../tests/fonts/io.js');

const runs = Number(process.argv[2] || 3);
const extraCorpus = process.argv[3];
const GENERATED = 10000;
const AIM = { scanVsCore: 1.2, generatedFirstVsFcCache: 3 };
const SUMMARY = /字体：文件 (\d+) 个（新解析 (\d+)），家族 (\d+) 个，(\d+) ms/;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const msSince = (t) => Number(process.hrtime.bigint() - t) / 1e6;

function fcScan(dirs) {
  const t = process.hrtime.bigint();
  const r = spawnSync('fc-scan', ['--format', '%{file}\n', ...dirs.filter((d) => fs.existsSync(d))], {
    maxBuffer: 1 << 28,
  });
  if (r.status !== 0) throw new Error(`fc-scan failed: ${r.stderr}`);
  return msSince(t);
}

// Direct reads, each folder listed in the order the system gives, as the program lists them.
const directIo = {
  ...fileIo,
  async readdir(dir) {
    const names = [];
    for await (const entry of await fs.promises.opendir(dir)) names.push(entry.name);
    return names;
  },
};

async function coreScan(dirs) {
  const t = process.hrtime.bigint();
  const result = await scan(directIo, dirs, null);
  return { ms: msSince(t), cache: JSON.stringify(result.cache) };
}

// A fresh profile whose own font folder ($XDG_DATA_HOME/fonts) is a link to `folder`.
function profileWith(folder) {
  const dirs = freshDirs();
  if (folder) fs.symlinkSync(folder, path.join(dirs.XDG_DATA_HOME, 'fonts'));
  return dirs;
}

// The folders the program scans in a profile: the system ones and the profile's own.
const scannedFolders = (dirs) => ['/usr/share/fonts', '/usr/local/share/fonts',
  path.join(dirs.XDG_DATA_HOME, 'fonts'), path.join(dirs.HOME, '.fonts')];

// One start: ms from process start to init answered, and the program's own summary.
async function start(display, dirs) {
  const logFile = path.join(dirs.TMPDIR, 'lumo-client', 'web.log');
  fs.rmSync(logFile, { force: true });
  const app = await startProgram(display, { dirs });
  try {
    await app.domReady;
    const domMs = msSince(app.started);
    await app.js("await Host.call('init'); return true;");
    const ms = msSince(app.started);
    const line = await waitFor(() => {
      const text = fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '';
      return text.match(SUMMARY);
    }, 20000, 'the summary line');
    return { ms, domMs, files: Number(line[1]), parsed: Number(line[2]), families: Number(line[3]), scanMs: Number(line[4]) };
  } finally {
    await app.stop();
  }
}

const cacheOf = (dirs) => fs.readFileSync(path.join(dirs.XDG_CONFIG_HOME, '砚川', 'client-scan-cache.json'), 'utf8');

const row = (name, value, ref, aim) => {
  const ratio = value / ref;
  console.log(`${name.padEnd(44)} ${value.toFixed(0).padStart(6)} ms  ratio ${ratio.toFixed(2)}` +
    (aim ? `  aim ratio <= ${aim}${ratio <= aim ? '' : ' (missed)'}` : ''));
};

const generatedRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-generated-'));
writeGeneratedFonts(generatedRoot, GENERATED);
const display = await startDisplay();
try {
  const folders = scannedFolders(profileWith(extraCorpus));
  fcScan(folders); // warm the page cache for every side
  await coreScan(folders);
  const fc = [];
  const core = [];
  const first = [];
  const second = [];
  const genFc = [];
  const genFirst = [];
  const genSecond = [];
  let seen;
  let genSeen;
  for (let i = 0; i < runs; i++) {
    const dirs = profileWith(extraCorpus);
    fc.push(fcScan(scannedFolders(dirs)));
    const direct = await coreScan(scannedFolders(dirs));
    core.push(direct.ms);
    first.push(await start(display, dirs));
    // The program's scan finds what the core finds reading the files itself, byte for byte.
    if (cacheOf(dirs) !== direct.cache) throw new Error('the program\'s scan cache differs from the core\'s own scan');
    second.push(await start(display, dirs));
    seen = first[first.length - 1];
    if (second[second.length - 1].parsed !== 0) throw new Error('the second start parsed files again');

    const gen = profileWith(generatedRoot);
    genFc.push(fcCache(gen, path.join(gen.XDG_DATA_HOME, 'fonts')));
    genFirst.push(await start(display, gen));
    genSecond.push(await start(display, gen));
    genSeen = genFirst[genFirst.length - 1];
  }
  const fcRef = median(fc);
  const coreRef = median(core);
  console.log(`corpus: ${seen.files} font files, ${seen.families} families; runs: ${runs} (medians)`);
  console.log(`${'fc-scan of the same folders'.padEnd(44)} ${fcRef.toFixed(0).padStart(6)} ms`);
  console.log(`${'font core scan, direct reads'.padEnd(44)} ${coreRef.toFixed(0).padStart(6)} ms  ratio ${(coreRef / fcRef).toFixed(2)} to fc-scan`);
  const m = (list, key) => median(list.map((r) => r[key]));
  row('first start: start to page loaded', m(first, 'domMs'), fcRef);
  row('first start: start to init', m(first, 'ms'), fcRef);
  row('first start: scan (program log) vs core scan', m(first, 'scanMs'), coreRef, AIM.scanVsCore);
  row('second start: start to init', m(second, 'ms'), fcRef);
  row('second start: scan (program log)', m(second, 'scanMs'), fcRef);
  const genRef = median(genFc);
  console.log(`generated: ${genSeen.files} font files, ${genSeen.families} families (with the system's)`);
  console.log(`${'fc-cache of the generated folder'.padEnd(44)} ${genRef.toFixed(0).padStart(6)} ms`);
  row('generated, first start: start to init', m(genFirst, 'ms'), genRef, AIM.generatedFirstVsFcCache);
  row('generated, first start: scan (program log)', m(genFirst, 'scanMs'), genRef);
  row('generated, second start: start to init', m(genSecond, 'ms'), genRef);
} finally {
  await display.stop();
  fs.rmSync(generatedRoot, { recursive: true, force: true });
}
