// Runs every benchmark one after the other, shows each one's own output, and ends with
// one table of the figures they printed (each against a reference measured in its own run)
// beside its aim.
// Usage: node bench/all.mjs, with LUMO_PROGRAM, LUMO_BENCH_BARE (the bare window) and
// LUMO_BENCH_NATIVE_READ (the in-process read benchmark) and LUMO_BRIDGE naming the built programs;
// the CMake target bench_all sets them.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const env = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set; run the CMake target bench_all`);
  return process.env[name];
};
const node = process.execPath;
const BENCHES = [
  ['scan vs fc-scan', node, [path.join(here, 'scan/scan.js'), '/usr/share/fonts', '3']],
  ['program scan, 10,000 fonts', node, [path.join(here, 'program_scan/start.mjs'), '3']],
  ['read in process vs direct', env('LUMO_BENCH_NATIVE_READ'), []],
  ['read channel vs direct', node, [path.join(here, 'read_channel/read_channel.mjs')]],
  ['panel 10,000 families', node, [path.join(here, 'panel/panel.mjs')]],
  ['不缺字 filter, 10,000 fonts', node, [path.join(here, 'coverage/coverage.mjs'), '3']],
  ['start vs bare window', node, [path.join(here, 'startup/startup.mjs'), env('LUMO_BENCH_BARE'), '5']],
  ['font activation, fc-list after it', node, [path.join(here, 'font_activation/activation.mjs')]],
  ['first painted list, memory', node, [path.join(here, 'program_memory/memory.mjs'), env('LUMO_BENCH_BARE'), '3']],
  ['resting program vs aim', node, [path.join(here, 'idle/idle.mjs'), '20']],
];

// Runs one benchmark, echoing its output; resolves with its lines and exit code.
function run(command, args) {
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: path.dirname(here), stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      process.stdout.write(d);
    });
    child.on('error', (e) => resolve({ lines: [], code: String(e.message) }));
    child.on('close', (code, signal) => resolve({ lines: out.split('\n'), code: code ?? signal }));
  });
}

const rows = [];
for (const [name, command, args] of BENCHES) {
  console.log(`\n=== ${name}`);
  const started = Date.now();
  const { lines, code } = await run(command, args);
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  const ratios = lines.filter((l) => /ratio|aim/i.test(l)).map((l) => l.trim().replace(/\s+/g, ' '));
  if (code !== 0) rows.push([name, `FAILED (${code}) after ${seconds} s`]);
  else if (!ratios.length) rows.push([name, `no ratio printed (${seconds} s)`]);
  for (const line of ratios) rows.push([name, line]);
}

const width = Math.max(...rows.map(([n]) => n.length));
console.log('\n=== figures (each against its reference in the same run) and aims');
for (const [name, line] of rows) console.log(`${name.padEnd(width)} | ${line}`);
process.exitCode = rows.some(([, line]) => /^FAILED|^no ratio/.test(line)) ? 1 : 0;
