// The "不缺字" filter the first time after a start, in the real program with 10,000 small fonts
// generated into its profile's font folder: the time of the host's `cover` query, which reads one
// face of every family then, and of the same query once read, beside the aim.
// Usage: node bench/coverage/coverage.mjs [starts, default 3]; LUMO_PROGRAM names the program.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freshDirs, sleep, startDisplay, startProgram } from '../../tests/support/harness.mjs';
import { median } from '../support/measure.mjs';
import { fcCache, writeGeneratedFonts } from '../support/generated-fonts.mjs';

const starts = Number(process.argv[2] || 3);
const GENERATED = 10000;
const AIM_MS = 1000;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-generated-'));
const display = await startDisplay();
try {
  writeGeneratedFonts(root, GENERATED);
  const dirs = freshDirs();
  fs.symlinkSync(root, path.join(dirs.XDG_DATA_HOME, 'fonts'));
  fcCache(dirs, path.join(dirs.XDG_DATA_HOME, 'fonts'));
  const first = [];
  const again = [];
  let families = 0;
  // The first start scans; each start after it asks once its list is shown and settled.
  for (let k = 0; k <= starts; k++) {
    const app = await startProgram(display, { dirs });
    try {
      await app.domReady;
      families = await app.js(`for (;;) {
          await new Promise((r) => setTimeout(r, 20));
          if (booted && document.getElementById('loading').classList.contains('gone')) return fams.length;
        }`);
      if (k === 0) continue;
      await sleep(3000);
      const r = await app.js(`const time = async () => {
          const t = performance.now();
          const ids = await Host.call('cover', { text: 'Ag' });
          return { ms: performance.now() - t, n: ids.length };
        };
        return [await time(), await time()];`);
      if (r[0].n !== families) throw new Error(`the filter kept ${r[0].n} of ${families} families`);
      first.push(r[0].ms);
      again.push(r[1].ms);
    } finally {
      await app.stop();
    }
  }
  const ms = median(first);
  console.log(`不缺字 at ${families} families (${GENERATED} generated fonts), median of ${starts} starts`);
  console.log(`  first time after a start: ${ms.toFixed(0)} ms  aim <= ${AIM_MS} ms${ms <= AIM_MS ? '' : ' (missed)'}` +
    `  ratio to the aim ${(ms / AIM_MS).toFixed(2)}`);
  console.log(`  once read: ${median(again).toFixed(0)} ms`);
} finally {
  await display.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
