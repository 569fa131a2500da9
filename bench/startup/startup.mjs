// Start-up of the program against a bare GTK + WebKitGTK window with an empty
// page, measured in the same run on the same private X server: time from process
// start to the page's DOMContentLoaded, and the process tree's PSS shortly after.
// Usage: node bench/startup/startup.mjs <bare window binary> [rounds]
import { sleep, startDisplay, startProgram } from '../../tests/support/harness.mjs';
import { median, runBare as runBareWindow, treePss } from '../support/measure.mjs';

const [bare, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 5);
const SETTLE_MS = 500;

const runBare = (display) => runBareWindow(bare, display, SETTLE_MS);

async function runProgram(display) {
  const app = await startProgram(display);
  await app.domReady;
  const ms = Number(process.hrtime.bigint() - app.started) / 1e6;
  await sleep(SETTLE_MS);
  const pss = treePss(app.pid);
  await app.stop();
  await sleep(200);
  return { ms, pss };
}

const display = await startDisplay();
const results = { bare: [], program: [] };
try {
  await runBare(display); // warm the file cache for both
  for (let i = 0; i < rounds; i++) {
    results.bare.push(await runBare(display));
    results.program.push(await runProgram(display));
  }
} finally {
  await display.stop();
}

const row = (name, rs) => {
  const ms = median(rs.map((r) => r.ms));
  const pss = median(rs.map((r) => r.pss));
  console.log(`${name.padEnd(10)} DOMContentLoaded ${ms.toFixed(0).padStart(6)} ms   tree PSS ${pss.toFixed(1).padStart(7)} MiB`);
  return { ms, pss };
};
console.log(`start-up, median of ${rounds} rounds (PSS ${SETTLE_MS} ms after DOMContentLoaded)`);
const b = row('bare', results.bare);
const p = row('栖墨', results.program);
console.log(`ratio      time ${(p.ms / b.ms).toFixed(2)}×   PSS ${(p.pss / b.pss).toFixed(2)}×   (aim: ≤ 1.1× each)`);
