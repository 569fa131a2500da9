// Page helpers and feedback: toast, dialog, menus and sheets, and the tour.

const $ = (id) => document.getElementById(id);

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const esc = (s) => String(s === undefined || s === null ? '' : s).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
// A name without its direction embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069):
// a U+2069 of its own would close the isolate around it early, and a U+202E after it reverse the
// rest of the sentence.
const BIDI_CONTROLS = /[\u202a-\u202e\u2066-\u2069]/g;
const bidiFree = (s) => String(s === undefined || s === null ? '' : s).replace(BIDI_CONTROLS, '');
// A name set in a sentence, isolated from it (U+2068 … U+2069, as <bdi> does): a name holding
// right-to-left text cannot reorder the words around it.
const iso = (s) => '\u2068' + bidiFree(s) + '\u2069';
// A CSS string. Besides quotes and backslashes, control characters are escaped (as hex): a line
// break would end the string and let the rest of a font's name add declarations of its own.
const cssq = (s) => '"' + String(s).replace(/["\\\x00-\x1f\x7f]/g,
  (c) => '\\' + (c === '"' || c === '\\' ? c : c.charCodeAt(0).toString(16) + ' ')) + '"';

// Chinese lines break between phrases: after a pause mark or a closing bracket, before an opening
// one and at spaces, never inside a word or a bold run. Under keep-all WebKit breaks CJK text at
// none of those marks, so each gets a <wbr>; a key combination ("Ctrl + Alt + Z") stays on one
// line. The text itself stays as it was, and marking it again changes nothing.
const PHRASE_BREAK = /(?<=[，。、；：？！）」』》】])|(?=[（「『《【])/;
const KEY_COMBO = /(\S+(?: \+ \S+)+)/;
function keepPhrases(el) {
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const texts = [];
  while (walker.nextNode()) if (!walker.currentNode.parentNode.closest('.combo')) texts.push(walker.currentNode);
  for (const t of texts) {
    const nodes = t.data.split(KEY_COMBO).flatMap((part, i) => {
      if (i % 2) {
        const combo = document.createElement('span');
        combo.className = 'combo';
        combo.textContent = part;
        return [combo];
      }
      return part.split(PHRASE_BREAK).flatMap((p, k) => (k ? [document.createElement('wbr'), p] : [p]));
    }).filter((n) => n !== '');
    if (nodes.length > 1 || typeof nodes[0] !== 'string') t.replaceWith(...nodes);
  }
  el.classList.add('phrases');
}

// Texts that a layer shows and that the page may write anew while it shows.
const PHRASE_PLACES = '.sh, .hint, p, .tkeys, [aria-live]';

// A tooltip of a long name: GTK wraps a tooltip only where its text may break (at spaces,
// between Chinese characters), so a run of more than TIP_RUN characters without a space is broken
// into lines of that length.
const TIP_RUN = 40;
const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
function tipText(text) {
  return String(text).split(/(\s+)/).map((run) => {
    const chars = [...graphemes.segment(run)].map((g) => g.segment);
    if (chars.length <= TIP_RUN) return run;
    const lines = [];
    for (let i = 0; i < chars.length; i += TIP_RUN) lines.push(chars.slice(i, i + TIP_RUN).join(''));
    return lines.join('\n');
  }).join('');
}

// A name cut with an ellipsis carries its whole text in data-full; its tooltip shows it when the
// pointer comes, and only while the width of the moment cuts it.
document.addEventListener('mouseover', (e) => {
  const el = e.target.closest && e.target.closest('[data-full]');
  if (!el) return;
  if (el.scrollWidth > el.clientWidth) el.title = tipText(el.dataset.full);
  else el.removeAttribute('title');
}, true);

let toastTimer = 0;
function toast(text, ms) {
  const el = $('toast');
  el.textContent = text;
  keepPhrases(el);
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(hideToast, ms || 2000);
}

function hideToast() {
  clearTimeout(toastTimer);
  $('toast').classList.remove('show');
}

// The control with the same first data-* attribute as `had`, in box.
function sameControl(box, had) {
  const first = Object.entries(had.dataset)[0];
  if (!first) return null;
  const [key, value] = first;
  return box.querySelector('[data-' + key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()) + '="' +
    CSS.escape(value) + '"]');
}

// Runs write(), which writes part of the page (box) anew. When it took away the control that had
// the focus, the focus goes on, with the ring it had, to the control that takes its place:
// twin(had) names it (by default the one with the same first data-* attribute), else the first
// control left in box, else the next one after box. It never falls to the page itself, where
// Tab starts over and Enter would reach the panel's keys instead of the control.
function keepFocus(box, write, twin = (had) => sameControl(box, had)) {
  const had = document.activeElement;
  if (!had || had === box || !box.contains(had)) return write();
  const ring = had.matches(':focus-visible');
  write();
  if (canFocus(had)) return;
  let to = twin(had);
  if (!canFocus(to)) to = focusables(box)[0];
  if (!to) {
    to = focusables(document.body).find((el) => !box.contains(el) &&
      box.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  }
  if (to) to.focus({ focusVisible: ring });
}

// Writes new markup into el, keeping the focus on its controls.
function rewrite(el, html) {
  keepFocus(el, () => (el.innerHTML = html));
}

function closeMenus() {
  for (const m of document.querySelectorAll('.menu.show')) m.classList.remove('show');
}

// Hides every sheet, the host's included. A dialog hidden this way never answers.
function hideSheets() {
  for (const s of document.querySelectorAll('.sheet.show')) s.classList.remove('show');
  dlgAnswer = null;
}

// Esc closes the top layer alone, as its 取消 or close button does (a dialog answers null); the
// focus goes back to the control that opened it.
function closeTopLayer() {
  const top = topLayer();
  if (top === $('dialog')) answerDialog(null);
  else if (top === $('tour')) closeTour();
  else if (top.classList.contains('menu')) closeMenus();
  else top.classList.remove('show');
}

// Keyboard focus around the layers (menus, sheets with the dialog, the tour; the host's sheets
// too): a layer takes the focus when it opens, keeps Tab inside until it closes and then gives
// the focus back to where it was. The arrow keys move through a menu's items.
const SHOWN_LAYERS = '.menu.show, .sheet.show, #tour.show';

// The layer the keys go to: the dialog over every sheet, the last sheet shown, the tour, a menu.
function topLayer() {
  if ($('dialog').classList.contains('show')) return $('dialog');
  const sheets = document.querySelectorAll('.sheet.show');
  if (sheets.length) return sheets[sheets.length - 1];
  if ($('tour').classList.contains('show')) return $('tour');
  return document.querySelector('.menu.show');
}

const canFocus = (el) => !!el && el.isConnected && el !== document.body && !el.disabled && !el.closest('[inert]') &&
  el.getClientRects().length > 0 && getComputedStyle(el).visibility === 'visible';

// What Tab reaches in a layer, in page order: nothing hidden, folded or disabled.
const focusables = (box) => [...box.querySelectorAll('button, input, select, textarea, [tabindex]')]
  .filter((el) => el.tabIndex >= 0 && canFocus(el));

// Whether the user last worked with the keys rather than the mouse.
let byKeys = false;
addEventListener('keydown', () => (byKeys = true), true);
addEventListener('mousedown', () => (byKeys = false), true);

// Focus moved by the page shows its ring when the user works with the keys.
const moveFocus = (el) => el.focus({ focusVisible: byKeys });

// A layer's focus starts on its one text field (the tag sheet's many names are edited by
// choice), else its ticked item (a menu of choices), else its primary button, else its first
// control. A menu opened with the mouse takes the focus itself, so that no item looks chosen
// before a key.
function focusInto(layer) {
  const items = focusables(layer);
  const fields = items.filter(isTextField);
  const ticked = items.find((el) => el.parentNode === layer && el.getAttribute('aria-checked') === 'true');
  const first = layer.classList.contains('menu') && !byKeys ? null
    : (fields.length === 1 && fields[0]) || ticked || items.find((el) => el.classList.contains('pri')) || items[0];
  moveFocus(first || layer);
}

// A sheet is a modal dialog named by its heading.
function asDialog(sheet) {
  const box = sheet.querySelector('.box');
  const head = box && box.querySelector('.sh');
  if (!head) return;
  if (!head.id) head.id = sheet.id + 'Head';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-labelledby', head.id);
}

let shownLayers = new Set();
const focusBefore = new WeakMap();

function followLayers() {
  const now = new Set(document.querySelectorAll(SHOWN_LAYERS));
  const closed = [...shownLayers].filter((l) => !now.has(l)).reverse();
  const opened = [...now].filter((l) => !shownLayers.has(l));
  shownLayers = now;
  if (!closed.length && !opened.length) return;
  const active = document.activeElement;
  const lost = closed.length > 0 && (!canFocus(active) || closed.some((l) => l.contains(active)));
  const back = lost ? closed.map((l) => focusBefore.get(l)).find(canFocus) : null;
  for (const l of opened) {
    if (!l.contains(active)) focusBefore.set(l, back || active);
    if (l.classList.contains('sheet')) asDialog(l);
    for (const text of l.querySelectorAll(PHRASE_PLACES)) keepPhrases(text);
    phraseWatch.observe(l, { subtree: true, childList: true, characterData: true });
  }
  for (const l of closed.concat(opened)) {
    for (const opener of document.querySelectorAll('[aria-controls="' + l.id + '"]')) {
      opener.setAttribute('aria-expanded', String(now.has(l)));
    }
  }
  const top = topLayer();
  if (top && !top.contains(document.activeElement) && (lost || opened.includes(top))) {
    // Back to the control in the layer below that opened the one closed, else into the layer.
    if (back && top.contains(back)) moveFocus(back);
    else focusInto(top);
  } else if (lost && !top) {
    // Its opener gone or hidden (the update bar's button while the download ran), the focus goes
    // to ⋯, where Enter applies nothing, never to the list.
    if (back) moveFocus(back);
    else if (byKeys) moveFocus($('moreBtn'));
    else document.activeElement.blur();
  }
}

// A text written while its layer shows (a message that follows what was pressed, the dialog
// asked again) is marked like the texts the layer opened with.
const phraseWatch = new MutationObserver((changes) => {
  const places = new Set();
  for (const c of changes) {
    const el = c.target.nodeType === Node.ELEMENT_NODE ? c.target : c.target.parentElement;
    const place = el && el.closest(PHRASE_PLACES);
    if (place) places.add(place);
  }
  for (const place of places) keepPhrases(place);
});

const LAYERS = '.menu, .sheet, #tour';
new MutationObserver((changes) => {
  if (changes.some((c) => c.target.matches(LAYERS))) followLayers();
}).observe($('panel'), { subtree: true, attributes: true, attributeFilter: ['class'] });

// Outside the layers Tab takes the engine's way through the page, but goes round from the last
// control to the first and back, and from the page itself to the first (or last): past either
// end, or from a control that went away, the engine stops on the page itself, where no control
// has the keys.
function tabRound(e) {
  const items = focusables(document.body);
  const [from, to] = e.shiftKey ? [items[0], items[items.length - 1]] : [items[items.length - 1], items[0]];
  const at = document.activeElement;
  if (!items.length || (at !== from && at && at !== document.body)) return;
  e.preventDefault();
  moveFocus(to);
}

// A press inside the top layer on something that takes no focus (a title, a text, the dimmed
// area around a box) leaves the focus where it was in the layer, so that typed keys still go there.
const TAKES_FOCUS = 'button, input, select, textarea, label, a[href], [tabindex]:not([tabindex="-1"]), [contenteditable]';
document.addEventListener('mousedown', (e) => {
  const top = topLayer();
  if (!top || !top.contains(e.target) || !top.contains(document.activeElement)) return;
  const hit = e.target.closest(TAKES_FOCUS);
  if (!hit || !top.contains(hit)) e.preventDefault();
}, true);

// Tab cycles through the top layer; the arrows, Home and End through a menu's items. WebKitGTK
// names Shift+Tab (ISO_Left_Tab) "Unidentified": the key's code tells it.
const MENU_KEYS = { ArrowDown: 1, ArrowUp: -1, Home: 'first', End: 'last' };
document.addEventListener('keydown', (e) => {
  const top = topLayer();
  const tab = e.key === 'Tab' || e.code === 'Tab';
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  if (!top && tab) return void tabRound(e);
  const move = tab ? (e.shiftKey ? -1 : 1) : top && top.classList.contains('menu') && MENU_KEYS[e.key];
  if (!top || !move) return;
  e.preventDefault();
  const items = focusables(top);
  if (!items.length) return;
  const at = items.indexOf(document.activeElement);
  const n = items.length;
  const to = move === 'first' ? 0 : move === 'last' ? n - 1 : at < 0 ? (move > 0 ? 0 : n - 1) : (at + move + n) % n;
  moveFocus(items[to]);
});

// The dialog: answers the OK text (or true), or null for 取消.
let dlgAnswer = null;
function dialog({ title, msg, input, value, ok, danger, alone } = {}) {
  $('dlgTitle').textContent = title || '';
  const m = $('dlgMsg');
  m.innerHTML = msg || '';
  m.hidden = !msg;
  const inp = $('dlgInput');
  inp.hidden = !input;
  inp.placeholder = input || '';
  inp.value = input ? (value === undefined || value === null ? '' : String(value)) : '';
  $('dlgNo').hidden = !!alone;
  const okBtn = $('dlgOk');
  okBtn.textContent = ok || '确定';
  okBtn.className = 'btn ' + (danger ? 'danger' : 'pri');
  $('dialog').classList.add('show');
  if (input) {
    setTimeout(() => {
      inp.focus();
      inp.select();
    }, 30);
  }
  return new Promise((resolve) => {
    dlgAnswer = resolve;
  });
}

function answerDialog(v) {
  const done = dlgAnswer;
  dlgAnswer = null;
  $('dialog').classList.remove('show');
  if (done) done(v);
}

$('dlgOk').addEventListener('click', () => answerDialog($('dlgInput').hidden ? true : $('dlgInput').value));
$('dlgNo').addEventListener('click', () => answerDialog(null));
$('dlgInput').addEventListener('keydown', (e) => {
  if (e.key !== 'Enter') return;
  answerDialog($('dlgInput').value);
  e.preventDefault();
  e.stopPropagation();
});

// Tour: covering the panel on the first start, over it from the menu.
let tourAt = 0;
function tourGo(i) {
  const tour = $('tour');
  const pages = tour.querySelectorAll('.tpage');
  tourAt = Math.max(0, Math.min(pages.length - 1, i));
  const last = tourAt === pages.length - 1;
  pages.forEach((p, k) => p.classList.toggle('on', k === tourAt));
  $('tourDots').innerHTML = [...pages].map((_, k) => (k === tourAt ? '<i class="on"></i>' : '<i></i>')).join('');
  $('tourPrev').hidden = tourAt === 0;
  $('tourNext').textContent = last ? (tour.classList.contains('over') ? '知道了' : '开始使用') : '下一步';
  $('tourSkip').hidden = last;
  // A button that went away with the page hands the focus on.
  if ($('tour').contains(document.activeElement) && !canFocus(document.activeElement)) moveFocus($('tourNext'));
}

function openTour(over) {
  const tour = $('tour');
  tour.classList.toggle('over', !!over);
  tour.classList.add('show');
  tourGo(0);
}

function closeTour() {
  $('tour').classList.remove('show', 'over');
}

$('tourNext').addEventListener('click', () => {
  if (tourAt >= $('tour').querySelectorAll('.tpage').length - 1) closeTour();
  else tourGo(tourAt + 1);
});
$('tourPrev').addEventListener('click', () => tourGo(tourAt - 1));
$('tourSkip').addEventListener('click', closeTour);
$('tour').addEventListener('click', (e) => {
  if (e.target === $('tour') && $('tour').classList.contains('over')) closeTour();
});
