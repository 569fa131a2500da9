'use strict';
// The host layer: serves the panel's requests through the native command, keeps the
// client settings, watches the shared library file, follows the design program in use
// and scans the fonts. Everything lives in one closure so that no name leaks into the
// panel's scripts; the only global it defines is NativeHost.
//
// Sections, in order: shell, channel, helpers, settings and start, fonts, library watch,
// design program in use, then one section per piece that plugs in (design-program
// scripts, font folders, window chrome), the method table and the boot. The core calls
// each piece through fixed names that its section defines:
//   design-program scripts  hostCall, hintOf
//   font folders            ensureActive, markExt, previewRules
//   window chrome           themeNo, applyHotkey, hotkeyText, toastBar, renderBar, dockTab,
//                           inject
// A piece replaces its section's placeholder with the real functions and may add code
// of its own there (it can wait for `ready`, read `settings`, `target`, `perm`, `fams`,
// `scanned`, `famOf` and use the helpers); the shell object is reached through `shell`.
(function () {
  // ===== Shell =====

  // The shell's global script object, named here only.
  const shell = globalThis.__LUMO__;

  function invoke(command, args) {
    return shell.invoke(command, args);
  }

  function onNativeEvent(fn) {
    shell.listen('lumo-native', fn);
  }

  // ===== Channel =====

  let receiver = null;

  // Replies and events reach the page from a timer, never within the call that made them.
  function deliver(msg) {
    if (!receiver) return;
    setTimeout(() => {
      if (receiver) receiver(msg);
    }, 0);
  }

  // The page shows failures without the "Error:" prefix that thrown errors carry.
  function errorText(err) {
    const text =
      err !== null && typeof err === 'object' && 'message' in err
        ? String(err.message)
        : String(err);
    return text.replace(/^(?:Error|错误)[:：]\s*/, '');
  }

  function serve(id, method, payload) {
    Promise.resolve()
      .then(() => handle(method, payload))
      .then(
        (data) => deliver({ id, ok: true, data }),
        (err) => deliver({ id, ok: false, error: errorText(err) }),
      );
  }

  const NativeHost = {
    listen(fn) {
      receiver = fn;
    },
    postMessage(msg) {
      if (msg === null || typeof msg !== 'object') return;
      if (msg.kind === 'log') console.log('网页：' + msg.text);
      else if (msg.kind === 'request') serve(msg.id, msg.method, msg.payload || {});
    },
  };

  // ===== Helpers =====

  function native(m, a) {
    return invoke('native', { m, a: a === undefined ? {} : a });
  }

  function event(name, data) {
    deliver({ kind: 'event', name, data });
  }

  const WIN = /windows/i.test(navigator.userAgent);
  const SEP = WIN ? '\\' : '/';

  function join(...parts) {
    return parts
      .map((p, i) => (i === 0 ? String(p).replace(/[\\/]+$/, '') : String(p).replace(/^[\\/]+/, '')))
      .join(SEP);
  }

  function lastPart(path) {
    return path.split(WIN ? /[\\/]/ : '/').pop();
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // The engine's own decoder where it has one: font reads are most of a first scan.
  function b64bytes(s) {
    if (!s) return new Uint8Array(0);
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(s);
    const bin = atob(s);
    const bytes = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }

  function stripBom(text) {
    return text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  }

  // null for no text, undefined for text that is not JSON.
  function parseJSON(text) {
    if (typeof text !== 'string' || !text) return null;
    try {
      return JSON.parse(stripBom(text));
    } catch (e) {
      return undefined;
    }
  }

  // Only a failed native call rejects; a missing, empty or broken file is null.
  async function readJSON(path) {
    const value = parseJSON(await native('readText', { path }));
    return value === undefined ? null : value;
  }

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  // The object of one of the system's own files, or null. A file that holds something
  // else is about to be replaced by the defaults, so its text is kept beside it first.
  async function readOwnFile(path) {
    const text = await native('readText', { path });
    const value = parseJSON(text);
    if (value === null || isObject(value)) return value;
    const kept = path + '.bad';
    console.warn(lastPart(path) + ' 读不出来，已另存为 ' + lastPart(kept));
    await writeText(kept, text).catch(() => {});
    return null;
  }

  function writeText(path, text) {
    return native('writeText', { path, text });
  }

  function str(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  // ===== Settings and start =====

  let info = null;
  let shared = '';
  let libFile = '';
  let setFile = '';

  const settings = {
    folders: [],
    active: [],
    onTop: false,
    theme: 'auto',
    dock: true,
    hotkey: '',
    closeToBg: true,
  };

  // Keys of the file win; unknown keys are kept and, being added last, written after
  // the known ones. defineProperty keeps a "__proto__" key an ordinary key.
  function mergeSettings(file) {
    for (const key of Object.keys(file)) {
      Object.defineProperty(settings, key, {
        value: file[key],
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }

  function saveSettings() {
    return writeText(setFile, JSON.stringify(settings, null, 1));
  }

  // Hands the saved window settings to the native side; none of these is waited for.
  function applySavedSettings() {
    const ignore = () => {};
    if (Array.isArray(settings.active) && settings.active.length) {
      native('fontOn', { paths: settings.active.slice() }).catch(ignore);
    }
    if (settings.onTop === true) native('onTop', { on: true }).catch(ignore);
    if (!settings.dock) native('dock', { on: false }).catch(ignore);
    if (settings.closeToBg === false) native('closeToBg', { on: false }).catch(ignore);
    const hotkey = settings.hotkey;
    if (typeof hotkey === 'string' && hotkey) {
      applyHotkey(hotkey).catch((err) => {
        setTimeout(() => {
          toastBar('快捷键 ' + hotkeyText(hotkey) + ' 没注册上：' + errorText(err));
        }, 1500);
      });
    }
    if (settings.theme !== 'auto') native('theme', { mode: settings.theme }).catch(ignore);
  }

  async function start() {
    info = await native('info');
    shared = join(info.support, '砚川');
    libFile = join(shared, 'library.json');
    setFile = join(shared, 'client.json');
    const file = await readOwnFile(setFile);
    if (file) mergeSettings(file);
    applySavedSettings();
  }

  // Every request waits for the start; a failed start fails them with its text, so it
  // is no unhandled rejection of its own.
  const ready = start();
  ready.catch(() => {});

  // ===== Fonts =====

  // Listing rows of the current scan, so that the walk and the scan need no stat of
  // their own for a file that a listing already described.
  const statCache = new Map();

  const io = {
    sep: SEP,
    async readdir(dir) {
      const rows = await native('list', { dir });
      const base = String(dir).replace(/[\\/]+$/, '');
      const names = [];
      for (const row of Array.isArray(rows) ? rows : []) {
        if (!Array.isArray(row) || typeof row[0] !== 'string') continue;
        statCache.set(base + SEP + row[0], { dir: row[1], size: row[2], mtime: row[3] });
        names.push(row[0]);
      }
      return names;
    },
    async stat(path) {
      const hit = statCache.get(path);
      if (hit) return hit;
      const st = await native('stat', { path });
      if (st === null || typeof st !== 'object') throw new Error('没有这个文件');
      return st;
    },
    async reader(path) {
      return {
        read: (offset, length) => native('read', { path, offset, length }).then(b64bytes),
        close() {},
      };
    },
  };

  let fams = [];
  let scanned = new Map();
  let famOf = new Map();
  // The character tables of one family list: { fams, map } once asked for.
  let coverage = null;
  let scanning = null;

  function fontFolders() {
    const env = { windir: info.windir, LOCALAPPDATA: info.local, APPDATA: info.support };
    const dirs = LMCore.scanner.fontDirs(info.platform, info.home, env);
    for (const folder of Array.isArray(settings.folders) ? settings.folders : []) {
      if (folder && folder.on === true && typeof folder.path === 'string') dirs.push(folder.path);
    }
    return dirs;
  }

  function hostFonts(faces) {
    const list = [];
    for (const [ps, face] of faces) {
      const family = face.family || face.familyZh || '';
      if (!ps || !family || ps[0] === '.' || family[0] === '.') continue;
      list.push({ ps, family, style: face.style });
    }
    return list;
  }

  async function scanFonts(force) {
    const began = Date.now();
    const cacheFile = join(shared, 'client-scan-cache.json');
    const cache = force ? null : await readJSON(cacheFile).catch(() => null);
    statCache.clear();
    const result = await LMCore.scanner.scan(io, fontFolders(), cache, (i, n) => {
      event('progress', { i, n, text: '正在读取字体文件 ' + i + ' / ' + n });
    });
    if (result.changed) await writeText(cacheFile, JSON.stringify(result.cache)).catch(() => {});
    scanned = result.scanned;
    const before = new Set(fams.map((f) => f.id));
    const next = LMCore.families.buildFamilies(hostFonts(scanned), scanned);
    const added = before.size ? next.filter((f) => !before.has(f.id)).length : 0;
    fams = next;
    famOf = new Map();
    for (const fam of fams) for (const face of fam.faces) famOf.set(face.ps, fam);
    coverage = null;
    markExt();
    previewRules();
    console.log(
      '字体：文件 ' + result.total + ' 个（新解析 ' + result.parsed + '），家族 ' +
        fams.length + ' 个，' + (Date.now() - began) + ' ms',
    );
    return { fams, added };
  }

  // At most one scan runs; a call during a scan shares it, whatever its force.
  function loadFonts(force) {
    if (!scanning) {
      const run = scanFonts(force);
      scanning = run;
      const clear = () => {
        if (scanning === run) scanning = null;
      };
      run.then(clear, clear);
    }
    return scanning;
  }

  async function coverCmd(payload) {
    if (!coverage) {
      event('progress', { text: '正在读取字符表…' });
      const pending = { fams, map: LMCore.scanner.loadCoverage(io, fams, scanned) };
      coverage = pending;
      pending.map.catch(() => {
        if (coverage === pending) coverage = null;
      });
    }
    const { fams: list, map: building } = coverage;
    const map = await building;
    const need = new Set();
    for (const ch of str(payload.text)) {
      const cp = ch.codePointAt(0);
      if (cp > 32 && cp < 0x10000) need.add(cp);
    }
    const ids = [];
    for (const fam of list) {
      const bmp = map.get(fam.id);
      if (!bmp) continue;
      let all = true;
      for (const cp of need) {
        if (!(bmp[cp >> 3] & (1 << (cp & 7)))) {
          all = false;
          break;
        }
      }
      if (all) ids.push(fam.id);
    }
    return ids;
  }

  // ===== Library watch =====

  let libStamp = 0;
  // Own saves in flight and finished; a watch round that overlaps one is dropped, so the
  // system's own writes never come back as outside changes.
  let savesRunning = 0;
  let savesDone = 0;

  async function stampOf(path) {
    const st = await native('stat', { path });
    return st !== null && typeof st === 'object' && typeof st.mtimeMs === 'number' ? st.mtimeMs : 0;
  }

  async function saveLibrary(lib) {
    savesRunning++;
    try {
      await writeText(libFile, JSON.stringify(lib));
      libStamp = await stampOf(libFile);
    } finally {
      savesRunning--;
      savesDone++;
    }
    return true;
  }

  async function watchLibrary() {
    if (!libFile || !libStamp || savesRunning) return;
    const round = savesDone;
    let stamp;
    try {
      stamp = await stampOf(libFile);
    } catch (e) {
      return;
    }
    if (!stamp || stamp === libStamp || savesRunning || round !== savesDone) return;
    libStamp = stamp;
    const lib = await readJSON(libFile).catch(() => null);
    if (lib !== null) event('library', lib);
  }

  // ===== Design program in use =====

  let target = null;
  let perm = null;
  let trialOn = false;

  function onTarget(data) {
    const old = target;
    target = data !== null && typeof data === 'object' ? data : null;
    const changed = !old || !target || old.pid !== target.pid;
    if (changed && trialOn) {
      trialOn = false;
      event('trialEnded', {});
    }
    if (changed) {
      perm = null;
      checkPerm();
      event('docChanged', {});
    }
    renderBar();
  }

  function onNative(payload) {
    const p = payload !== null && typeof payload === 'object' ? payload : {};
    if (p.event === 'target') onTarget(p.data);
    else if (p.event === 'dock') dockTab(p.data);
  }

  async function refreshTarget() {
    try {
      const reply = await native('target', {});
      target = reply.current === undefined ? null : reply.current;
    } catch (e) {
      return;
    }
    renderBar();
    checkPerm();
  }

  async function checkPerm() {
    if (!target) return;
    try {
      perm = await native('perm', { action: 'check' });
    } catch (e) {
      return;
    }
    renderBar();
  }

  // ===== Design-program scripts =====
  // Every operation reaches the design program in use as one script text per Adobe
  // program (shared part, the program's part, one call line) through `jsx`, or as one
  // `cdr` request for CorelDRAW. Arguments enter a script only as a JSON literal.

  const KIND_NAMES = { ps: 'Photoshop', ai: 'Illustrator', id: 'InDesign', cdr: 'CorelDRAW' };

  // JSON leaves U+2028 and U+2029 raw, which an ES3 string literal may not hold.
  function es3(value) {
    return JSON.stringify(value).replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
  }

  function hintOf(ps) {
    const face = scanned.get(ps);
    return {
      family: str(face && face.family),
      familyZh: str(face && face.familyZh),
      style: str(face && face.style),
      styleZh: str(face && face.styleZh),
    };
  }

  function scriptCall(operation, args) {
    const line = '\nLMJ.run(LMH.' + operation + ',' + es3(args) + ')';
    const codes = {};
    for (const kind of ['ps', 'ai', 'id']) codes[kind] = LMS.common + '\n' + LMS[kind] + line;
    return { codes };
  }

  async function hostCall(operation, args = []) {
    if (target && target.kind === 'cdr') return cdrCall(operation, args);
    let result;
    try {
      result = await native('jsx', scriptCall(operation, args));
    } catch (err) {
      const text = errorText(err);
      if (text.startsWith('NOPERM:')) {
        const app = text.slice('NOPERM:'.length);
        showPerm(app, 'denied');
        throw new Error('栖墨还没有控制「' + app + '」的权限，按窗口上方的提示重新授权。');
      }
      throw err;
    }
    if (perm && perm.state !== 'ok') {
      perm = Object.assign({}, perm, { state: 'ok' });
      renderBar();
    }
    const text = str(result && result.text);
    const reply = parseJSON(text);
    if (reply === null) throw new Error(str(KIND_NAMES[result && result.kind]) + ' 没有返回结果');
    if (reply === undefined || !isObject(reply)) throw new Error(text);
    if (reply.ok !== true) throw new Error(str(reply.error));
    return reply.data;
  }

  function cdrRequest(operation, args) {
    if (operation === 'has') return { action: 'fonts' };
    if (operation === 'apply') {
      const hint = isObject(args[2]) ? args[2] : {};
      return { action: 'apply', payload: { ps: args[0], trial: args[1] === true, hint } };
    }
    if (operation === 'trialEnd') return { action: 'trialEnd', payload: { keep: args[0] === true } };
    return { action: operation, payload: {} };
  }

  async function cdrCall(operation, args) {
    let reply;
    try {
      reply = await native('cdr', cdrRequest(operation, args));
    } catch (err) {
      const text = errorText(err);
      if (text.startsWith('AXPERM:')) {
        const app = text.slice('AXPERM:'.length);
        showPerm(app, 'denied', true);
        throw new Error('栖墨还没有「辅助功能」权限，没法操作「' + app + '」，按窗口上方的提示打开。');
      }
      throw err;
    }
    // CorelDRAW's font list: one line per font, its PostScript name then a tab.
    if (operation === 'has') {
      const wanted = str(args[0]) + '\t';
      return str(reply).split(/\r?\n/).some((line) => line.startsWith(wanted));
    }
    return reply;
  }

  // ===== Font folders =====
  // Placeholder until the font folders are added: no folder font needs activation,
  // and nothing is marked or previewed from files.

  function ensureActive() {
    return Promise.resolve();
  }

  function markExt() {
    return {};
  }

  function previewRules() {}

  // ===== Window chrome =====
  // Placeholder until the chrome is added: nothing is drawn, toasts go to the console.

  function themeNo() {
    if (settings.theme === 'dark') return 2;
    if (settings.theme === 'light') return 4;
    return matchMedia('(prefers-color-scheme: dark)').matches ? 2 : 4;
  }

  function applyHotkey(accel) {
    return native('hotkey', { accel: accel || '' });
  }

  function hotkeyText(accel) {
    return accel;
  }

  function toastBar(text) {
    console.log(text);
  }

  function esc(text) {
    return String(text).replace(/[&<>"]/g, (c) => '&#' + c.charCodeAt(0) + ';');
  }

  // Without the permission card only the state is kept, so the title bar can show it.
  function showPerm(app, state, ax) {
    perm = { state: state || 'denied', ax: ax === true };
    renderBar();
  }

  function renderBar() {}

  function dockTab() {}

  function inject() {}

  // ===== Method table =====

  async function init() {
    const library = await readOwnFile(libFile);
    libStamp = await stampOf(libFile);
    const loaded = await loadFonts(false);
    refreshTarget();
    return { host: '栖墨', version: info.version, theme: themeNo(), fams: loaded.fams, library };
  }

  async function apply(p) {
    const ps = str(p.ps);
    await ensureActive(ps);
    return hostCall('apply', [ps, p.trial === true && trialOn, hintOf(ps)]);
  }

  async function trial(p) {
    if (p.on === true) {
      await hostCall('trialStart');
      trialOn = true;
    } else if (p.end === true) {
      trialOn = false;
      await hostCall('trialEnd', [p.keep === true]);
    }
    return true;
  }

  async function docFonts() {
    return target ? hostCall('docFonts') : [];
  }

  function rescan() {
    loadFonts(true).then(
      (result) => event('fams', result),
      (err) => console.error('重新扫描失败：' + errorText(err)),
    );
    return true;
  }

  async function exportLib(p) {
    const date = new Date().toISOString().slice(0, 10);
    const chosen = await native('saveDialog', {
      name: '栖墨资料库-' + date + '.json',
      title: '导出栖墨资料库',
    });
    if (!chosen) return null;
    const path = /\.json$/i.test(chosen) ? chosen : chosen + '.json';
    await writeText(path, p.json);
    return { name: lastPart(path) };
  }

  async function importLib() {
    const path = await native('openDialog', { types: ['json'], title: '导入栖墨资料库' });
    if (!path) return null;
    const json = await native('readText', { path });
    return { json: typeof json === 'string' ? json : null };
  }

  async function openTxt() {
    const path = await native('openDialog', { types: ['txt'], title: '选择字体名单（TXT）' });
    if (!path) return null;
    const text = await native('readText', { path });
    return { text: typeof text === 'string' ? stripBom(text) : '' };
  }

  const methods = Object.assign(Object.create(null), {
    init,
    saveLibrary,
    apply,
    trial,
    docFonts,
    cover: coverCmd,
    rescan,
    exportLib,
    importLib,
    openTxt,
    copy: (p) => native('copy', { text: str(p.text) }),
    reveal: (p) => native('reveal', { path: str(p.file) }),
    online: (p) => native('online', p),
    shop: (p) => native('shop', { url: str(p.url) }),
    selfUpdate: () => native('selfUpdate', {}),
    theme: () => themeNo(),
  });

  async function handle(method, payload) {
    await ready;
    const fn = methods[method];
    if (!fn) throw new Error('不支持的操作：' + method);
    return fn(payload);
  }

  // ===== Boot =====

  globalThis.NativeHost = NativeHost;
  onNativeEvent(onNative);
  setInterval(watchLibrary, 2000);
  inject();
})();
