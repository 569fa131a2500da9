// The real program from process start to its first painted family list, and its memory
// once the list is painted, with the machine's font folders (the large corpus of
// bench/scan/install-fonts.sh) against references measured in the same run:
// - time: the bare GTK + WebKitGTK window's start to DOMContentLoaded;
// - memory: the same program on a fresh profile whose system font folders are empty
//   (an empty tmpfs over them in a mount namespace of its own, which needs unshare -m).
// The same starts again with a designer's library: 10,000 small fonts generated here into the
// profile's font folder (fontconfig's cache of them built first), with the start times against
// the bare window started with the same fonts, and the memory beside the machine's corpus alone.
// Usage: node bench/program_memory/memory.mjs <bare window binary> [rounds, default 3]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshDirs, programPath, sleep, startDisplay, startProgram } from '../../tests/support/harness.mjs';
import { fcCache, writeGeneratedFonts } from '../support/generated-fonts.mjs';
import { median, runBare, treePss } from '../support/measure.mjs';

const [bare, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 3);
const SETTLE_MS = 1500;
const SYSTEM_FONT_DIRS = ['/usr/share/fonts', '/usr/local/share/fonts'].filter((d) => fs.existsSync(d));
const GENERATED = 10000;
// Aims: the second start to the first painted list against the bare window, at the machine's
// corpus and with the generated library; the generated library's memory against the corpus's.
const AIM = { secondStart: 1.5, generatedSecondStart: 2, memory: 2 };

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

// A fresh profile whose own font folder holds `folder`, known to fontconfig.
function profileWith(folder) {
  const dirs = freshDirs();
  const fonts = path.join(dirs.XDG_DATA_HOME, 'fonts');
  fs.symlinkSync(folder, fonts);
  fcCache(dirs, fonts);
  return dirs;
}

const library = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-generated-'));
writeGeneratedFonts(library, GENERATED);
const display = await startDisplay();
const real = programPath();
const empty = emptyFontsProgram();
const results = { bare: [], bareLarge: [], first: [], again: [], empty: [], largeFirst: [], largeAgain: [] };
try {
  await runBare(bare, display, 0); // warm the file cache
  for (let i = 0; i < rounds; i++) {
    results.bare.push(await runBare(bare, display, SETTLE_MS));
    const dirs = freshDirs();
    results.first.push(await runProgram(display, dirs));
    results.again.push(await runProgram(display, dirs));
    const large = profileWith(library);
    results.bareLarge.push(await runBare(bare, display, SETTLE_MS, large));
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
  fs.rmSync(library, { recursive: true, force: true });
}

const m = (rs, key) => median(rs.map((r) => r[key]));
const aimOf = (ratio, aim) => (aim ? `  aim ratio <= ${aim}${ratio <= aim ? '' : ` (missed by ${(ratio - aim).toFixed(2)})`}` : '');
const line = (label, value, unit, ref, aim) =>
  console.log(`${label.padEnd(37)} ${value.toFixed(unit === 'ms' ? 0 : 1).padStart(6)} ${unit}` +
    (ref ? `  ratio ${(value / ref).toFixed(2)}${aimOf(value / ref, aim)}` : ''));
const bareMs = m(results.bare, 'ms');
console.log(`program start to first painted list, median of ${rounds} rounds`);
line('bare window to DOMContentLoaded', bareMs, 'ms');
line('first start (fresh profile, scan)', m(results.first, 'ms'), 'ms', bareMs);
line('second start (scan cache)', m(results.again, 'ms'), 'ms', bareMs, AIM.secondStart);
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

// Fontconfig loads every installed font's description when a process starts using fonts: the
// bare window pays that too when it sees the same fonts, which is the reference for the aim.
const bareLargeMs = m(results.bareLarge, 'ms');
console.log(`${GENERATED} generated fonts in the profile's font folder, against the bare window with the same fonts`);
line('bare window, same fonts', bareLargeMs, 'ms', bareMs);
line('first start', m(results.largeFirst, 'ms'), 'ms', bareLargeMs);
line('second start (scan cache)', m(results.largeAgain, 'ms'), 'ms', bareLargeMs, AIM.generatedSecondStart);
line('second start, against the bare window without them', m(results.largeAgain, 'ms'), 'ms', bareMs);
line('  DOMContentLoaded to families shown', m(results.largeAgain, 'fonts'), 'ms');
line('  families shown to first frame', m(results.largeAgain, 'paint'), 'ms');
console.log(`memory with the ${GENERATED} generated fonts, beside the machine's corpus alone`);
const beside = (label, start, aim) => {
  const big = m(results[start === 'first' ? 'largeFirst' : 'largeAgain'], 'pss');
  const small = m(results[start], 'pss');
  console.log(`${label.padEnd(37)} ${big.toFixed(1).padStart(6)} MiB vs ${small.toFixed(1)} MiB  ratio ${(big / small).toFixed(2)}` +
    aimOf(big / small, aim));
};
beside('first start PSS', 'first');
beside('second start PSS', 'again', AIM.memory);
