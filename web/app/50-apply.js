// Applying fonts to the design program: the one-at-a-time queue, try-out, document fonts, coverage.

// One apply in flight; of the clicks that come meanwhile only the newest waits.
let applying = null;
let pending = null;
// Settles once the apply in flight has settled; it never rejects.
let inFlight = Promise.resolve();
// The try-out running, if any: `shown` is the family its last step put on the text.
let trialRun = null;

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
      if (S.trial) return;
      countUse(f);
      renderViews();
      if (quiet) return;
      const count = r && r.count;
      toast('已应用「' + iso(disp(f) + (face ? ' ' + face.style : '')) + '」' +
        (count > 1 ? '到 ' + count + ' ' + ((r && r.unit) || '个图层') : '') + '，可撤销');
    }, (e) => {
      toast(errText(e), 3000);
      if (run && run === trialRun) setTrial(false, true, true);
    })
    .finally(() => {
      applying = null;
      const next = pending;
      pending = null;
      if (next) apply(next.f, next.face, next.quiet);
    });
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

function setTrial(on, keep, silent) {
  if (on) {
    if (S.trial) return Promise.resolve();
    return Host.call('trial', { on: true }).then(() => {
      S.trial = true;
      trialRun = { shown: null };
      showTrial(true);
      // The selection counts only while its row is in the list.
      let f = cur.find((x) => x.id === S.sel);
      if (!f && cur.length) {
        f = cur[0];
        select(f.id, true);
      }
      if (f) apply(f, null, true);
      $('list').focus();
    }, (e) => toast(errText(e), 3000));
  }
  if (!S.trial) return Promise.resolve();
  const run = trialRun;
  trialOver();
  const ended = Host.call('trial', { end: true, keep: !!keep });
  // What is kept is the last step that landed, and the one in flight may still land before the end.
  return Promise.all([ended, keep ? inFlight : null]).then(([reverted]) => {
    if (silent) return;
    if (!keep) {
      toast(reverted === false ? '设计软件里已有新的改动，没能全部还原' : '已还原');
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
  const i = at < 0 ? 0 : Math.max(0, Math.min(cur.length - 1, at + d));
  select(cur[i].id, true);
  if (S.trial) apply(cur[i], null, true);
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
