// Applying fonts to the design program: the one-at-a-time queue, try-out, document fonts, coverage.

// One apply in flight; of the clicks that come meanwhile only the newest waits.
let applying = null;
let pending = null;
// Settles once the apply in flight has settled; it never rejects.
let inFlight = Promise.resolve();
// The try-out running, if any: `shown` is the family its last step put on the text,
// null while that is not known; `reverted` once it ended without keeping.
let trialRun = null;
// The try-out start on its way, if any: `cancelled` once Esc came before it answered.
let starting = null;

function countUse(f) {
  const m = meta(f.id);
  m.used = (typeof m.used === 'number' ? m.used : 0) + 1;
  m.last = Date.now();
  save();
}

function apply(f, face, quiet) {
  if (applying) {
    pending = { f, face, quiet };
    return;
  }
  applying = face ? face.ps : repPs(f);
  // A try-out step belongs to the try-out it was asked in; keeping it counts the use, not its answer.
  const run = trialRun;
  inFlight = Host.call('apply', { ps: applying, trial: !!run })
    .then((r) => {
      if (run) {
        // The host drops a step whose try-out ended before its font could be applied.
        if (!(r && r.dropped)) run.shown = f;
        return;
      }
      countUse(f);
      renderViews();
      if (quiet) return;
      const count = r && r.count;
      toast('已应用「' + iso(disp(f) + (face ? ' ' + face.style : '')) + '」' +
        (count > 1 ? '到 ' + count + ' ' + ((r && r.unit) || '个图层') : '') + '，可撤销');
    }, (e) => {
      // A step that failed may have taken the one before it off the text.
      if (run) run.shown = null;
      // Esc has taken the try-out back: what became of its step no longer matters.
      if (run && run.reverted) return;
      toast(errText(e), 3000);
      // The try-out ends as with Esc, the error staying in view: the user kept nothing.
      if (run && run === trialRun) setTrial(false, false, true);
    })
    .finally(() => {
      applying = null;
      const next = pending;
      pending = null;
      if (next) apply(next.f, next.face, next.quiet);
    });
}

// Settles once no apply is in flight or waiting.
async function applyIdle() {
  while (applying) await inFlight;
}

function showTrial(on) {
  $('trialbar').hidden = !on;
  $('trialBtn').classList.toggle('on', on);
}

// The try-out is over here: a step still waiting would otherwise reach the design
// program as a plain apply.
function trialOver() {
  S.trial = false;
  trialRun = null;
  pending = null;
  showTrial(false);
}

// Starts a try-out once the applies asked for before it have gone as plain applies, and
// begins it once those asked for while it started have gone too. Esc on the way ends it
// before its first step.
async function startTrial() {
  const start = (starting = { cancelled: false });
  let started = false;
  try {
    await applyIdle();
    if (!start.cancelled) {
      await Host.call('trial', { on: true });
      started = true;
      await applyIdle();
    }
  } catch (e) {
    if (!start.cancelled) toast(errText(e), 3000);
    return;
  } finally {
    starting = null;
  }
  if (start.cancelled) {
    if (started) await Host.call('trial', { end: true, keep: false }).catch(() => {});
    return;
  }
  S.trial = true;
  trialRun = { shown: null, reverted: false };
  showTrial(true);
  // The selection counts only while its row is in the list.
  let f = selectedFam();
  if (!f && cur.length) {
    f = cur[0];
    select(f.id, true);
  }
  if (f) apply(f, null, true);
  $('list').focus();
}

function setTrial(on, keep, silent) {
  if (on) return S.trial || starting ? Promise.resolve() : startTrial();
  if (!S.trial) {
    // Esc, or another design program, while the start is on its way.
    if (starting) starting.cancelled = true;
    return Promise.resolve();
  }
  const run = trialRun;
  run.reverted = !keep;
  trialOver();
  const ended = Host.call('trial', { end: true, keep: !!keep });
  // What is kept is the last step that landed, and the one in flight may still land before the end.
  return Promise.all([ended, keep ? inFlight : null]).then(([reverted]) => {
    if (silent) return;
    if (!keep) {
      if (reverted === false) toast('设计软件里已有新的改动，没能全部还原');
      else toast(reverted === 'closed' ? '已还原，已关闭的文档除外' : '已还原');
    } else if (run.shown) {
      countUse(run.shown);
      toast('已确定「' + iso(disp(run.shown)) + '」');
    }
  }, (e) => {
    if (!silent) toast(errText(e));
  });
}

function step(d) {
  if (!cur.length) return;
  const at = cur.findIndex((f) => f.id === S.sel);
  // With nothing selected an arrow starts at the first row; Home and End (±Infinity) at their end.
  const i = at < 0 && Number.isFinite(d) ? 0 : Math.max(0, Math.min(cur.length - 1, at + d));
  select(cur[i].id, true);
  if (S.trial) apply(cur[i], null, true);
}

// How many rows from the selected one on, in direction d, fill the list's height less one row:
// the last row of one page stays in sight on the next.
function pageRows(d) {
  const at = Math.max(0, cur.findIndex((f) => f.id === S.sel));
  const room = $('list').clientHeight - rowHeight(at);
  let n = 0;
  for (let h = 0, i = at + d; i >= 0 && i < cur.length && (h += rowHeight(i)) <= room; i += d) n++;
  return Math.max(1, n);
}

function loadDocFonts() {
  return Host.call('docFonts').then((names) => {
    S.docFonts = new Set(Array.isArray(names) ? names : []);
  }, (e) => {
    S.docFonts = new Set();
    toast(errText(e));
  }).then(render);
}

// Brings the coverage set up to date with the preview text.
function updateCover() {
  const t = S.pt.trim();
  if (!S.cover || !t) {
    S.coverSet = null;
    return Promise.resolve();
  }
  if (t === S.coverText && S.coverSet) return Promise.resolve();
  setHtml($('count'), '<span class="chk">正在检查哪些字体不缺字…</span>');
  return Host.call('cover', { text: t }).then((ids) => {
    S.coverSet = new Set(Array.isArray(ids) ? ids : []);
    S.coverText = t;
  }, (e) => {
    S.coverSet = null;
    toast(errText(e));
  });
}
