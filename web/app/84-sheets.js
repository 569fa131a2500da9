// The tag sheet, the batch-tag sheet, and the library's export and import.

const GRIP = lineIcon('<path d="M6 4h.01M10 4h.01M6 8h.01M10 8h.01M6 12h.01M10 12h.01"/>');
const TRASH = lineIcon('<path d="M3 4.5h10M6.5 4.5V3h3v1.5M4.5 4.5l.6 8.5h5.8l.6-8.5"/>');

for (const b of document.querySelectorAll('#sheetTags [data-close], #sheetTxt [data-close]')) {
  b.addEventListener('click', hideSheets);
}

function openTags() {
  closeMenus();
  renderTags();
  $('sheetTags').classList.add('show');
}

// The list written anew keeps the keys: on the same kind of control of the row now at the place
// of the old one (after a delete, the next row), a palette's colour on its row's swatch as the
// palette closes, and with no rows left on 新建标签.
function tagTwin(had) {
  const list = $('tagList');
  const rows = list.querySelectorAll('.trow');
  if (!rows.length) return $('tagNew');
  const at = had.closest('[data-i]');
  const row = (at && list.querySelector('.trow[data-i="' + at.dataset.i + '"]')) || rows[rows.length - 1];
  const kind = ['tn', 'tdel'].find((c) => had.classList.contains(c));
  return row.querySelector(kind ? '.' + kind : '.sw');
}

function renderTags() {
  keepFocus($('tagList'), writeTags, tagTwin);
}

function writeTags() {
  const tags = lib.tags.filter(isObj);
  $('tagList').innerHTML = tags.length ? tags.map((t) => {
    const i = lib.tags.indexOf(t);
    const c = esc(t.c);
    return '<div class="trow" data-i="' + i + '"><span class="grip">' + GRIP + '</span>' +
      '<button class="sw" type="button" title="改颜色" style="background:' + c + '"></button>' +
      '<input class="tn" type="text" dir="auto" aria-label="标签名" value="' + esc(t.name) +
      '" autocomplete="off" spellcheck="false"><span class="tc">' + tagCount(t.id) + ' 个</span><button class="tdel" ' +
      'type="button" title="删除标签">' + TRASH + '</button></div><div class="pal" data-i="' + i + '" hidden>' +
      PALETTE.map((p) => '<button type="button" aria-label="' + p + '" data-c="' + p + '" style="background:' + p +
        '"></button>').join('') +
      '<input class="hex" type="text" aria-label="颜色" value="' + c + '" autocomplete="off" spellcheck="false"></div>';
  }).join('') : '<div class="tnone">还没有标签。点「新建标签」，或在字体上右键加标签。</div>';
}

const tagAt = (el) => {
  const row = el.closest('[data-i]');
  return row ? lib.tags[+row.dataset.i] : null;
};

async function removeTag(t) {
  const ok = await dialog({
    title: '删除标签「' + iso(t.name) + '」？',
    msg: tagCount(t.id) + ' 个字体会去掉这个标签，字体本身不受影响。',
    ok: '删除',
    danger: true,
  });
  if (ok !== true) return;
  deleteTag(t.id);
  save();
  renderTags();
  render();
}

$('tagList').addEventListener('click', (e) => {
  const t = tagAt(e.target);
  if (!t) return;
  if (e.target.closest('.sw')) {
    const pal = $('tagList').querySelector('.pal[data-i="' + lib.tags.indexOf(t) + '"]');
    pal.hidden = !pal.hidden;
  } else if (e.target.closest('[data-c]')) {
    t.c = e.target.closest('[data-c]').dataset.c;
    save();
    renderTags();
    render();
  } else if (e.target.closest('.tdel')) {
    removeTag(t);
  }
});

$('tagList').addEventListener('input', (e) => {
  const t = tagAt(e.target);
  if (!t) return;
  const v = e.target.value.trim();
  if (e.target.classList.contains('hex')) {
    const m = HEX6.exec(v);
    if (!m) return;
    t.c = '#' + m[1];
    $('tagList').querySelector('.trow[data-i="' + lib.tags.indexOf(t) + '"] .sw').style.background = t.c;
    save();
    render();
  } else if (nameText(v)) {
    t.name = v;
    save();
    renderFilters();
  }
});

$('tagNew').addEventListener('click', () => {
  // A free number, so that the button always adds a tag after others were deleted or renamed.
  let n = lib.tags.length + 1;
  while (lib.tags.some((t) => isObj(t) && t.name === '新标签 ' + n)) n++;
  ensureTag('新标签 ' + n);
  save();
  renderTags();
  render();
  const names = $('tagList').querySelectorAll('.tn');
  const last = names[names.length - 1];
  last.focus();
  last.select();
});

// Drag ordering with the mouse: the row under the pointer shows where the tag goes.
let drag = null;
const rowUnder = (x, y) => {
  const el = document.elementFromPoint(x, y);
  return el && el.closest('#tagList .trow');
};

$('tagList').addEventListener('mousedown', (e) => {
  const row = e.target.closest('.trow');
  if (!row || e.button !== 0 || e.target.closest('input, button')) return;
  e.preventDefault();
  drag = { row, from: +row.dataset.i, x: e.clientX, y: e.clientY, on: false, over: null };
});

function endDrag() {
  const d = drag;
  drag = null;
  d.row.classList.remove('drag');
  if (d.over) d.over.classList.remove('over');
  return d;
}

document.addEventListener('mousemove', (e) => {
  if (!drag) return;
  // The button came up where no mouseup reached the page (outside the window): nothing moves.
  if (!(e.buttons & 1)) return void endDrag();
  if (!drag.on && Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) < 4) return;
  drag.on = true;
  drag.row.classList.add('drag');
  const over = rowUnder(e.clientX, e.clientY);
  if (over === drag.over) return;
  if (drag.over) drag.over.classList.remove('over');
  drag.over = over;
  if (over) over.classList.add('over');
});

document.addEventListener('mouseup', (e) => {
  if (!drag) return;
  const d = endDrag();
  if (!d.on) return;
  const target = rowUnder(e.clientX, e.clientY);
  if (!target || !moveTag(d.from, +target.dataset.i)) return;
  save();
  renderTags();
  render();
});

// Batch tagging.
function openBatch() {
  closeMenus();
  $('txtOut').innerHTML = '';
  $('sheetTxt').classList.add('show');
}

function checkTxt() {
  const res = checkPairs(parseTxt($('txtIn').value));
  $('txtOut').innerHTML = checkHtml(res);
  return res;
}

$('txtCheck').addEventListener('click', checkTxt);

$('txtApply').addEventListener('click', () => {
  const res = checkTxt();
  if (!res.matched.length) return;
  const n = applyPairs(res.matched);
  save();
  hideSheets();
  render();
  toast('已给 ' + n + ' 个字体加上标签');
});

$('txtFile').addEventListener('click', async () => {
  let r;
  try {
    r = await Host.call('openTxt');
  } catch (e) {
    return toast(errText(e));
  }
  if (!r || typeof r.text !== 'string') return;
  $('txtIn').value = r.text;
  checkTxt();
});

// Export and import of the whole library.
async function exportLibrary() {
  try {
    const r = await Host.call('exportLib', { json: exportData() });
    if (r && r.name) toast('已导出 ' + iso(r.name));
  } catch (e) {
    toast(errText(e));
  }
}

async function importLib() {
  let r;
  try {
    r = await Host.call('importLib');
  } catch (e) {
    return toast(errText(e));
  }
  if (!r || typeof r.json !== 'string' || !r.json) return;
  const file = readExport(r.json);
  if (!file) return toast('不是栖墨导出的文件');
  const merge = await dialog({
    title: '导入资料库',
    msg: '文件里有 ' + file.tags.length + ' 个标签、' + Object.keys(file.fonts).length + ' 个字体的记录。<br>' +
      '「合并」：保留现有内容，补上文件里的标签和记录。<br>「替换」：用文件内容替换现有资料库。',
    ok: '合并',
  });
  let changed;
  if (merge === true) {
    changed = mergeLibFile(file);
  } else if (merge === null) {
    const replace = await dialog({
      title: '改为替换？',
      msg: '替换会清掉现在的全部标签、收藏和别名，不能撤销。',
      ok: '替换',
      danger: true,
    });
    if (replace !== true) return;
    changed = replaceLib(file);
  } else {
    return;
  }
  if (!changed) return toast('文件里没有新内容，资料库没有变化');
  save();
  render();
  toast('已导入');
}
