// The real program from process start to its first painted family list, and its memory
// once the list is painted, with the machine's font folders (the large corpus of
// bench/scan/install-fonts.sh) against references measured in the same run:
// - time: the bare GTK + WebKitGTK window's start to DOMContentLoaded;
// - memory: the same program on a fresh profile whose system font folders are empty
//   (an empty tmpfs over them in a mount namespace of its own, which needs unshare -m).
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

// Resolves once the fonts are loaded (the loading bar gone, the list rendered) and a
// frame has been painted after that. An empty font folder gives an empty list.
const PAINTED = `
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r));
    if (document.getElementById('loading').classList.contains('gone')) break;
  }
  await new Promise((r) => requestAnimationFrame(r));
  return document.querySelectorAll('#list .row').length;`;

async function runProgram(display, dirs) {
  const app = await startProgram(display, { dirs });
  try {
    await app.domReady;
    await app.js(PAINTED);
    const ms = Number(process.hrtime.bigint() - app.started) / 1e6;
    await sleep(SETTLE_MS);
    return { ms, pss: treePss(app.pid) };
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

const display = await startDisplay();
const real = programPath();
const empty = emptyFontsProgram();
const results = { bare: [], first: [], again: [], empty: [] };
try {
  await runBare(bare, display, 0); // warm the file cache
  for (let i = 0; i < rounds; i++) {
    results.bare.push(await runBare(bare, display, SETTLE_MS));
    const dirs = freshDirs();
    results.first.push(await runProgram(display, dirs));
    results.again.push(await runProgram(display, dirs));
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
if (empty) {
  const emptyPss = m(results.empty, 'pss');
  console.log(`memory with the list painted (tree PSS ${SETTLE_MS} ms later)`);
  line('empty font folders', emptyPss, 'MiB');
  line("machine's font corpus, first start", m(results.first, 'pss'), 'MiB', emptyPss);
  line("machine's font corpus, second start", m(results.again, 'pss'), 'MiB', emptyPss);
} else {
  console.log('memory: unshare -m is not allowed here, so there is no empty-folder reference');
}
