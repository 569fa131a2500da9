// The panel with 10,000 generated families, in the program's own engine (WebKitGTK, the real
// program through its test switch) and in headless Chromium beside it: time from the families
// handed over to the first painted list, time per search keystroke, time from a keystroke to the
// whole window of rows, and rows in the page while scrolling to the end. Each figure is printed
// beside the same measure on a small library taken in the same run, and the keystroke figures
// beside their aims. Then the real program with 10,000 small fonts generated into its profile's
// font folder (scanned and known to fontconfig, as a designer's library is): the search
// keystroke, and the longest time without a painted frame in the second after each keystroke's
// list shows and while the mouse wheel scrolls the list 40 notches, each beside its aim.
// Usage: node bench/panel/panel.mjs [webkit|chromium|generated|both, default both]; LUMO_PROGRAM names the
// program (the CMake targets set it).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import { launch, openPanel, initReply } from '../../tests/web/page-harness.mjs';
import { makeFamilies } from '../../tests/web/families.mjs';
import path from 'node:path';
import { freshDirs, sleep, startDisplay, startProgram, windowGeometry, x11 } from '../../tests/support/harness.mjs';
import { fcCache, writeGeneratedFonts } from '../support/generated-fonts.mjs';

const BIG = 10000;
const SMALL = 200;
const AIM = { median: 16, worst: 50, whole: 100, frameGap: 100 };
const which = process.argv[2] || 'both';
const engines = { both: ['webkit', 'chromium'], generated: [] }[which] || [which];

// Stamps the moment the fake host hands over the init reply, and the frame after the list shows.
function stampPaint(host) {
  const own = host.call;
  host.call = function (method, payload) {
    const p = own.call(this, method, payload);
    if (method !== 'init') return p;
    return p.then((r) => {
      window.__tInit = performance.now();
      const wait = () => {
        if (document.querySelector('#list .row')) requestAnimationFrame(() => { window.__tPaint = performance.now(); });
        else requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);
      return r;
    });
  };
  return host;
}

// Headless Chromium with the fake host of the page tests; each panel in a fresh context.
async function chromiumEngine() {
  const browser = await launch();
  return {
    name: 'headless Chromium',
    async open(count, real) {
      const { page, context } = await openPanel(browser, {
        init: initReply(makeFamilies(count, real), { v: 1, tags: [], fonts: {}, first: { x: 1 }, settings: {} }),
        // Wraps the fake host as soon as it is defined, before the panel's first call.
        setup: `function () { let h; Object.defineProperty(window, 'Host', { configurable: true,
          get: () => h, set: (v) => { h = (${stampPaint.toString()})(v); } }); }`,
      });
      await page.waitForFunction(() => window.__tPaint);
      const ms = await page.evaluate(() => window.__tPaint - window.__tInit);
      return { ms, run: (fn) => page.evaluate(fn), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

// The real program, each panel in a program started anew (so that the engine's font caches start
// empty), all on one profile whose scan cache the first start writes. The generated families
// replace the scanned ones the way a rescan hands them over.
async function webkitEngine() {
  const display = await startDisplay();
  const dirs = freshDirs();
  const source = fs.readFileSync(new URL('../../tests/web/families.mjs', import.meta.url), 'utf8')
    .replace(/^export /gm, '');
  // The program's own families are loaded and shown; a failed load is an error at once.
  const booted = `for (const end = Date.now() + 120000; ;) {
      await new Promise((r) => setTimeout(r, 20));
      if (booted && document.getElementById('loading').classList.contains('gone')) break;
      if (!booting || Date.now() > end) throw new Error('the panel did not load: ' + $('loadText').textContent);
    }
    closeTour();`;
  return {
    name: 'WebKitGTK (the program)',
    async open(count, real) {
      // Two panels may be open at once: each program its own instance folder.
      const app = await startProgram(display, { dirs: { ...dirs, XDG_RUNTIME_DIR: freshDirs().XDG_RUNTIME_DIR } });
      try {
        await app.domReady;
        await app.js(booted);
        const ms = await app.js(`${source}
          const list = makeFamilies(${count}, ${JSON.stringify(real)});
          const t = performance.now();
          setFams(list);
          render();
          while (!document.querySelector('#list .row')) await new Promise((r) => requestAnimationFrame(r));
          await new Promise((r) => requestAnimationFrame(r));
          return performance.now() - t;`);
        return { ms, run: (fn) => app.js(`return await (${fn.toString()})();`), close: () => app.stop() };
      } catch (e) {
        await app.stop();
        throw e;
      }
    },
    close: () => display.stop(),
  };
}

async function firstPaint(engine, count, real) {
  const runs = [];
  for (let k = 0; k < 3; k++) {
    const panel = await engine.open(count, real);
    runs.push(panel.ms);
    if (k < 2) await panel.close();
    else return { ...panel, ms: Math.min(...runs) };
  }
}

// Each keystroke as the search box's timer runs it: the filter, the render and the layout that
// the list's measuring forces; the paint itself is left to the next frame. The rows beyond those
// in view follow in later frames; the time until the window is whole is measured on its own.
function keystrokes() {
  const keys = ['g', 'ge', 'gen', 'gen ', 'gen s', 'gen sa', 'f', 'fz', 'fzh', 'fzht', '方', '方正', '方正黑', '0', '00', '001'];
  const times = [];
  const filter = [];
  for (const q of keys) {
    const t = performance.now();
    S.q = q;
    // The model's share first: the list and the two group counts, without building or laying out
    // rows. The model keeps what it found, so the render that follows does not filter again and
    // the whole keystroke costs what it costs when typed.
    withFilterMemo(() => {
      filtered();
      filtered('st');
      filtered('ft');
    });
    filter.push(performance.now() - t);
    refilter();
    document.getElementById('list').offsetHeight;
    times.push(performance.now() - t);
  }
  return { times, filter };
}

// From a keystroke to the moment the list holds its whole window (25 rows beyond each side).
async function wholeWindow() {
  {
    const out = [];
    for (const q of ['s', 'se', 'ser', 'seri', 'serif', 'a', 'al', '1', '12', '123']) {
      const t = performance.now();
      S.q = q;
      refilter();
      while (fillTo[0] < winA || fillTo[1] > winB) await new Promise((r) => setTimeout(r, 0));
      out.push(performance.now() - t);
    }
    return out;
  }
}

async function scrollRows() {
  {
    S.q = '';
    refilter();
    const list = document.getElementById('list');
    let most = 0;
    let steps = 0;
    while (list.scrollTop + list.clientHeight < list.scrollHeight - 1 && steps < 5000) {
      list.scrollTop += list.clientHeight * 2;
      await new Promise((r) => requestAnimationFrame(r));
      most = Math.max(most, list.querySelectorAll('.row').length);
      steps++;
    }
    const visible = [...list.querySelectorAll('.row')].filter((r) => {
      const b = r.getBoundingClientRect();
      const l = list.getBoundingClientRect();
      return b.bottom > l.top && b.top < l.bottom;
    }).length;
    const rows = list.querySelectorAll('.row');
    return { most, steps, visible, last: +rows[rows.length - 1].dataset.i, total: cur.length };
  }
}

const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
const fmt = (n) => n.toFixed(1);

// The families installed here, so that previews resolve as installed fonts do in the program.
const installed = [...new Set(execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' }).split('\n')
  .map((l) => l.split(',')[0].trim()).filter(Boolean))];

const aim = (value, limit) => `${fmt(value)} ms, aim <= ${limit} ms${value <= limit ? '' : ` (missed by ${fmt(value - limit)} ms)`}`;

async function measure(engine, label, real, scroll) {
  console.log(`${engine.name}, ${label}`);
  const small = await firstPaint(engine, SMALL, real);
  const big = await firstPaint(engine, BIG, real);
  console.log(`  first painted list after the families arrive: ${fmt(big.ms)} ms at ${BIG} families, ` +
    `${fmt(small.ms)} ms at ${SMALL} (ratio ${fmt(big.ms / small.ms)})`);
  const { times: kSmall } = await small.run(keystrokes);
  const { times: kBig, filter } = await big.run(keystrokes);
  const keys = kBig.slice(1);
  console.log(`  search keystroke at ${BIG} families: first ${fmt(kBig[0])} ms; ` +
    `at ${SMALL}: median ${fmt(median(kSmall.slice(1)))} ms (ratio ${fmt(median(keys) / median(kSmall.slice(1)))})`);
  console.log('  per key at ' + BIG + ': ' + kBig.map(fmt).join(' '));
  console.log(`  of which filtering and counting ${BIG} families: median ${fmt(median(filter.slice(1)))} ms`);
  const whole = await big.run(wholeWindow);
  console.log('  keystroke to the whole window, per key: ' + whole.map(fmt).join(' '));
  const s = scroll ? await big.run(scrollRows) : null;
  if (s) console.log(`  scrolling to the end of ${s.total} families in ${s.steps} steps: at most ${s.most} rows in the page, ` +
    `${s.visible} visible (25 + ${s.visible} + 25 = ${50 + s.visible}), last row painted ${s.last}`);
  const tag = `${engine.name}, ${real ? 'installed' : 'missing'} fonts`;
  console.log(`  aim ${tag}: keystroke median ${aim(median(keys), AIM.median)}`);
  console.log(`  aim ${tag}: keystroke worst ${aim(Math.max(...keys), AIM.worst)}`);
  console.log(`  aim ${tag}: keystroke to whole window median ${aim(median(whole), AIM.whole)}, worst ${fmt(Math.max(...whole))} ms`);
  await small.close();
  await big.close();
}

// Frames the page paints, recorded from now on: window.__frames holds their times.
const RECORD_FRAMES = `window.__frames = []; window.__recording = true;
  const loop = (t) => { __frames.push(t); if (__recording) requestAnimationFrame(loop); };
  requestAnimationFrame(loop); return null;`;
// The longest time between two painted frames within [from, to] (page times), then stops.
const longestGap = (from, to) => `__recording = false;
  let gap = 0;
  for (let k = 1; k < __frames.length; k++) {
    if (__frames[k] >= ${from} && __frames[k - 1] <= ${to}) gap = Math.max(gap, __frames[k] - __frames[k - 1]);
  }
  return gap;`;

// Typed into the search box as a user types it (through its 120 ms wait); for each keystroke the
// longest frame gap in the second after its list shows.
async function typedGaps(app) {
  const gaps = [];
  for (const q of ['1', '12', '123', '2', '23', '0', '05', '3', '34', '4', '45', '5']) {
    await app.js(RECORD_FRAMES);
    const shown = await app.js(`const box = document.getElementById('q');
      box.value = ${JSON.stringify(q)};
      box.dispatchEvent(new Event('input'));
      const own = refilter;
      return await new Promise((resolve) => {
        refilter = () => { refilter = own; own(); resolve(performance.now()); };
      });`);
    await sleep(1100);
    gaps.push(await app.js(longestGap(shown, shown + 1000)));
  }
  return gaps;
}

async function generatedLibrary() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'lumo-bench-generated-'));
  const display = await startDisplay({ wm: true });
  try {
    writeGeneratedFonts(root, BIG);
    const dirs = freshDirs();
    fs.symlinkSync(root, path.join(dirs.XDG_DATA_HOME, 'fonts'));
    fcCache(dirs, path.join(dirs.XDG_DATA_HOME, 'fonts'));
    const app = await startProgram(display, { dirs });
    try {
      await app.domReady;
      const families = await app.js(`for (const end = Date.now() + 300000; ;) {
          await new Promise((r) => setTimeout(r, 50));
          if (booted && document.getElementById('loading').classList.contains('gone')) break;
          if (Date.now() > end) throw new Error('the panel did not load');
        }
        closeTour();
        return fams.length;`);
      console.log(`the program with ${families} families (${BIG} generated fonts in its font folder)`);
      const { times } = await app.js(`return (${keystrokes.toString()})()`);
      const keys = times.slice(1);
      const typed = await typedGaps(app);
      const win = await app.mainWindow();
      x11(display, 'xdotool', 'windowmove', win, '100', '100');
      await sleep(500);
      await app.js(`const box = document.getElementById('q'); box.value = ''; box.dispatchEvent(new Event('input'));
        await new Promise((r) => setTimeout(r, 1500)); return null;`);
      const geo = windowGeometry(display, win);
      const list = await app.js(`const b = document.getElementById('list').getBoundingClientRect();
        return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
      x11(display, 'xdotool', 'mousemove', String(Math.round(geo.x + list.x)), String(Math.round(geo.y + list.y)));
      await app.js(RECORD_FRAMES);
      const started = await app.js('return performance.now()');
      x11(display, 'xdotool', 'click', '--repeat', '40', '--delay', '40', '5');
      await sleep(1000);
      const scrolled = await app.js(`return document.getElementById('list').scrollTop`);
      const scrollGap = await app.js(longestGap(started, started + 1e9));
      const tag = `the program, ${families} families`;
      console.log('  per key: ' + times.map(fmt).join(' '));
      console.log(`  aim ${tag}: keystroke median ${aim(median(keys), AIM.median)}`);
      console.log('  frame gaps after each keystroke: ' + typed.map(fmt).join(' '));
      console.log(`  aim ${tag}: longest frame gap after a keystroke ${aim(Math.max(...typed), AIM.frameGap)}`);
      console.log(`  aim ${tag}: longest frame gap while the wheel scrolls 40 notches (${scrolled} px) ` +
        aim(scrollGap, AIM.frameGap));
    } finally {
      await app.stop();
    }
  } finally {
    await display.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
}

for (const name of engines) {
  const engine = await (name === 'webkit' ? webkitEngine() : chromiumEngine());
  try {
    // A warm-up load so that the first measured panel does not pay for the engine's start
    // (and, for the program, its first scan).
    await (await engine.open(SMALL, installed)).close();
    await measure(engine, `previews in ${installed.length} installed families:`, installed, true);
    await measure(engine, 'previews in families the font engine cannot find (every row a miss):', null, false);
  } finally {
    await engine.close();
  }
}

if (which === 'both' || which === 'generated') await generatedLibrary();
