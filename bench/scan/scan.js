#!/usr/bin/env node
'use strict';
// Scan benchmark: the font core's `scan` over a large real font corpus, with a direct file io,
// against fc-scan over the same files in the same run. Prints times and ratios to fc-scan.
// Usage: node bench/scan/scan.js [corpus folder, default /usr/share/fonts] [runs, default 5]
// Install the corpus first with bench/scan/install-fonts.sh.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { scan, listFonts, MAX_DEPTH } = require('../../core/scanner.js');
const { fileIo } = require('../../tests/fonts/io.js');

const corpus = process.argv[2] || '/usr/share/fonts';
const runs = Number(process.argv[3] || 5);

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function timed(fn) {
  const t = process.hrtime.bigint();
  const value = await fn();
  return { ms: Number(process.hrtime.bigint() - t) / 1e6, value };
}

function fcScan(dir) {
  const r = spawnSync('fc-scan', ['--format', '%{file}\n', dir], { maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`fc-scan failed: ${r.stderr}`);
  return r.stdout;
}

async function main() {
  // Both sides read exactly the same files: a folder of links to the corpus's font files.
  const files = await listFonts(fileIo, [corpus], MAX_DEPTH);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bench-scan-'));
  files.forEach((f, i) => fs.symlinkSync(f, path.join(dir, `${i}-${path.basename(f)}`)));
  const bytes = files.reduce((n, f) => n + fs.statSync(f).size, 0);
  console.log(`corpus ${corpus}: ${files.length} font files, ${(bytes / 2 ** 20).toFixed(0)} MiB`);

  try {
    // Warm the page cache so that both sides read from memory.
    fcScan(dir);
    await scan(fileIo, [dir], null);

    const fc = [];
    const first = [];
    const again = [];
    let cache;
    let faces = 0;
    for (let i = 0; i < runs; i++) {
      fc.push((await timed(() => fcScan(dir))).ms);
      const a = await timed(() => scan(fileIo, [dir], null));
      first.push(a.ms);
      cache = JSON.parse(JSON.stringify(a.value.cache));
      faces = a.value.scanned.size;
      const b = await timed(() => scan(fileIo, [dir], cache));
      if (b.value.parsed !== 0) throw new Error('the cached rescan parsed files');
      again.push(b.ms);
    }
    const ref = median(fc);
    console.log(`faces listed: ${faces}, runs: ${runs} (medians)`);
    console.log(`fc-scan          ${ref.toFixed(0)} ms`);
    console.log(`scan, first      ${median(first).toFixed(0)} ms  ratio ${(median(first) / ref).toFixed(2)} (aim <= 2)`);
    console.log(`scan, cached     ${median(again).toFixed(0)} ms  ratio ${(median(again) / ref).toFixed(2)} (aim < 1)`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
