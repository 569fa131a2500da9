// What the user does on the panel: tabs, filters, rows, keys, search, preview text, size, sort, coverage.

const famAt = (el) => {
  const row = el && el.closest('.row');
  return row ? cur[+row.dataset.i] : null;
};

// Calls a later module's function when it is part of this build.
function later(name, ...args) {
  const fn = globalThis[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

$('views').addEventListener('click', (e) => {
  const tab = e.target.closest('[data-view]');
  if (tab) {
    S.view = tab.dataset.view;
    refilter();
    if (S.view === 'doc') loadDocFonts();
    return;
  }
  if (!e.target.closest('[data-fold]')) return;
  S.fold = !S.fold;
  lib.settings.fold = S.fold;
  save();
  renderViews();
  if (!S.fold) renderFilters();
  else $('filters').classList.add('fold');
});

function toggleIn(set, k) {
  if (set.has(k)) set.delete(k);
  else set.add(k);
}

async function toggleFeat(k) {
  if (k === 'com' && !S.feats.has(k) && !lib.settings.comAck && typeof comAck === 'function' && !(await comAck())) return;
  toggleIn(S.feats, k);
  refilter();
}

$('filters').addEventListener('click', (e) => {
  const t = e.target.closest('button');
  if (!t) return;
  const d = t.dataset;
  if (d.lang) toggleIn(S.langs, d.lang);
  else if (d.tag) toggleIn(S.tags, d.tag);
  else if (d.st) toggleIn(S.styles, d.st);
  else if (d.ft) return void toggleFeat(d.ft);
  else if ('logic' in d) S.logic = S.logic === 'and' ? 'or' : 'and';
  else if ('addtag' in d) return void later('openTags');
  else if (d.clr) (d.clr === 'st' ? S.styles : S.feats).clear();
  else if (d.tog) {
    const open = openGroups();
    open[d.tog] = !open[d.tog];
    lib.settings.open = open;
    save();
    return void layoutFilters();
  } else return;
  refilter();
});

$('count').addEventListener('click', (e) => {
  if (!e.target.closest('[data-clearall]')) return;
  for (const set of [S.langs, S.tags, S.styles, S.feats]) set.clear();
  clearTimeout(qTimer);
  S.q = '';
  $('q').value = '';
  $('qx').classList.remove('on');
  S.cover = false;
  $('cover').checked = false;
  updateCover().then(refilter);
});

$('list').addEventListener('click', (e) => {
  const f = famAt(e.target);
  if (!f) return;
  const act = e.target.closest('[data-a]');
  const a = act && act.dataset.a;
  if (a === 'star') {
    const m = meta(f.id);
    m.fav = !isFav(f);
    save();
    render();
    toast(m.fav ? '已收藏' : '已取消收藏');
  } else if (a === 'more') {
    select(f.id, false);
    const r = act.getBoundingClientRect();
    later('openCtx', f, r.left, r.bottom);
  } else if (a === 'faces') {
    toggleIn(S.open, f.id);
    renderList();
  } else {
    // The second click of a double-click applies nothing more.
    if (e.detail > 1) return;
    const line = e.target.closest('.styles [data-ps]');
    const face = line && (f.faces || []).find((x) => x.ps === line.dataset.ps);
    select(f.id, false);
    if (face) {
      S.selFace = face.ps;
      line.classList.add('sel');
      apply(f, face);
    } else {
      apply(f);
    }
  }
});

$('list').addEventListener('contextmenu', (e) => {
  const f = famAt(e.target);
  if (!f) return;
  e.preventDefault();
  select(f.id, false);
  later('openCtx', f, e.clientX, e.clientY);
});

$('list').addEventListener('scroll', () => paintWindow(false));

let resizeTimer = 0;
window.addEventListener('resize', () => {
  paintWindow(false);
  clearTimeout(resizeTimer);
  resizeTimer = setTimeout(() => {
    if (document.documentElement.clientWidth !== filterW) layoutFilters();
  }, 120);
});

const isTextField = (el) => !!el && (el.isContentEditable || el.tagName === 'TEXTAREA' ||
  (el.tagName === 'INPUT' && !['range', 'checkbox', 'radio', 'button'].includes(el.type)));

const onPage = (el) => !el || el === document.body;

// Rows that Home, End, PageUp and PageDown move the selection by.
const LIST_JUMPS = {
  Home: () => -Infinity,
  End: () => Infinity,
  PageUp: () => -pageRows(-1),
  PageDown: () => pageRows(1),
};

// Where Enter works the list: on the list itself and in the search box. During try-out it ends
// the try-out from every text field and from the page itself too (nothing else has the keys
// then). Anywhere else it presses the focused control, and on the page itself it does nothing:
// there it may land after a control it pressed went away, and a second press must not apply a
// family nobody aimed at.
const entersList = (el) => el === $('list') || el === $('q') || (S.trial && (isTextField(el) || onPage(el)));

document.addEventListener('keydown', (e) => {
  if ((e.ctrlKey || e.metaKey) && (e.key === 'f' || e.key === 'F')) {
    e.preventDefault();
    // A dialog or sheet keeps the keys until it closes; a menu closes for the search box.
    const top = topLayer();
    if (top && !top.classList.contains('menu')) return;
    closeMenus();
    $('q').focus();
    $('q').select();
    return;
  }
  if (e.key === 'Escape') {
    // A layer shown closes first (the dialog's field included); the try-out ends when none shows.
    if (topLayer()) closeTopLayer();
    else if (S.trial || starting) setTrial(false, false);
    return;
  }
  const el = document.activeElement;
  // The Menu key and Shift+F10: the menu of the row whose control has the focus, else of the
  // selected row, at the row; a text field keeps its own.
  if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
    if (isTextField(el)) return;
    e.preventDefault();
    if (!topLayer()) later('openRowCtx', famAt(el) || selectedFam());
    return;
  }
  if (!['ArrowDown', 'ArrowUp', 'Enter', ...Object.keys(LIST_JUMPS)].includes(e.key) || topLayer()) return;
  if (LIST_JUMPS[e.key]) {
    // Home, End and the page keys move the selection as in a list box, from the list and its rows.
    if (!$('list').contains(el)) return;
    e.preventDefault();
    if (el !== $('list')) moveFocus($('list'));
    return void step(LIST_JUMPS[e.key]());
  }
  if (e.key === 'Enter' && !entersList(el)) {
    // Buttons take Enter by themselves; a box is ticked as with Space.
    if (el.matches('input[type=checkbox]')) {
      e.preventDefault();
      el.click();
    }
    return;
  }
  // A slider moves with the arrows; a text field keeps them outside try-out.
  if (e.key !== 'Enter' && (el.matches('input[type=range]') || (!S.trial && isTextField(el)))) return;
  e.preventDefault();
  // From the page itself or another control the arrows give the list the keys, so that the Enter
  // that follows applies the row they selected instead of pressing the control again.
  if (el !== $('list') && !isTextField(el)) moveFocus($('list'));
  if (e.key === 'ArrowDown') step(1);
  else if (e.key === 'ArrowUp') step(-1);
  else if (S.trial) setTrial(false, true);
  else {
    const f = selectedFam();
    if (f) apply(f);
  }
});

$('trialBtn').addEventListener('click', () => (S.trial ? setTrial(false, true) : setTrial(true)));
$('trialDone').addEventListener('click', () => setTrial(false, true));

let qTimer = 0;
$('q').addEventListener('input', () => {
  const q = $('q');
  $('qx').classList.toggle('on', q.value !== '');
  clearTimeout(qTimer);
  qTimer = setTimeout(() => {
    S.q = q.value.trim();
    refilter();
  }, 120);
});
$('qx').addEventListener('click', () => {
  clearTimeout(qTimer);
  $('q').value = '';
  $('qx').classList.remove('on');
  S.q = '';
  refilter();
});

let ptTimer = 0;
$('pt').addEventListener('input', () => {
  clearTimeout(ptTimer);
  ptTimer = setTimeout(() => {
    S.pt = $('pt').value;
    lib.settings.pt = S.pt;
    save();
    updateCover().then(render);
  }, 120);
});

// Shows the size on the slider, its number and the list at once; the heights follow later.
function showFs() {
  $('fs').value = S.fs;
  $('fsv').textContent = S.fs;
  $('fs').style.setProperty('--fill', ((S.fs - 12) / (48 - 12)) * 100 + '%');
  document.documentElement.style.setProperty('--fs', S.fs + 'px');
}

let fsTimer = 0;
$('fs').addEventListener('input', () => {
  S.fs = Math.round(+$('fs').value);
  showFs();
  lib.settings.fs = S.fs;
  save();
  clearTimeout(fsTimer);
  fsTimer = setTimeout(render, 150);
});

$('cover').addEventListener('change', () => {
  S.cover = $('cover').checked;
  if (S.cover && !S.pt.trim()) toast('在左边输入要检查的文字');
  updateCover().then(refilter);
});
