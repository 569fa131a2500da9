// The resting program's cost: the share of one core and the wakeups a second of its
// whole process tree (the WebKit processes included) over a fixed time under Xvfb with
// openbox and a tray, while the window is shown, docked out of sight at the left edge,
// and hidden to the tray, against the aims of 0.1 % of a core in every state and 5 wakeups
// a second while the window is out of sight.
// Usage: node bench/idle/idle.mjs [seconds per state, default 20]
import fs from 'node:fs';
import { sleep, startDisplay, startProgram, waitFor, windowGeometry, x11 } from '../../tests/support/harness.mjs';

const SECONDS = Number(process.argv[2] || 20);
const AIM_CPU_PERCENT = 0.1;
const AIM_WAKEUPS_HIDDEN = 5;

const read = (file) => {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return '';
  }
};

// The process and every descendant.
function tree(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (!stat) continue;
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const all = [];
  for (const stack = [pid]; stack.length;) {
    const p = stack.pop();
    all.push(p);
    stack.push(...(children.get(p) || []));
  }
  return all;
}

// Run time in nanoseconds (the scheduler's exact sum, where clock ticks would round a
// resting thread's short runs to 10 ms or to nothing) and context switches of every
// thread, by "process/thread" name; a process's main thread is marked as such.
function sample(pid) {
  const threads = new Map();
  for (const p of tree(pid)) {
    const comm = read(`/proc/${p}/comm`).trim();
    for (const tid of fs.readdirSync(`/proc/${p}/task`, { throwIfNoEntry: false }) || []) {
      const schedstat = read(`/proc/${p}/task/${tid}/schedstat`);
      const status = read(`/proc/${p}/task/${tid}/status`);
      if (!schedstat || !status) continue;
      const ns = Number(schedstat.split(' ')[0]);
      const switches = ['voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches']
        .reduce((sum, key) => sum + Number((status.match(new RegExp(`^${key}:\\s+(\\d+)`, 'm')) || [0, 0])[1]), 0);
      const thread = Number(tid) === p ? 'main' : read(`/proc/${p}/task/${tid}/comm`).trim();
      threads.set(`${p}/${tid}`, { name: `${comm}/${thread}`, ns, switches });
    }
  }
  return threads;
}

async function measure(pid) {
  const before = sample(pid);
  const started = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  const after = sample(pid);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  let ns = 0;
  let switches = 0;
  const byThread = new Map();
  for (const [id, a] of after) {
    const b = before.get(id) || { ns: 0, switches: 0 };
    ns += a.ns - b.ns;
    switches += a.switches - b.switches;
    const t = byThread.get(a.name) || { switches: 0, ns: 0 };
    byThread.set(a.name, { switches: t.switches + a.switches - b.switches, ns: t.ns + a.ns - b.ns });
  }
  const busiest = [...byThread].filter(([, t]) => t.switches > 0 || t.ns > 0)
    .sort((x, y) => y[1].switches - x[1].switches).slice(0, 6)
    .map(([name, t]) => `${name} ${(t.switches / seconds).toFixed(1)}/s ${(t.ns / 1e6).toFixed(1)} ms`).join(', ');
  return { cpu: (100 * ns) / 1e9 / seconds, wakeups: switches / seconds, busiest };
}

function report(state, { cpu, wakeups, busiest }, hidden) {
  const met = (value, aim) => (value <= aim ? '' : ' (missed)');
  console.log(`${state.padEnd(15)} ${cpu.toFixed(3)} % of a core  aim <= ${AIM_CPU_PERCENT}${met(cpu, AIM_CPU_PERCENT)}; ` +
    `${wakeups.toFixed(1)} wakeups/s` + (hidden ? `  aim <= ${AIM_WAKEUPS_HIDDEN}${met(wakeups, AIM_WAKEUPS_HIDDEN)}` : ''));
  console.log(`${''.padEnd(15)} most wakeups: ${busiest || 'none'}`);
}

const display = await startDisplay({ wm: true, tray: true });
const app = await startProgram(display);
try {
  await app.domReady;
  const main = await app.mainWindow();
  await app.trayIcon();
  const geometry = () => windowGeometry(display, main);
  await waitFor(() => geometry().viewable, 10000, 'the window shown');
  x11(display, 'xdotool', 'windowmove', main, '400', '120');
  x11(display, 'xdotool', 'mousemove', '1000', '900');
  await sleep(8000); // start-up work and the page's first rounds settle
  report('shown', await measure(app.pid), false);

  x11(display, 'xdotool', 'windowmove', main, '4', '120');
  await waitFor(() => geometry().x + geometry().width <= 6, 10000, 'docked out of sight');
  await sleep(1000);
  report('docked, hidden', await measure(app.pid), true);

  await app.js('await __LUMO__.close()');
  await waitFor(() => !geometry().viewable, 10000, 'hidden to the tray');
  await sleep(1000);
  report('in the tray', await measure(app.pid), true);
} finally {
  await app.stop();
  await display.stop();
}
