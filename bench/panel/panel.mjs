// The panel in headless Chromium with 10,000 generated families: time from the init reply to the
// first painted list, time per search keystroke, and rows in the page while scrolling to the end.
// Each figure is printed beside the same measure on a small library taken in the same run.
import { execFileSync } from 'node:child_process';
import { launch, openPanel, initReply } from '../../tests/web/page-harness.mjs';
import { makeFamilies } from '../../tests/web/families.mjs';

const BIG = 10000;
const SMALL = 200;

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

async function firstPaint(browser, count, real) {
  const runs = [];
  for (let k = 0; k < 3; k++) {
    const { page, context } = await openPanel(browser, {
      init: initReply(makeFamilies(count, real), { v: 1, tags: [], fonts: {}, first: { x: 1 }, settings: {} }),
      // Wraps the fake host as soon as it is defined, before the panel's first call.
      setup: `function () { let h; Object.defineProperty(window, 'Host', { configurable: true,
        get: () => h, set: (v) => { h = (${stampPaint.toString()})(v); } }); }`,
    });
    await page.waitForFunction(() => window.__tPaint);
    runs.push(await page.evaluate(() => window.__tPaint - window.__tInit));
    if (k < 2) await context.close();
    else return { ms: Math.min(...runs), page, context };
  }
}

// Each keystroke as the search box's timer runs it: the filter, the render and the layout that
// the list's measuring forces; the paint itself is left to the next frame. The rows beyond those
// in view follow in later frames; the time until the window is whole is measured on its own.
async function keystrokes(page) {
  return page.evaluate(() => {
    const keys = ['g', 'ge', 'gen', 'gen ', 'gen s', 'gen sa', 'f', 'fz', 'fzh', 'fzht', '方', '方正', '方正黑', '0', '00', '001'];
    const times = [];
    const filter = [];
    for (const q of keys) {
      const t = performance.now();
      S.q = q;
      refilter();
      document.getElementById('list').offsetHeight;
      times.push(performance.now() - t);
      // The model's share: the list and the two group counts, without building or laying out rows.
      const f = performance.now();
      withFilterMemo(() => {
        filtered();
        filtered('st');
        filtered('ft');
      });
      filter.push(performance.now() - f);
    }
    return { times, filter };
  });
}

// From a keystroke to the moment the list holds its whole window (25 rows beyond each side).
async function wholeWindow(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const q of ['s', 'se', 'ser', 'seri', 'serif', 'a', 'al', '1', '12', '123']) {
      const t = performance.now();
      S.q = q;
      refilter();
      while (fillTo[0] < winA || fillTo[1] > winB) await new Promise((r) => setTimeout(r, 0));
      out.push(performance.now() - t);
    }
    return out;
  });
}

async function scrollRows(page) {
  return page.evaluate(async () => {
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
  });
}

const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
const fmt = (n) => n.toFixed(1);

// The families installed here, so that previews resolve as installed fonts do in the program.
const installed = [...new Set(execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' }).split('\n')
  .map((l) => l.split(',')[0].trim()).filter(Boolean))];

async function measure(browser, label, real, scroll) {
  console.log(label);
  const small = await firstPaint(browser, SMALL, real);
  const big = await firstPaint(browser, BIG, real);
  console.log(`  first painted list after init: ${fmt(big.ms)} ms at ${BIG} families, ` +
    `${fmt(small.ms)} ms at ${SMALL} (ratio ${fmt(big.ms / small.ms)})`);
  const { times: kSmall } = await keystrokes(small.page);
  const { times: kBig, filter } = await keystrokes(big.page);
  console.log(`  search keystroke at ${BIG} families: first ${fmt(kBig[0])} ms (pays for the initials), ` +
    `median ${fmt(median(kBig.slice(1)))} ms, worst after the first ${fmt(Math.max(...kBig.slice(1)))} ms; ` +
    `at ${SMALL}: median ${fmt(median(kSmall.slice(1)))} ms (ratio ${fmt(median(kBig.slice(1)) / median(kSmall.slice(1)))})`);
  console.log('  per key at ' + BIG + ': ' + kBig.map(fmt).join(' '));
  console.log(`  of which filtering and counting ${BIG} families: median ${fmt(median(filter.slice(1)))} ms`);
  const whole = await wholeWindow(big.page);
  console.log(`  keystroke to the whole window of rows at ${BIG}: median ${fmt(median(whole))} ms`);
  const s = scroll ? await scrollRows(big.page) : null;
  if (s) console.log(`  scrolling to the end of ${s.total} families in ${s.steps} steps: at most ${s.most} rows in the page, ` +
    `${s.visible} visible (25 + ${s.visible} + 25 = ${50 + s.visible}), last row painted ${s.last}`);
  await small.context.close();
  await big.context.close();
}

const browser = await launch();
try {
  // A warm-up load so that the first measured page does not pay for the browser's start.
  await (await firstPaint(browser, SMALL, installed)).context.close();
  await measure(browser, `previews in ${installed.length} installed families:`, installed, true);
  await measure(browser, 'previews in families the font engine cannot find (every row a miss):', null, false);
} finally {
  await browser.close();
}
