// Page helpers and feedback: toast, dialog, menus and sheets, and the tour.

const $ = (id) => document.getElementById(id);

const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const esc = (s) => String(s === undefined || s === null ? '' : s).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
// A CSS string. Besides quotes and backslashes, control characters are escaped (as hex): a line
// break would end the string and let the rest of a font's name add declarations of its own.
const cssq = (s) => '"' + String(s).replace(/["\\\x00-\x1f\x7f]/g,
  (c) => '\\' + (c === '"' || c === '\\' ? c : c.charCodeAt(0).toString(16) + ' ')) + '"';

let toastTimer = 0;
function toast(text, ms) {
  const el = $('toast');
  el.textContent = text;
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), ms || 2000);
}

function closeMenus() {
  for (const m of document.querySelectorAll('.menu.show')) m.classList.remove('show');
}

// Hides every sheet, the host's included. A dialog hidden this way never answers.
function hideSheets() {
  for (const s of document.querySelectorAll('.sheet.show')) s.classList.remove('show');
  dlgAnswer = null;
}

const sheetOpen = () => !!document.querySelector('.sheet.show');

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
  if (e.key === 'Enter') answerDialog($('dlgInput').value);
  else if (e.key === 'Escape') answerDialog(null);
  else return;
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

const tourOpen = () => $('tour').classList.contains('show');

$('tourNext').addEventListener('click', () => {
  if (tourAt >= $('tour').querySelectorAll('.tpage').length - 1) closeTour();
  else tourGo(tourAt + 1);
});
$('tourPrev').addEventListener('click', () => tourGo(tourAt - 1));
$('tourSkip').addEventListener('click', closeTour);
$('tour').addEventListener('click', (e) => {
  if (e.target === $('tour') && $('tour').classList.contains('over')) closeTour();
});
