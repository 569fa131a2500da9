// Start of the panel and the host's events.

let booted = false;
let booting = null;

// While the cover shows, nothing under it takes the focus, the keys or the mouse: the panel's
// controls would act on a library not read yet, unseen. The title bar lies outside the panel.
function loading(text) {
  $('loading').classList.toggle('gone', text === null);
  $('panel').inert = text !== null;
  if (text === null) return;
  $('loadText').textContent = text;
  // At once, not when the engine next lays out the page: a key meanwhile would reach the control.
  if ($('panel').contains(document.activeElement)) document.activeElement.blur();
}

function boot() {
  if (booted) return Promise.resolve();
  if (booting) return booting;
  booting = (async () => {
    loading('正在读取字体…');
    const r = await Host.call('init');
    hostName = String(r.host || '');
    version = String(r.version || '');
    setTheme(r.theme);
    if (isObj(r.library)) lib = mergeLib(r.library);
    if (dropJunkTags()) save();
    const st = lib.settings;
    if (typeof st.fs === 'number' && isFinite(st.fs)) S.fs = Math.min(48, Math.max(12, Math.round(st.fs)));
    showFs();
    if (typeof st.sort === 'string' && Object.hasOwn(SORTS, st.sort)) S.sort = st.sort;
    later('showSort');
    if (st.fold === true) S.fold = true;
    if (typeof st.pt === 'string') S.pt = st.pt.slice(0, 60);
    $('pt').value = S.pt;
    // A library that never saw a family is a new installation: show the tour once.
    const firstStart = Object.keys(lib.first).length === 0;
    setFams(r.fams);
    render();
    booted = true;
    loading(null);
    if (firstStart) openTour(false);
    later('checkUpdate', false);
    later('loadCom');
  })().catch((e) => {
    booting = null;
    loading('读取字体失败：' + errText(e));
  });
  return booting;
}

Host.on('theme', setTheme);
Host.on('progress', (d) => {
  d = isObj(d) ? d : {};
  $('loadText').textContent = d.text || '正在读取字体…';
  if (d.n) $('loadBar').style.width = Math.round((d.i / d.n) * 100) + '%';
});
Host.on('fams', (d) => {
  d = isObj(d) ? d : {};
  setFams(d.fams);
  render();
  toast(d.added > 0 ? '扫描完成：新增 ' + d.added + ' 个字体家族，已标「新」' : '扫描完成，共 ' + fams.length + ' 个字体家族');
});
Host.on('extState', (map) => {
  if (!isObj(map)) return;
  for (const [id, on] of Object.entries(map)) {
    const f = byId.get(id);
    if (!f) continue;
    f.ext = true;
    f.on = !!on;
    f.off = !on;
  }
  render();
});
Host.on('docChanged', () => {
  if (S.view === 'doc') loadDocFonts();
  else {
    S.docFonts = null;
    renderViews();
  }
});
Host.on('library', onLibrary);
Host.on('trialEnded', () => {
  if (S.trial) trialOver();
  else if (starting) starting.cancelled = true;
});
