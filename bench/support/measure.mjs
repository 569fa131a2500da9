// Measures the benchmarks of the real program share: the PSS of a process tree and
// the start of a bare GTK + WebKitGTK window, the reference for start-up figures.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { sleep } from '../../tests/support/harness.mjs';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Proportional set size of a process and all its descendants, in MiB.
export function treePss(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {}
  }
  let kib = 0;
  for (const stack = [pid]; stack.length;) {
    const p = stack.pop();
    try {
      const m = fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m);
      if (m) kib += Number(m[1]);
    } catch {}
    stack.push(...(children.get(p) || []));
  }
  return kib / 1024;
}

// Starts the bare window: ms from process start to its page's DOMContentLoaded, and
// its tree PSS `settleMs` later. `env` adds to the environment (a profile's folders, whose
// fonts fontconfig then loads at start as it does for the program).
export async function runBare(bare, display, settleMs, env = {}) {
  const started = process.hrtime.bigint();
  const proc = spawn(bare, [], { env: { ...process.env, ...env, DISPLAY: display.name }, stdio: ['ignore', 'pipe', 'ignore'] });
  await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => String(d).includes('dom-content-loaded') && resolve());
    proc.on('exit', () => reject(new Error('the bare window ended')));
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  await sleep(settleMs);
  const pss = treePss(proc.pid);
  proc.kill('SIGKILL');
  await sleep(200);
  return { ms, pss };
}
