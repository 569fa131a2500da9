// The visible panel: view tabs, filter area, preview fonts and the virtual family list.

const WIN_OVER = 25;
let winA = 0;
let winB = 0;
let rowH = new Map();
let rowEst = 0;
let hKey = '';
let filterW = -1;

const ICON = {
  funnel: '<svg class="ic" viewBox="0 0 16 16"><path d="M2.5 3.5h11L9.3 8.6v3.9l-2.6 1.2V8.6z"/></svg>',
  star: '<svg class="ic" viewBox="0 0 16 16"><path d="M8 2.3l1.7 3.6 3.9.5-2.9 2.7.8 3.9L8 11.1 4.5 13l.8-3.9-2.9-2.7 3.9-.5z"/></svg>',
  more: '<svg class="ic" viewBox="0 0 16 16"><circle cx="3.5" cy="8" r=".6"/><circle cx="8" cy="8" r=".6"/>' +
    '<circle cx="12.5" cy="8" r=".6"/></svg>',
  chev: '<svg viewBox="0 0 10 10"><path d="M2.5 3.8 5 6.3l2.5-2.5"/></svg>',
};

// Preview fonts. WebKitGTK resolves family names through fontconfig by family only (PostScript and
// full names never resolve there) and picks the face by the weight and slant that the text asks
// for, so a preview names its family and asks for its face's own weight and slant (faceStyle).
// No font face of its own per face: each one added makes the engine resolve the fonts of the
// whole page again, which made a keystroke that shows new families several times slower.
const faceWeight = (face) => (face.weight >= 1 && face.weight <= 1000 ? Math.round(face.weight) : 400);
const faceStyle = (face) => (face ? 'font-weight:' + faceWeight(face) + (face.italic ? ';font-style:italic' : '') : '');

function famNames(f) {
  const out = [];
  for (const n of [f.css, f.zh, f.en]) if (n && !out.includes(n)) out.push(n);
  return out.map(cssq);
}

const ff = (f) => [...famNames(f), 'sans-serif'].join(',');

// The family that shows a style's glyph: the most used zh family of that style, ties to the oldest.
// One pass over the families finds the samples of every style not cached yet.
function sampleFont(k) {
  if (samples.has(k)) return samples.get(k);
  const best = new Map();
  for (const f of fams) {
    const st = styleOf(f);
    if (samples.has(st) || !(f.langs || []).includes('zh')) continue;
    const b = best.get(st);
    if (!b || usedOf(f) > usedOf(b) || (usedOf(f) === usedOf(b) && (f.t || 0) < (b.t || 0))) best.set(st, f);
  }
  for (const [st] of STYLES) if (!samples.has(st)) samples.set(st, best.get(st) || null);
  if (!samples.has(k)) samples.set(k, best.get(k) || null);
  return samples.get(k);
}

// Writes markup only when it differs from what the element was last given: an unchanged part of
// the panel then costs the engine no parsing, styling or layout.
const shownHtml = new WeakMap();
function setHtml(el, html) {
  if (shownHtml.get(el) === html && el.childNodes.length) return;
  shownHtml.set(el, html);
  rewrite(el, html);
}

function render() {
  document.documentElement.style.setProperty('--fs', S.fs + 'px');
  withFilterMemo(() => {
    renderViews();
    writeFilters();
    renderList();
  });
  // Measured after the rows are written, so that one layout serves the rows and the filter area.
  layoutFilters();
}

function refilter() {
  const list = $('list');
  list.scrollTop = 0;
  render();
  list.scrollTop = 0;
}

const VIEWS = [['all', '全部'], ['fav', '收藏'], ['recent', '最近'], ['untag', '未分类'], ['doc', '本文档']];

// The tab counts over all families in one pass; a family without an entry is in none of the
// first three views but is untagged. They change only with the families, the library or the
// document's fonts, not with the search or the filters.
let countsMemo = null;
function viewCounts() {
  const key = [fams, libStamp(), S.docFonts];
  if (countsMemo && countsMemo.key.every((k, i) => k === key[i])) return countsMemo.counts;
  const c = { all: fams.length, fav: 0, recent: 0, untag: fams.length, doc: S.docFonts ? 0 : '' };
  for (const f of fams) {
    if (entry(f.id)) {
      if (isFav(f)) c.fav++;
      if (usedOf(f) > 0) c.recent++;
      if (tagsOf(f).length) c.untag--;
    }
    if (S.docFonts && (f.faces || []).some((x) => S.docFonts.has(x.ps))) c.doc++;
  }
  countsMemo = { key, counts: c };
  return c;
}

function renderViews() {
  const n = actCount();
  const counts = viewCounts();
  setHtml($('views'), VIEWS.map(([k, label]) => {
    const c = counts[k];
    return '<button class="tab' + (S.view === k ? ' on' : '') + '" aria-pressed="' + (S.view === k) + '" data-view="' + k +
      '">' + label + (c === '' ? '' : '<i>' + c + '</i>') + '</button>';
  }).join('') + '<button class="ib' + (S.fold ? '' : ' on') + '" data-fold aria-controls="filters" aria-expanded="' +
    !S.fold + '" title="' + (S.fold ? '展开' : '收起') + '筛选">' + ICON.funnel +
    (S.fold && n > 0 ? '<span class="badge">' + n + '</span>' : '') + '</button>');
}

const hasExt = () => fams.some((f) => f.ext);
const openGroups = () => (isObj(lib.settings.open) ? lib.settings.open : {});

// A name the user or a font gave, in its own direction (an Arabic name is cut at its own end),
// cut with an ellipsis and whole in the tooltip while it is cut. `cls` names its element.
const nameSpan = (cls, name) => '<span class="' + cls + '" dir="auto" data-full="' + esc(name) + '">' + esc(name) +
  '</span>';

// A tag's chip; a chosen one takes the tag's colour. `attrs` go after the class.
function tagChip(t, on, attrs) {
  const c = esc(t.c);
  return '<button class="chip' + (on ? ' on' : '') + '"' + attrs + ' data-tag="' + esc(t.id) + '"' +
    (on ? ' style="border-color:' + c + ';background:' + c + '33"' : '') + '><i class="dot" style="background:' + c +
    '"></i>' + nameSpan('cn', t.name) + '</button>';
}

function renderFilters() {
  writeFilters();
  layoutFilters();
}

function writeFilters() {
  const box = $('filters');
  box.classList.toggle('fold', S.fold);
  // Counts and sizes mean nothing while the area is hidden; opening it renders again.
  if (S.fold) return;
  setHtml($('langs'), LANGS.map(([k, label]) => '<button class="' + (S.langs.has(k) ? 'on' : '') + '" aria-pressed="' +
    S.langs.has(k) + '" data-lang="' + k + '" title="只看支持' + label + '文的字体">' + label + '</button>').join(''));

  let tags = lib.tags.filter(isObj).map((t) => tagChip(t, S.tags.has(t.id), ' aria-pressed="' + S.tags.has(t.id) + '"'))
    .join('');
  if (S.tags.size > 1) {
    tags += '<button class="chip logic" data-logic title="多个标签的组合方式">' +
      (S.logic === 'and' ? '同时满足' : '满足任一') + '</button>';
  }
  tags += '<button class="chip add" data-addtag title="管理标签">＋' + (lib.tags.length ? '' : ' 新建标签') + '</button>';
  setHtml($('tags'), tags);

  const stCount = {};
  for (const f of filtered('st')) {
    const k = styleOf(f);
    stCount[k] = (stCount[k] || 0) + 1;
  }
  setHtml($('styles'), STYLES.map(([k, name, glyph]) => {
    const n = stCount[k] || 0;
    const sample = sampleFont(k);
    return '<button class="sitem' + (S.styles.has(k) ? ' on' : '') + (n ? '' : ' zero') + '" aria-pressed="' +
      S.styles.has(k) + '" data-st="' + k +
      '" title="' + name + '（只含中文字体）"><span class="g" aria-hidden="true"' +
      (sample ? ' style="font-family:' + esc(ff(sample)) + ';' + faceStyle(repFace(sample)) + '"' : '') + '>' + glyph +
      '</span><span class="nm">' + name + '</span><span class="n">' + n + '</span></button>';
  }).join(''));

  const ext = hasExt();
  const ftList = filtered('ft');
  setHtml($('feats'), FEATS.filter(([k]) => ext || (k !== 'on' && k !== 'off')).map(([k, label, tip]) => {
    let n = 0;
    for (const f of ftList) if (f[k]) n++;
    return '<button class="fitem' + (S.feats.has(k) ? ' on' : '') + (n ? '' : ' zero') + '" aria-pressed="' +
      S.feats.has(k) + '" data-ft="' + k +
      '" title="' + esc(tip) + '"><svg class="ic" viewBox="0 0 16 16">' + FI[k] + '</svg>' + label +
      '<span class="n">' + n + '</span></button>';
  }).join(''));
}

// Group headings depend on where the items wrap, so they are drawn after measuring.
function layoutFilters() {
  if (S.fold) return;
  filterW = document.documentElement.clientWidth;
  groupHead('st', '中文风格', $('ghs'), $('styles'), STYLES.filter(([k]) => S.styles.has(k)).map(([k, n]) => [k, n]));
  groupHead('ft', '字体特征', $('ghf'), $('feats'), FEATS.filter(([k]) => S.feats.has(k)).map(([k, n]) => [k, n]));
}

function groupHead(key, title, head, grid, chosen) {
  const open = !!openGroups()[key];
  grid.classList.toggle('one', !open);
  const items = [...grid.children];
  const top = items.length ? items[0].offsetTop : 0;
  // Items folded away below the first row are hidden: they take no focus either.
  for (const el of items) el.classList.toggle('low', !open && el.offsetTop > top + 4);
  let hidden = [];
  if (!open && chosen.length) {
    const attr = key === 'st' ? 'data-st' : 'data-ft';
    const low = new Set(items.filter((el) => el.classList.contains('low')).map((el) => el.getAttribute(attr)));
    hidden = chosen.filter(([k]) => low.has(k)).map(([, n]) => n);
  }
  const over = grid.scrollHeight > grid.clientHeight + 2;
  setHtml(head, '<span>' + title + '</span>' +
    (hidden.length ? '<span class="hid" title="已选（被收起）">已选 ' + esc(hidden.join('、')) + '</span>' : '') +
    '<span class="rule"></span>' +
    (chosen.length ? '<button class="clr" data-clr="' + key + '">清除</button>' : '') +
    (over || open ? '<button class="tog' + (open ? ' open' : '') + '" aria-expanded="' + open + '" data-tog="' + key + '">' +
      (open ? '收起' : '更多') + ICON.chev + '</button>' : ''));
}

function rowHtml(f) {
  const e = entry(f.id);
  const name = disp(f);
  const text = S.pt || name;
  const rep = repFace(f);
  const fam = ff(f);
  let info = '';
  if (isNew(f)) info += '<span class="new">新</span>';
  if (f.ext) {
    info += f.on ? '<span class="ext y" title="字体文件夹里的字体，已临时启用，设计软件能用">已启用</span>'
      : '<span class="ext" title="字体文件夹里的字体，还没启用：点一下就启用并应用">未启用</span>';
  }
  if (f.com) {
    info += '<span class="com" title="可商用（据网络整理：' + esc(f.com.lic || '免费商用') +
      '），仅供参考，商用前请自行核实">商</span>';
  }
  if (S.pt) info += nameSpan('nm', name);
  if (e && typeof e.alias === 'string' && e.alias) {
    info += '<span class="old" title="' + esc(tipText('原名：' + bidiFree(f.name))) + '">原名 <span dir="auto">' + esc(bidiFree(f.name)) +
      '</span></span>';
  }
  const n = f.n || (f.faces || []).length;
  const open = S.open.has(f.id);
  info += n > 1 ? '<span class="cnt"><button data-a="faces" title="展开样式" aria-expanded="' + open + '">' +
    (open ? '▾' : '▸') + ' ' + n +
    ' 种样式</button></span>' : '<span class="cnt">1 种样式</span>';
  const st = styleOf(f);
  if (st && STYLE_NAME[st]) info += '<span class="stl">' + STYLE_NAME[st] + '</span>';
  const langs = f.langs || [];
  info += '<span class="lg">' + LANGS.map(([k, l]) => (langs.includes(k) ? '<span class="y">' : '<span>') + l + '</span>')
    .join('') + '</span>';
  const dots = tagsOf(f).map(tagById).filter(Boolean);
  if (dots.length) {
    info += '<span class="dots">' + dots.map((t) => '<i style="background:' + esc(t.c) + '" title="' +
      esc(tipText(t.name)) + '"></i>').join('') + '</span>';
  }
  let faces = '';
  if (open && n > 1) {
    faces = '<div class="styles">' + (f.faces || []).map((x) => '<div data-ps="' + esc(x.ps) + '"' +
      (S.sel === f.id && S.selFace === x.ps ? ' class="sel"' : '') + '><span class="fp" dir="auto" style="font-family:' +
      esc(fam) + ';' + faceStyle(x) + '">' + esc(text) + '</span><span class="fs">' +
      esc(x.style) + '</span></div>').join('') + '</div>';
  }
  const fav = isFav(f);
  return '<div class="row' + (S.sel === f.id ? ' sel' : '') + '" role="option" aria-selected="' + (S.sel === f.id) +
    '" aria-label="' + esc(name) + '"><div class="pv" dir="auto"' + (S.pt ? '' : ' data-full="' + esc(name) + '"') +
    ' style="font-family:' + esc(fam) + ';' + faceStyle(rep) + '">' + esc(text) + '</div><div class="info">' + info +
    '</div>' + faces +
    '<div class="acts"><button class="' + (fav ? 'starred' : 'star') + '" data-a="star" title="收藏" aria-pressed="' + fav +
    '">' + ICON.star + '</button><button data-a="more" title="更多" aria-haspopup="menu">' + ICON.more +
    '</button></div></div>';
}

function renderList() {
  cur = filtered();
  const active = actCount() + (S.q ? 1 : 0) + (S.cover ? 1 : 0);
  setHtml($('count'), cur.length + ' 个字体家族' + (active > 0 ? '<button data-clearall>清除筛选</button>' : ''));
  $('comnote').hidden = !S.feats.has('com');
  const list = $('list');
  if (!cur.length) {
    winA = winB = 0;
    let text;
    if (S.view === 'doc' && !S.docFonts) text = '正在读取当前文档用到的字体…';
    else if (S.view === 'fav' && !active) text = '还没有收藏的字体<br>点字体右边的 ☆ 收藏';
    else if (S.view === 'recent' && !active) text = '还没有用过的字体';
    else text = '没有符合条件的字体' + (active ? '<br>试试清除筛选' : '');
    keepFocus(list, () => {
      dropRows();
      list.innerHTML = '<div class="empty">' + text + '</div>';
    }, () => list);
    return;
  }
  const key = S.fs + '|' + S.pt;
  if (key !== hKey) {
    rowH = new Map();
    rowEst = 0;
    hKey = key;
  }
  winA = winB = 0;
  paintWindow(true);
}

// Painted rows by family id: the element, the markup it was built from, its index in cur and
// whether its faces are expanded. A row whose markup did not change keeps its element, so the
// engine does not parse, style, lay out and shape it again.
let rowEls = new Map();
let padA = null;
let padB = null;
const scratch = document.createElement('div');

function dropRows() {
  rowEls = new Map();
  padA = padB = null;
  markActive();
}

// A row's buttons show under the pointer; one that takes over the keys shows while it has them.
function shownForKeys(button) {
  if (!button || canFocus(button) || !byKeys) return button;
  button.style.visibility = 'visible';
  button.addEventListener('blur', () => button.style.removeProperty('visibility'), { once: true });
  return button;
}

// A row written anew hands the focus of its control to the same control of its new element; a
// row that left the list hands it to the same control of the row now in its place (as a list
// does when an item goes); else, out of the painted window, the list takes it.
function paintRows(a, b, above, below) {
  const before = rowEls;
  keepFocus($('list'), () => writeRows(a, b, above, below), (had) => {
    const old = [...before].find(([, r]) => r.el.contains(had));
    if (!old) return $('list');
    const [id, { i }] = old;
    const now = rowEls.get(id);
    const row = now ? now.el : rowEl(Math.min(i, cur.length - 1));
    const same = row && shownForKeys(sameControl(row, had));
    return canFocus(same) ? same : $('list');
  });
}

function writeRows(a, b, above, below) {
  const list = $('list');
  if (!padA || padA.parentNode !== list || padB.parentNode !== list) {
    list.textContent = '';
    rowEls = new Map();
    padA = document.createElement('div');
    padB = document.createElement('div');
    padA.className = padB.className = 'pad';
    // The spacers are no options of the list box.
    padA.setAttribute('role', 'none');
    padB.setAttribute('role', 'none');
    list.append(padA, padB);
  }
  const next = new Map();
  const fresh = [];
  for (let k = a; k < b; k++) {
    const f = cur[k];
    const html = rowHtml(f);
    const old = rowEls.get(f.id);
    const r = old && old.html === html ? old : { el: null, html, open: html.includes('<div class="styles">') };
    if (!r.el) fresh.push(r);
    r.i = k;
    next.set(f.id, r);
  }
  if (fresh.length) {
    // One parse for all new rows.
    scratch.innerHTML = fresh.map((r) => r.html).join('');
    const els = [...scratch.children];
    fresh.forEach((r, n) => {
      r.el = els[n];
      deferFonts(r.el);
    });
  }
  for (const [id, r] of rowEls) if (next.get(id) !== r) r.el.remove();
  // Rows that stay keep their place; new ones go in between, in list order.
  let at = padA.nextSibling;
  const size = String(cur.length);
  for (const r of next.values()) {
    const ds = String(r.i);
    if (r.el.dataset.i !== ds) {
      r.el.dataset.i = ds;
      r.el.id = 'row' + ds;
      r.el.setAttribute('aria-posinset', r.i + 1);
    }
    if (r.el.getAttribute('aria-setsize') !== size) r.el.setAttribute('aria-setsize', size);
    if (r.el === at) at = at.nextSibling;
    else list.insertBefore(r.el, at);
  }
  rowEls = next;
  markActive();
  padA.style.height = above + 'px';
  padB.style.height = below + 'px';
}

// Preview fonts the engine has shown already, by their style (family list, weight, slant). The
// engine looks a font up the first time it shows it (fontconfig among every installed font, then
// the file), some milliseconds each on the page's thread; with thousands of families a list full
// of new ones would hold up the frames for a long while. So a new row shows its text in the
// page's font at first and takes its own within SETTLE_MS of work after each frame, the rows in
// view first. The line height does not depend on the font, so nothing moves when one arrives.
const SETTLE_MS = 8;
const shownFonts = new Set();
let settling = [];
let settleRun = false;

function deferFonts(rowEl) {
  for (const el of rowEl.querySelectorAll('.pv, .fp')) {
    const key = el.style.cssText;
    if (shownFonts.has(key)) continue;
    settling.push({ el, key, family: el.style.fontFamily });
    el.style.fontFamily = '';
  }
  if (settling.length) scheduleSettle();
}

function scheduleSettle() {
  if (settleRun) return;
  settleRun = true;
  requestAnimationFrame(() => setTimeout(settleFonts, 0));
}

function settleFonts() {
  settleRun = false;
  settling = settling.filter((s) => s.el.isConnected);
  if (!settling.length) return;
  // Rows in view first, then by their distance from it.
  const { i, j } = viewRows();
  const away = (s) => {
    const row = s.el.closest('.row');
    const k = row ? +row.dataset.i : 0;
    return k < i ? i - k : k >= j ? k - j + 1 : 0;
  };
  for (const s of settling) s.away = away(s);
  settling.sort((a, b) => a.away - b.away);
  const end = performance.now() + SETTLE_MS;
  let n = 0;
  while (n < settling.length && (n === 0 || performance.now() < end)) {
    const s = settling[n++];
    s.el.style.fontFamily = s.family;
    // The engine looks the font up here, inside the budget, rather than in the next frame.
    s.el.offsetWidth;
    shownFonts.add(s.key);
  }
  settling = settling.slice(n);
  if (settling.length) scheduleSettle();
}

const rowHeight = (i) => rowH.get(cur[i].id) || rowEst || 60;

// The rows in view: i, the first whose bottom lies below the scroll offset, y its top, and j, one
// past the last that starts above the visible bottom.
function viewRows() {
  const list = $('list');
  const n = cur.length;
  const top = list.scrollTop;
  const vh = list.clientHeight || 600;
  let i = 0;
  let y = 0;
  while (i < n - 1 && y + rowHeight(i) <= top) y += rowHeight(i++);
  let j = i;
  let yj = y;
  while (j < n && yj < top + vh) yj += rowHeight(j++);
  return { i, y, j };
}

// A new row costs the engine its preview fonts. A scroll builds only the rows that enter the
// window; a render, where most rows are new, builds the rows in view and a few beyond at once and
// the rest of the window in one step after the frame is shown (each frame of its own costs the
// whole window a wait for the next one).
const FIRST_OVER = 2;
const FILL_STEP = WIN_OVER - FIRST_OVER;
let fillTo = [0, 0];
let fillRun = 0;

function paintWindow(force) {
  const n = cur.length;
  if (!n) return;
  const { i, j } = viewRows();
  if (!force && i >= winA && j <= winB && (winA === 0 || i - winA > 5) && (winB === n || winB - j > 5)) return;
  const a = Math.max(0, i - WIN_OVER);
  const b = Math.min(n, j + WIN_OVER);
  fillTo = [a, b];
  if (!force) {
    fillRun++;
    paintRange(a, b);
    return;
  }
  paintRange(Math.max(a, i - FIRST_OVER), Math.min(b, j + FIRST_OVER));
  scheduleFill();
}

function scheduleFill() {
  const run = ++fillRun;
  requestAnimationFrame(() => setTimeout(() => {
    const [a, b] = fillTo;
    if (run !== fillRun || !cur.length || (winA <= a && winB >= b)) return;
    paintRange(Math.max(a, winA - FILL_STEP), Math.min(b, winB + FILL_STEP));
    scheduleFill();
  }, 0));
}

// A row still on the page with the same markup costs nothing to keep.
function kept(k) {
  const r = rowEls.get(cur[k].id);
  return !!r && r.html === rowHtml(cur[k]);
}

// Paints rows lo to hi (widened over rows that are kept anyway), measures them and keeps the row
// in view where it was.
function paintRange(lo, hi) {
  const list = $('list');
  const n = cur.length;
  const top = list.scrollTop;
  const { i, y } = viewRows();
  const [a, b] = fillTo;
  while (lo > a && kept(lo - 1)) lo--;
  while (hi < b && kept(hi)) hi++;
  let above = 0;
  for (let k = 0; k < lo; k++) above += rowHeight(k);
  let below = 0;
  for (let k = hi; k < n; k++) below += rowHeight(k);
  paintRows(lo, hi, above, below);
  winA = lo;
  winB = hi;
  let sum = 0;
  let cnt = 0;
  let rowI = null;
  for (const [id, r] of rowEls) {
    const el = r.el;
    const k = r.i;
    const h = el.offsetHeight;
    rowH.set(id, h);
    if (k === i) rowI = el;
    if (!r.open) {
      sum += h;
      cnt++;
    }
  }
  if (cnt) rowEst = Math.round(sum / cnt);
  // Keep the row the user was looking at where it was.
  if (rowI && Math.abs(rowI.offsetTop - y) > 1) list.scrollTop = top + (rowI.offsetTop - y);
}

function revealIndex(i) {
  const list = $('list');
  if (i < 0 || i >= cur.length) return;
  let y = 0;
  for (let k = 0; k < i; k++) y += rowHeight(k);
  const h = rowHeight(i);
  const vh = list.clientHeight || 600;
  if (y < list.scrollTop) list.scrollTop = y;
  else if (y + h > list.scrollTop + vh) list.scrollTop = y + h - vh;
  paintWindow(false);
}

const rowEl = (i) => $('list').querySelector('.row[data-i="' + i + '"]');

// The selected family while its row is in the list.
const selectedFam = () => cur.find((f) => f.id === S.sel);

// The selected row is the list's active option for assistive technology while it is painted.
function markActive() {
  const r = rowEls.get(S.sel);
  if (r) $('list').setAttribute('aria-activedescendant', r.el.id);
  else $('list').removeAttribute('aria-activedescendant');
}

function select(id, scroll) {
  S.sel = id;
  S.selFace = null;
  for (const el of $('list').querySelectorAll('.row')) {
    const on = cur[+el.dataset.i].id === id;
    el.classList.toggle('sel', on);
    el.setAttribute('aria-selected', String(on));
    for (const line of el.querySelectorAll('.styles .sel')) line.classList.remove('sel');
  }
  markActive();
  if (!scroll) return;
  const i = cur.findIndex((f) => f.id === id);
  if (i < 0) return;
  revealIndex(i);
  const el = rowEl(i);
  if (el) el.scrollIntoView({ block: 'nearest' });
}
