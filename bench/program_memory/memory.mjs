// The real program from process start to its first painted family list, and its memory
// once the list is painted, with the machine's font folders (the large corpus of
// bench/scan/install-fonts.sh) against references measured in the same run:
// - time: the bare GTK + WebKitGTK window's start to DOMContentLoaded;
// - memory: the same program on a fresh profile whose system font folders are empty
//   (an empty tmpfs over them in a mount namespace of its own, which needs unshare -m).
// The same starts again with a library of 20,000 font files: the machine's corpus and, in an
// enabled folder of the profile, links to its files under distinct names in nested folders,
// made here; each of its figures beside the machine's corpus alone.
// Usage: node bench/program_memory/memory.mjs <bare window binary> [rounds, default 3]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshDirs, programPath, sleep, startDisplay, startProgram } from '../../tests/support/harness.mjs';
import { median, runBare, treePss } from '../support/measure.mjs';

const [bare, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 3);
const SETTLE_MS = 1500;
const SYSTEM_FONT_DIRS = ['/usr/share/fonts', '/usr/local/share/fonts'].filter((d) => fs.existsSync(d));
const LARGE = 20000;
const FONT_FILE = /\.(?:ttf|otf|ttc|otc)$/i;
// Aims for the large library against the machine's corpus alone.
const AIM = { secondStart: 2, memory: 2 };

// Resolves once the fonts are loaded (the loading bar gone, the list rendered) and a
// frame has been painted after that, with the page's moments of that start (ms since the
// epoch): navigation start, DOMContentLoaded, the families shown (init answered and the
// list rendered) and the frame painted. An empty font folder gives an empty list.
const PAINTED = `
  const nav = performance.getEntriesByType('navigation')[0];
  while (!booted) await new Promise((r) => setTimeout(r, 0));
  const shown = performance.now();
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r));
    if (document.getElementById('loading').classList.contains('gone')) break;
  }
  await new Promise((r) => requestAnimationFrame(r));
  const at = (ms) => performance.timeOrigin + ms;
  return { navigation: at(0), dom: at(nav.domContentLoadedEventStart), shown: at(shown), painted: at(performance.now()) };`;

async function runProgram(display, dirs) {
  const spawned = Date.now();
  const app = await startProgram(display, { dirs });
  try {
    await app.domReady;
    const marks = await app.js(PAINTED);
    const ms = Number(process.hrtime.bigint() - app.started) / 1e6;
    await sleep(SETTLE_MS);
    return {
      ms,
      pss: treePss(app.pid),
      shell: marks.navigation - spawned,
      page: marks.dom - marks.navigation,
      fonts: marks.shown - marks.dom,
      paint: marks.painted - marks.shown,
    };
  } finally {
    await app.stop();
    await sleep(200);
  }
}

// A wrapper that starts the program with empty system font folders; it execs all the
// way down, so its process is the program's.
function emptyFontsProgram() {
  const probe = spawnSync('unshare', ['-m', 'true']);
  if (probe.status !== 0) return null;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-empty-'));
  const wrapper = path.join(folder, 'program');
  const mounts = SYSTEM_FONT_DIRS.map((d) => `mount -t tmpfs none '${d}' && `).join('');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec unshare -m sh -c "${mounts}exec '${programPath()}'"\n`);
  fs.chmodSync(wrapper, 0o755);
  return wrapper;
}

function fontFiles(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...fontFiles(p));
    else if (FONT_FILE.test(e.name)) out.push(p);
  }
  return out;
}

// A folder of links to the machine's font files under distinct names, 40 to a folder, three
// folders deep, so that the machine's corpus and the folder hold `total` files together.
function largeLibrary(total) {
  const corpus = SYSTEM_FONT_DIRS.flatMap(fontFiles).sort();
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-library-'));
  for (let i = 0; i < total - corpus.length; i++) {
    const file = corpus[i % corpus.length];
    const dir = path.join(root, `shelf ${Math.floor(i / 4000)}`, `box ${Math.floor(i / 400) % 10}`, `set ${Math.floor(i / 40) % 10}`);
    if (i % 40 === 0) fs.mkdirSync(dir, { recursive: true });
    const ext = path.extname(file);
    fs.symlinkSync(file, path.join(dir, `${path.basename(file, ext)} ${i}${ext}`));
  }
  return { root, files: Math.max(total, corpus.length), corpus: corpus.length };
}

// A fresh profile whose settings enable `folder` for the scan.
function profileWith(folder) {
  const dirs = freshDirs();
  const data = path.join(dirs.XDG_CONFIG_HOME, '砚川');
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'client.json'), JSON.stringify({ folders: [{ path: folder, on: true }] }));
  return dirs;
}

const library = largeLibrary(LARGE);
const display = await startDisplay();
const real = programPath();
const empty = emptyFontsProgram();
const results = { bare: [], first: [], again: [], empty: [], largeFirst: [], largeAgain: [] };
try {
  await runBare(bare, display, 0); // warm the file cache
  for (let i = 0; i < rounds; i++) {
    results.bare.push(await runBare(bare, display, SETTLE_MS));
    const dirs = freshDirs();
    results.first.push(await runProgram(display, dirs));
    results.again.push(await runProgram(display, dirs));
    const large = profileWith(library.root);
    results.largeFirst.push(await runProgram(display, large));
    results.largeAgain.push(await runProgram(display, large));
    if (empty) {
      process.env.LUMO_PROGRAM = empty;
      try {
        results.empty.push(await runProgram(display, freshDirs()));
      } finally {
        process.env.LUMO_PROGRAM = real;
      }
    }
  }
} finally {
  await display.stop();
  fs.rmSync(library.root, { recursive: true, force: true });
}

const m = (rs, key) => median(rs.map((r) => r[key]));
const line = (label, value, unit, ref) =>
  console.log(`${label.padEnd(37)} ${value.toFixed(unit === 'ms' ? 0 : 1).padStart(6)} ${unit}` +
    (ref ? `  ratio ${(value / ref).toFixed(2)}` : ''));
const bareMs = m(results.bare, 'ms');
console.log(`program start to first painted list, median of ${rounds} rounds`);
line('bare window to DOMContentLoaded', bareMs, 'ms');
line('first start (fresh profile, scan)', m(results.first, 'ms'), 'ms', bareMs);
line('second start (scan cache)', m(results.again, 'ms'), 'ms', bareMs);
console.log('second start, where the time goes (medians)');
line('  process start to page navigation', m(results.again, 'shell'), 'ms');
line('  navigation to DOMContentLoaded', m(results.again, 'page'), 'ms');
line('  DOMContentLoaded to families shown', m(results.again, 'fonts'), 'ms');
line('  families shown to first frame', m(results.again, 'paint'), 'ms');
if (empty) {
  const emptyPss = m(results.empty, 'pss');
  console.log(`memory with the list painted (tree PSS ${SETTLE_MS} ms later)`);
  line('empty font folders', emptyPss, 'MiB');
  line("machine's font corpus, first start", m(results.first, 'pss'), 'MiB', emptyPss);
  line("machine's font corpus, second start", m(results.again, 'pss'), 'MiB', emptyPss);
} else {
  console.log('memory: unshare -m is not allowed here, so there is no empty-folder reference');
}

const corpusLabel = `${library.corpus} files`;
console.log(`library of ${library.files} font files (${corpusLabel} of the machine and links to them), ` +
  `beside the machine's ${corpusLabel} alone`);
const LARGE_OF = { first: 'largeFirst', again: 'largeAgain' };
const beside = (label, start, metric, aimRatio) => {
  const big = m(results[LARGE_OF[start]], metric);
  const small = m(results[start], metric);
  const ratio = big / small;
  const unit = metric === 'ms' ? 'ms' : 'MiB';
  const digits = metric === 'ms' ? 0 : 1;
  const aimText = aimRatio ? `  aim ratio <= ${aimRatio}${ratio <= aimRatio ? '' : ` (missed by ${(ratio - aimRatio).toFixed(2)})`}` : '';
  console.log(`${label.padEnd(37)} ${big.toFixed(digits).padStart(6)} ${unit} vs ${small.toFixed(digits)} ${unit}` +
    `  ratio ${ratio.toFixed(2)}${aimText}`);
};
beside(`${library.files} files, first start`, 'first', 'ms');
beside(`${library.files} files, second start`, 'again', 'ms', AIM.secondStart);
beside(`${library.files} files, first start PSS`, 'first', 'pss');
beside(`${library.files} files, second start PSS`, 'again', 'pss', AIM.memory);
