// The ⋯ menu, a family's context menu, how menus are placed, rename, tags from the menu, about.

const lineIcon = (d) => '<svg class="ic" viewBox="0 0 16 16">' + d + '</svg>';
const MI = {
  tags: lineIcon('<path d="M2.5 8.6V3.2a.7.7 0 0 1 .7-.7h5.4l5 5a1 1 0 0 1 0 1.4l-4.5 4.5a1 1 0 0 1-1.4 0z"/>' +
    '<circle cx="5.6" cy="5.6" r="1"/>'),
  txt: lineIcon('<path d="M3.5 2.5h6l3 3v8h-9z"/><path d="M9.5 2.5v3h3M5.8 8.5h4.4M5.8 11h4.4"/>'),
  rescan: lineIcon('<path d="M13 8a5 5 0 1 1-1.5-3.6"/><path d="M11.8 2.2v2.6H9.2"/>'),
  export: lineIcon('<path d="M8 10V2.5M5 5.5l3-3 3 3M3 9.5v3.5h10V9.5"/>'),
  import: lineIcon('<path d="M8 2.5V10M5 7l3 3 3-3M3 9.5v3.5h10V9.5"/>'),
  update: lineIcon('<path d="M8 2.5v7M5 6.5l3 3 3-3"/><path d="M3 13.5h10"/>'),
  tour: lineIcon('<circle cx="8" cy="8" r="5.5"/><path d="M6.4 6.4a1.7 1.7 0 1 1 2.3 1.6c-.5.2-.7.6-.7 1.1"/>' +
    '<path d="M8 11.2v.1"/>'),
  about: lineIcon('<circle cx="8" cy="8" r="5.5"/><path d="M8 7.3v3.7M8 5v.1"/>'),
  apply: lineIcon('<path d="M3 3h10M8 3v10M5.5 13h5"/>'),
  star: lineIcon('<path d="M8 2.3l1.7 3.6 3.9.5-2.9 2.7.8 3.9L8 11.1 4.5 13l.8-3.9-2.9-2.7 3.9-.5z"/>'),
  rename: lineIcon('<path d="M10.5 3l2.5 2.5L6 12.5H3.5V10z"/>'),
  copy: lineIcon('<rect x="5.5" y="5.5" width="8" height="8" rx="1.5"/>' +
    '<path d="M10.5 5.5V3.5a1 1 0 0 0-1-1h-6a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h2"/>'),
  folder: lineIcon('<path d="M2.5 4.5a1 1 0 0 1 1-1h3l1.5 1.5h4.5a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1z"/>'),
};

const menuItem = (act, icon, label, hint) => '<button class="mi" type="button" role="menuitem" data-act="' + act + '">' +
  icon + '<span>' + label + '</span>' + (hint ? '<span class="k">' + hint + '</span>' : '') + '</button>';

// Shows a menu with its corner at (x, y), kept 6 px inside the panel on every side: the window's
// title bar lies over the page above the panel. A menu taller than that scrolls.
function place(menu, x, y) {
  const area = $('panel').getBoundingClientRect();
  menu.style.left = area.left + 'px';
  menu.style.top = area.top + 'px';
  menu.style.maxHeight = Math.max(0, area.height - 12) + 'px';
  menu.classList.add('show');
  const w = menu.offsetWidth || 200;
  const h = menu.offsetHeight;
  menu.style.left = Math.max(area.left + 6, Math.min(x, area.right - w - 6)) + 'px';
  menu.style.top = Math.max(area.top + 6, Math.min(y, area.bottom - h - 6)) + 'px';
}

// The page's own entries of the ⋯ menu. They are written once and never rebuilt, so that entries
// put in front of them by the window chrome stay; any .mi the chrome adds closes the menu on click
// like these.
$('more').insertAdjacentHTML('beforeend', [
  menuItem('tags', MI.tags, '管理标签…'),
  menuItem('txt', MI.txt, '按文本批量打标签…'),
  '<hr>',
  menuItem('rescan', MI.rescan, '重新扫描字体'),
  menuItem('export', MI.export, '导出资料库（备份）…'),
  menuItem('import', MI.import, '导入资料库…'),
  '<hr>',
  menuItem('update', MI.update, '检查更新'),
  menuItem('tour', MI.tour, '使用教程'),
  '<button class="mi" type="button" role="menuitem" data-act="about">' + MI.about + '<span>关于栖墨</span>' +
    '<span id="aboutVer" class="k"></span></button>',
].join(''));

function about() {
  return dialog({
    title: '栖墨 ' + version,
    msg: '字体管理面板 · 当前在 ' + esc(hostName) + ' 中运行<br>资料库（标签、收藏、别名）在本机各个设计软件里共用。<br>共 ' +
      fams.length + ' 个字体家族。',
    ok: '好',
  });
}

function rescanFonts() {
  toast('正在重新扫描字体…');
  Host.call('rescan').catch((e) => toast(errText(e)));
}

const MORE_ACTS = {
  tags: () => openTags(),
  txt: () => openBatch(),
  rescan: rescanFonts,
  export: () => exportLibrary(),
  import: () => importLib(),
  // The update check lives in its own module; its entry point is manualUpdate().
  update: () => later('manualUpdate'),
  tour: () => openTour(true),
  about,
};

$('more').addEventListener('click', (e) => {
  const item = e.target.closest('.mi');
  if (!item) return;
  closeMenus();
  const act = MORE_ACTS[item.dataset.act];
  if (act) act();
});

$('moreBtn').addEventListener('click', () => {
  const menu = $('more');
  if (menu.classList.contains('show')) return closeMenus();
  closeMenus();
  $('aboutVer').textContent = version;
  const r = $('moreBtn').getBoundingClientRect();
  place(menu, r.right - 200, r.bottom + 4);
});

// The sort menu is the page's own, like the ⋯ menu: the engine's list would look like neither.
function showSort() {
  for (const item of $('sortMenu').querySelectorAll('[data-sort]')) {
    const on = item.dataset.sort === S.sort;
    item.setAttribute('aria-checked', String(on));
    if (on) $('sortText').textContent = item.textContent;
  }
}

$('sort').addEventListener('click', () => {
  const menu = $('sortMenu');
  if (menu.classList.contains('show')) return closeMenus();
  closeMenus();
  const r = $('sort').getBoundingClientRect();
  // Right-aligned with the button at the menus' least width, 186 px.
  place(menu, r.right - 186, r.bottom + 4);
});

$('sortMenu').addEventListener('click', (e) => {
  const item = e.target.closest('[data-sort]');
  if (!item) return;
  closeMenus();
  S.sort = item.dataset.sort;
  lib.settings.sort = S.sort;
  save();
  showSort();
  refilter();
});

// A press outside the menus and their buttons closes them; those buttons handle their own clicks.
document.addEventListener('mousedown', (e) => {
  if (!e.target.closest('.menu, #moreBtn, #sort, [data-a="more"]')) closeMenus();
}, true);

// The family and point of the open context menu, for reopening it after a chip.
let ctxAt = null;

function ctxHtml(f) {
  const e = entry(f.id);
  const langs = f.langs || [];
  const n = f.n || (f.faces || []).length;
  const name = esc(disp(f));
  let html = '<div class="ch" dir="auto" data-full="' + name + '">' + name + '</div><div class="cl">' + n + ' 种样式 · ' +
    LANGS.map(([k, l]) => (langs.includes(k) ? '<span class="y">' + l + '<b>✓</b></span>' : '<span>' + l + '✗</span>'))
      .join(' ') + '</div>';
  if (f.com) {
    html += '<div class="cc"><span class="com">商</span>可商用（据网络整理 · ' + esc(f.com.lic || '免费商用') +
      '）<br>仅供参考，商用前请自行核实</div>';
  }
  html += '<hr>' + menuItem('apply', MI.apply, '应用到选中文字', '单击') + menuItem('fav', MI.star, isFav(f) ? '取消收藏' : '收藏') +
    menuItem('rename', MI.rename, '重命名…', '原名仍可搜索') + menuItem('copy', MI.copy, '复制字体名');
  if (f.files && f.files.length) html += menuItem('reveal', MI.folder, '在文件管理器中显示');
  html += '<hr>';
  if (langs.includes('zh') || langs.includes('tc')) {
    const st = styleOf(f);
    html += '<div class="cs">中文风格（' + (e && isStyle(e.st) ? '已手动指定' : '自动判断') + '，可改）</div>' +
      '<div class="cchips" role="group" aria-label="中文风格">' + STYLES.map(([k, name]) => '<button class="chip st' +
        (st === k ? ' on' : '') + '" type="button" role="menuitemradio" aria-checked="' + (st === k) + '" data-st="' + k +
        '">' + name + '</button>').join('') + '</div>';
  }
  html += '<div class="cs">标签（点击添加 / 移除）</div><div class="cchips" role="group" aria-label="标签">' +
    lib.tags.filter(isObj).map((t) => {
      const on = hasTag(f.id, t.id);
      return tagChip(t, on, ' type="button" role="menuitemcheckbox" aria-checked="' + on + '"');
    }).join('') + '<button class="chip add" type="button" role="menuitem" data-newtag>＋ 新标签</button></div>';
  return html;
}

function openCtx(f, x, y) {
  closeMenus();
  ctxAt = { f, x, y };
  const menu = $('ctx');
  menu.innerHTML = ctxHtml(f);
  menu.setAttribute('aria-label', disp(f));
  place(menu, x, y);
}

// The Menu key and Shift+F10: a family's menu, below its row's more button; the family is
// selected first.
function openRowCtx(f) {
  const i = f ? cur.indexOf(f) : -1;
  if (i < 0) return;
  select(f.id, true);
  const row = rowEl(i);
  if (!row) return;
  const r = row.querySelector('[data-a="more"]').getBoundingClientRect();
  openCtx(cur[i], r.left, r.bottom);
}

const toastErr = (e) => toast(errText(e));

async function renameFam(f) {
  const e = entry(f.id);
  const v = await dialog({
    title: '重命名',
    msg: '给「' + esc(iso(f.name)) + '」起个好记的名字。只改栖墨里的显示名，原名会保留并且可以搜索；留空恢复原名。',
    input: '新名字',
    value: e && hasText(e.alias) ? e.alias : '',
  });
  if (v === null || v === undefined) return;
  setAlias(f, v);
  save();
  render();
}

async function newTagFor(f) {
  const v = await dialog({ title: '给「' + iso(disp(f)) + '」加标签', msg: '输入标签名；已有同名标签就直接加上。', input: '标签名' });
  const name = typeof v === 'string' ? nameText(v) : '';
  if (!name) return;
  const t = ensureTag(name);
  addTagTo(f.id, t.id);
  save();
  render();
  toast('已加上「' + iso(t.name) + '」');
}

const CTX_ACTS = {
  apply: (f) => apply(f),
  fav: (f) => {
    meta(f.id).fav = !isFav(f);
    save();
    render();
  },
  rename: renameFam,
  copy: (f) => Host.call('copy', { text: f.name }).then(() => toast('已复制：' + iso(f.name)), toastErr),
  reveal: (f) => Host.call('reveal', { file: f.files[0] }).catch(toastErr),
};

$('ctx').addEventListener('click', (e) => {
  if (!ctxAt) return;
  const { f, x, y } = ctxAt;
  const chip = e.target.closest('[data-st], [data-tag]');
  if (chip) {
    // Chips keep the menu open, written anew at the same point, so that several can be set in a row.
    if (chip.dataset.st) setStyle(f, chip.dataset.st);
    else if (hasTag(f.id, chip.dataset.tag)) dropTagFrom(f.id, chip.dataset.tag);
    else addTagTo(f.id, chip.dataset.tag);
    save();
    render();
    rewrite($('ctx'), ctxHtml(f));
    place($('ctx'), x, y);
    return;
  }
  const item = e.target.closest('.mi, [data-newtag]');
  if (!item) return;
  closeMenus();
  if (item.matches('[data-newtag]')) newTagFor(f);
  else if (CTX_ACTS[item.dataset.act]) CTX_ACTS[item.dataset.act](f);
});
