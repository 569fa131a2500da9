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
//   font folders            ensureActive, markExt, previewRules, openSettings
//   window chrome           themeNo, applyHotkey, hotkeyText, toastBar, renderBar, dockTab,
//                           showPerm, esc, inject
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

  // A range of a file's bytes as bytes, off the invoke channel: font reads are most of a
  // first scan. A failure rejects with the system's text, as the native `read` does.
  // Each request costs about as much as moving a few hundred KiB, so the ranges that the
  // files being read ask for go out together, READ_GATHER_STEPS promise steps after the
  // first of them, in requests of at most READ_BATCH_BYTES (one larger range goes alone).
  const READ_BATCH_BYTES = 8 << 20;
  const READ_GATHER_STEPS = 24;
  let readBatch = null;

  function readRange(path, offset, length) {
    return new Promise((resolve, reject) => {
      if (!readBatch) {
        readBatch = [];
        afterPromiseSteps(READ_GATHER_STEPS, sendReads);
      }
      readBatch.push({ path, offset, length, resolve, reject });
    });
  }

  // Runs fn once the page has taken `steps` more turns through its promise jobs: the files
  // that one reply served ask for their next reads within a few such turns, sooner than a
  // timer would fire.
  function afterPromiseSteps(steps, fn) {
    let p = Promise.resolve();
    for (let i = 0; i < steps; i++) p = p.then();
    p.then(fn);
  }

  function sendReads() {
    const asks = readBatch;
    readBatch = null;
    for (let i = 0; i < asks.length;) {
      let bytes = asks[i].length;
      let j = i + 1;
      while (j < asks.length && bytes + asks[j].length <= READ_BATCH_BYTES) bytes += asks[j++].length;
      const part = asks.slice(i, j);
      shell.readRanges(part).then(
        (results) =>
          part.forEach((a, k) => {
            if (results[k].error === undefined) a.resolve(results[k].bytes);
            else a.reject(results[k].error);
          }),
        (err) => part.forEach((a) => a.reject(err)),
      );
      i = j;
    }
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
  // Paths per fontOn call when many files are activated at once.
  const FONT_ON_PART = 100;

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

  // The text of bytes that are not UTF-8, and the encoding it was read in, as far as it can be
  // told: a byte-order mark names UTF-16; other programs on Chinese systems write GB18030 (of
  // which GBK is a part), taken only when the bytes are clearly not UTF-8, since UTF-8 with a
  // stray byte often passes for GB18030 too. Anything else is read as UTF-8 with its bad bytes
  // as U+FFFD, and `encoding` is then empty.
  function decodeText(bytes) {
    const bom = bytes[0] === 0xff && bytes[1] === 0xfe ? 'utf-16le' : bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : '';
    const utf8 = new TextDecoder().decode(bytes);
    const others = bom ? [[bom, 'UTF-16']] : mostlyNotUtf8(utf8) ? [['gb18030', 'GB18030']] : [];
    for (const [label, encoding] of others) {
      try {
        return { text: new TextDecoder(label, { fatal: true }).decode(bytes), encoding };
      } catch (e) {
        // Not that encoding after all.
      }
    }
    return { text: utf8, encoding: '' };
  }

  // Whether text read as UTF-8 holds no valid multi-byte sequence at all, or more bad bytes
  // (each U+FFFD) than bytes of valid sequences.
  function mostlyNotUtf8(text) {
    let valid = 0;
    let bad = 0;
    for (const ch of text) {
      const cp = ch.codePointAt(0);
      if (cp === 0xfffd) bad++;
      else if (cp >= 0x80) valid += cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    }
    return valid === 0 || bad > valid;
  }

  // The text of a file that readText gives none of: a file that is there but not UTF-8 (a
  // program that wrote it in the system's code page, say), with what to tell the user about
  // it; null when there is no file. A file that cannot be read at all throws, since writing
  // over it would lose it.
  async function textOfUnreadable(path) {
    const st = await native('stat', { path });
    if (!isObject(st) || st.dir) return null;
    let bytes;
    try {
      bytes = await readRange(path, 0, st.size);
    } catch (err) {
      throw new Error(lastPart(path) + ' 读不出来（' + errorText(err) + '）');
    }
    const { text, encoding } = decodeText(bytes);
    const note = lastPart(path) + ' 不是 UTF-8 文本，' +
      (encoding ? '已按 ' + encoding + ' 读出' : '读不懂的字节按 \uFFFD 读');
    return { text, note };
  }

  // The system's own files that were not read as UTF-8 JSON, by path, with what to tell the
  // user: the first write over one keeps its bytes beside it first (writeOwnFile).
  const keepFirst = new Map();

  // The object of one of the system's own files, or null. A file that is not UTF-8 is read as
  // well as its encoding allows; one that is not UTF-8 JSON is marked to be kept byte for byte
  // before anything is written over it.
  async function readOwnFile(path) {
    let text = await native('readText', { path });
    let note = '';
    if (text === null) {
      const other = await textOfUnreadable(path);
      if (other === null) {
        keepFirst.delete(path);
        return null;
      }
      ({ text, note } = other);
    }
    const value = parseJSON(text);
    const object = value === null || isObject(value);
    if (!object) note = lastPart(path) + ' 读不出来';
    if (!note) {
      keepFirst.delete(path);
      return value;
    }
    keepFirst.set(path, note);
    console.warn(note);
    return object ? value : null;
  }

  // What the start has to tell waits this long, until the page shows.
  const START_TOAST_MS = 1500;

  // Tells the user, once the page shows, that a file just read was not what the system
  // writes, and that it is kept before it is written over.
  function tellKeptLater(path) {
    if (!keepFirst.has(path)) return;
    setTimeout(() => {
      const note = keepFirst.get(path);
      if (note) toastBar(note + '；改动前会把原文件原样另存一份');
    }, START_TOAST_MS);
  }

  // Keeps a file's bytes under the first free name of its ".bad" names when it is written.
  const KEEP_NAMES = 20;

  // Writes one of the system's own files. One marked by readOwnFile is first kept byte for
  // byte under a free name beside it (library.json.bad, then library.json.bad-2 …); when that
  // cannot be done it is not written over, so that the user can still get their data back.
  // The native side names the copy in the error text of a copy that failed; any other error
  // is the write's, after which the file is as it was and the copy is gone again.
  async function writeOwnFile(path, text) {
    if (!keepFirst.has(path)) return writeText(path, text);
    let failure = '';
    let keepFailed = false;
    for (let i = 1; i <= KEEP_NAMES; i++) {
      const keep = path + '.bad' + (i > 1 ? '-' + i : '');
      try {
        await native('writeText', { path, text, keep });
      } catch (err) {
        failure = errorText(err);
        keepFailed = failure.startsWith(lastPart(keep) + '：');
        // The name is taken: the next one.
        if (keepFailed && /\(os error 17\)$/.test(failure)) continue;
        break;
      }
      toastBar(keepFirst.get(path) + '；原文件已原样另存为 ' + lastPart(keep));
      keepFirst.delete(path);
      return true;
    }
    if (keepFailed) throw new Error(lastPart(path) + ' 没能先原样另存一份（' + failure + '），没有覆盖它');
    throw new Error(lastPart(path) + ' 没写进去（' + failure + '），原文件没有改动');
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
  // Why client.json, which is there, could not be read at the start; it is not written
  // over, so that the user's settings in it are not replaced by the defaults.
  let setUnreadable = '';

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

  async function saveSettings() {
    if (setUnreadable) throw new Error(setUnreadable + '，没有覆盖它');
    return writeOwnFile(setFile, JSON.stringify(settings, null, 1));
  }

  // After a restart every file is new to the bridge: parts keep each call well within
  // the bridge's time-out. A part that fails leaves the others to go through.
  async function reactivate(paths) {
    for (let i = 0; i < paths.length; i += FONT_ON_PART) {
      await native('fontOn', { paths: paths.slice(i, i + FONT_ON_PART) }).catch(() => {});
    }
  }

  // Hands the saved window settings to the native side; none of these is waited for.
  function applySavedSettings() {
    const ignore = () => {};
    if (Array.isArray(settings.active) && settings.active.length) {
      reactivate(settings.active.slice());
    }
    if (settings.onTop === true) native('onTop', { on: true }).catch(ignore);
    if (!settings.dock) native('dock', { on: false }).catch(ignore);
    if (settings.closeToBg === false) native('closeToBg', { on: false }).catch(ignore);
    const hotkey = settings.hotkey;
    if (typeof hotkey === 'string' && hotkey) {
      applyHotkey(hotkey).catch((err) => {
        setTimeout(() => {
          toastBar('快捷键 ' + hotkeyText(hotkey) + ' 没注册上：' + errorText(err));
        }, START_TOAST_MS);
      });
    }
    if (settings.theme !== 'auto') native('theme', { mode: settings.theme }).catch(ignore);
  }

  async function start() {
    info = await native('info');
    shared = join(info.support, '砚川');
    libFile = join(shared, 'library.json');
    setFile = join(shared, 'client.json');
    // Settings that cannot be read start from the defaults, and the file stays as it is.
    const file = await readOwnFile(setFile).catch((err) => {
      setUnreadable = errorText(err);
      console.warn(setUnreadable);
      setTimeout(() => toastBar(setUnreadable + '；设置的改动这次不会存下来，以免覆盖它'), START_TOAST_MS);
      return null;
    });
    if (file) mergeSettings(file);
    tellKeptLater(setFile);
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
    async reader(path, size) {
      return fileReader(path, size);
    },
  };

  // A call to the shell costs about as much as moving a few KiB through it, and the font
  // reader asks for many small pieces of a file (header, table directory, tables, and in a
  // collection the shared tables again for each face). So the reads asked for in one turn
  // go out together, pieces less than READ_GAP apart as one range, each range at least
  // READ_AHEAD long but never past the file's end; what came back serves later reads.
  // Larger values save calls but cost more in bytes than they save.
  const READ_AHEAD = 1024;
  const READ_GAP = 1024;

  function fileReader(path, size) {
    let end = Number.isFinite(size) ? size : Infinity;
    // The bytes fetched, sorted by start and never overlapping: a byte is fetched and kept
    // once however many reads ask for it, so that reads that overlap (a collection whose
    // faces claim tables at shifting offsets) cost only the bytes not held yet.
    const blocks = [];
    let asks = [];

    // Index of the first block that ends after `offset`.
    function blockAfter(offset) {
      let lo = 0;
      let hi = blocks.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (blocks[mid].start + blocks[mid].bytes.length <= offset) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    }

    // The bytes of [offset, offset + length) clipped to the file, when all are held: a view
    // of one block, or a copy joined from the blocks that hold them.
    function cached(offset, length) {
      const stop = Math.min(offset + length, end);
      if (stop <= offset) return offset >= end ? new Uint8Array(0) : null;
      let i = blockAfter(offset);
      const first = blocks[i];
      if (!first || first.start > offset) return null;
      if (stop <= first.start + first.bytes.length) {
        return first.bytes.subarray(offset - first.start, stop - first.start);
      }
      const out = new Uint8Array(stop - offset);
      let at = offset;
      for (; at < stop && i < blocks.length && blocks[i].start <= at; i++) {
        const b = blocks[i];
        const part = b.bytes.subarray(at - b.start, Math.min(stop, b.start + b.bytes.length) - b.start);
        out.set(part, at - offset);
        at += part.length;
      }
      return at >= stop ? out : null;
    }

    // The parts of [start, stop) that no block holds.
    function missing(start, stop) {
      const gaps = [];
      let at = start;
      for (let i = blockAfter(start); at < stop && i < blocks.length && blocks[i].start < stop; i++) {
        if (blocks[i].start > at) gaps.push([at, blocks[i].start]);
        at = blocks[i].start + blocks[i].bytes.length;
      }
      if (at < stop) gaps.push([at, stop]);
      return gaps;
    }

    // Keeps the bytes fetched at `start` that no block holds yet (another fetch may have
    // brought some of them meanwhile).
    function keep(start, bytes) {
      for (const [from, to] of missing(start, start + bytes.length)) {
        blocks.splice(blockAfter(from), 0, { start: from, bytes: bytes.subarray(from - start, to - start) });
      }
    }

    // Fetches [start, stop), read ahead up to READ_AHEAD but not into bytes held already.
    function fetchRange(start, stop) {
      const next = blocks[blockAfter(stop)];
      const limit = Math.min(end, next ? Math.max(next.start, stop) : Infinity);
      const length = Math.min(Math.max(stop, start + READ_AHEAD), limit) - start;
      return readRange(path, start, length).then((bytes) => {
        if (bytes.length < length) end = Math.min(end, start + bytes.length);
        keep(start, bytes);
      });
    }

    // Each group of nearby reads fetches only the parts that are not held, and settles once
    // they are in.
    function fetchGroup(group) {
      const start = group[0].offset;
      const stop = Math.max(...group.map((a) => a.offset + a.length));
      const fetches = missing(start, Math.min(stop, end)).map(([from, to]) => fetchRange(from, to));
      Promise.all(fetches).then(() => {
        for (const a of group) a.resolve(cached(a.offset, a.length) || new Uint8Array(0));
      }, (e) => {
        for (const a of group) a.reject(e);
      });
    }

    function flush() {
      const batch = asks.sort((a, b) => a.offset - b.offset);
      asks = [];
      for (let i = 0; i < batch.length;) {
        let reach = batch[i].offset + batch[i].length;
        let j = i + 1;
        for (; j < batch.length && batch[j].offset <= reach + READ_GAP; j++) {
          reach = Math.max(reach, batch[j].offset + batch[j].length);
        }
        fetchGroup(batch.slice(i, j));
        i = j;
      }
    }

    return {
      read(offset, length) {
        const hit = cached(offset, length);
        if (hit) return Promise.resolve(hit);
        return new Promise((resolve, reject) => {
          if (!asks.length) Promise.resolve().then(flush);
          asks.push({ offset, length, resolve, reject });
        });
      },
      close() {},
    };
  }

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
  // The file is looked at each time the file system reports a change to it; where it cannot
  // (network file systems) or the watch fails, every LIB_POLL_MS. Watched from the moment
  // its stamp is known. With reports, no round comes by itself: a round dropped for an own
  // save runs again once the saves are done, and one whose look failed after LIB_POLL_MS.
  const LIB_POLL_MS = 2000;
  let libWatch = null;
  let libReported = false;
  let roundDropped = false;

  function watchLibraryFile() {
    if (libWatch) return;
    libWatch = native('watchFile', { path: libFile })
      .then((reported) => reported === true, () => false)
      .then((reported) => {
        libReported = reported;
        if (!reported) setInterval(watchLibrary, LIB_POLL_MS);
      });
  }

  function onFileChanged(data) {
    if (isObject(data) && data.path === libFile) watchLibrary();
  }

  async function stampOf(path) {
    const st = await native('stat', { path });
    return st !== null && typeof st === 'object' && typeof st.mtimeMs === 'number' ? st.mtimeMs : 0;
  }

  // Why library.json, which is there, could not be read at the start; it is not written
  // over until it reads again, so that nothing in it is lost.
  let libUnreadable = '';

  async function saveLibrary(lib) {
    if (libUnreadable) throw new Error(libUnreadable + '，没有覆盖它');
    savesRunning++;
    try {
      await writeOwnFile(libFile, JSON.stringify(lib));
      libStamp = await stampOf(libFile);
      watchLibraryFile();
    } finally {
      savesRunning--;
      savesDone++;
      if (roundDropped && !savesRunning) {
        roundDropped = false;
        if (libReported) watchLibrary();
      }
    }
    return true;
  }

  async function watchLibrary() {
    if (!libFile || !libStamp) return;
    if (savesRunning) {
      roundDropped = true;
      return;
    }
    const round = savesDone;
    let stamp;
    try {
      stamp = await stampOf(libFile);
    } catch (e) {
      if (libReported) setTimeout(watchLibrary, LIB_POLL_MS);
      return;
    }
    if (savesRunning || round !== savesDone) {
      roundDropped = true;
      return;
    }
    if (!stamp || stamp === libStamp) return;
    libStamp = stamp;
    const lib = await readOwnFile(libFile).catch(() => null);
    if (isObject(lib)) libUnreadable = '';
    if (lib !== null) event('library', lib);
  }

  // ===== Design program in use =====

  let target = null;
  let perm = null;
  let trialOn = false;
  // The number of the try-out running, counted from 1 per page: a try-out step belongs
  // to the try-out it was asked for in.
  let trialRun = 0;
  // How often the design program in use changed.
  let targetChanges = 0;

  function onTarget(data) {
    const old = target;
    target = data !== null && typeof data === 'object' ? data : null;
    const changed = !old || !target || old.pid !== target.pid;
    if (changed) targetChanges++;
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
    else if (p.event === 'fileChanged') onFileChanged(p.data);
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
  // Fonts of the user's own folders are never installed. The list previews them from their
  // files through the shell's file URLs; the bridge activates them for the design programs
  // until log-off: a family just before it is applied, or a whole folder on request.

  const remoteMap = new Map();
  // Folders opened to the page's file URLs in this run: path → pending or done call.
  const allowed = new Map();
  let cloudRows = null;
  let foldersDirty = false;
  let facesText = '';
  let facesRun = 0;

  function folderList() {
    if (!Array.isArray(settings.folders)) settings.folders = [];
    return settings.folders;
  }

  function activeList() {
    if (!Array.isArray(settings.active)) settings.active = [];
    return settings.active;
  }

  function validFolder(folder) {
    return isObject(folder) && typeof folder.path === 'string' && folder.path !== '';
  }

  // The separator after the folder keeps "/fonts/a" from holding "/fonts/ab/x.ttf".
  function inFolder(file, path) {
    return typeof file === 'string' && file.startsWith(String(path).replace(/[\\/]+$/, '') + SEP);
  }

  function enabledFolders() {
    return folderList().filter((f) => validFolder(f) && f.on === true);
  }

  function folderOf(file) {
    return enabledFolders().find((f) => inFolder(file, f.path)) || null;
  }

  // The distinct files of a family that lie in an enabled folder, in face order.
  function folderFiles(fam) {
    const files = [];
    for (const face of fam.faces || []) {
      const s = scanned.get(face.ps);
      if (s && s.file && !files.includes(s.file) && folderOf(s.file)) files.push(s.file);
    }
    return files;
  }

  // The distinct scanned files under a folder by its prefix alone, in scan order.
  function filesIn(path) {
    const files = new Set();
    for (const face of scanned.values()) if (inFolder(face.file, path)) files.add(face.file);
    return [...files];
  }

  function recordActive(path) {
    const active = activeList();
    if (!active.includes(path)) active.push(path);
  }

  function markExt() {
    const active = new Set(activeList());
    // Keyed by family names, which fonts choose: "__proto__" must be a key like any other.
    const map = Object.create(null);
    for (const fam of fams) {
      const files = folderFiles(fam);
      if (!files.length) {
        delete fam.ext;
        delete fam.on;
        delete fam.off;
        continue;
      }
      fam.ext = true;
      fam.on = files.every((f) => active.has(f));
      fam.off = !fam.on;
      map[fam.id] = fam.on;
    }
    return map;
  }

  function pushExt() {
    event('extState', markExt());
  }

  // The face nearest weight 400 among those in enabled folders; upright before italic at
  // the same distance, else the earlier face.
  function previewFile(fam) {
    let best = null;
    let bestDist = 0;
    for (const face of fam.faces || []) {
      const s = scanned.get(face.ps);
      if (!s || !s.file || !folderOf(s.file)) continue;
      const dist = Math.abs((Number(face.weight) || 400) - 400);
      if (!best || dist < bestDist || (dist === bestDist && best.italic && !face.italic)) {
        best = { file: s.file, italic: face.italic === true };
        bestDist = dist;
      }
    }
    return best && best.file;
  }

  function allowFolder(path) {
    if (!allowed.has(path)) {
      const call = native('allowDir', { path }).catch((err) => {
        allowed.delete(path);
        console.warn('预览放行失败', path, errorText(err));
      });
      allowed.set(path, call);
    }
    return allowed.get(path);
  }

  // A CSS string: quotes and backslashes escaped, control characters as hex escapes (JSON's
  // escapes mean other characters in CSS).
  function cssString(text) {
    return '"' + text.replace(/["\\\x00-\x1f\x7f]/g,
      (c) => '\\' + (c === '"' || c === '\\' ? c : c.charCodeAt(0).toString(16) + ' ')) + '"';
  }

  function faceRules() {
    const rules = [];
    for (const fam of fams) {
      const file = previewFile(fam);
      if (!file) continue;
      const url = cssString(shell.convertFileSrc(file));
      for (const name of [fam.css, fam.zh, fam.en]) {
        if (!name) continue;
        rules.push('@font-face{font-family:' + cssString(name) + ';src:url(' + url + ')}');
      }
    }
    return rules.join('\n');
  }

  // The rules are written once the folders are opened, so the engine never caches a
  // refused load of a preview file. A newer run supersedes an older one still waiting.
  function previewRules() {
    return writeFaces().catch((err) => console.warn('预览规则没写上', errorText(err)));
  }

  async function writeFaces() {
    const run = ++facesRun;
    await Promise.all(enabledFolders().map((f) => allowFolder(f.path)));
    const text = faceRules();
    if (run !== facesRun || text === facesText) return;
    facesText = text;
    let style = document.getElementById('clientFaces');
    if (!style) {
      style = document.createElement('style');
      style.id = 'clientFaces';
      document.head.appendChild(style);
    }
    style.textContent = text;
  }

  function restartMsg(name) {
    const app = (target && target.name) || '设计软件';
    return (
      '已临时启用「' + iso(name) + '」，但正在运行的 ' + app + ' 不会自动刷新字体列表，重启 ' + app +
      ' 后就能用了。' + '可以在「⋯ → 字体添加」里先把要用的文件夹整个启用，再打开设计软件。'
    );
  }

  // fontOn for the paths; records those reported ok and returns the rows of the others.
  async function fontOn(paths) {
    const rows = await native('fontOn', { paths });
    const failed = [];
    let enabled = 0;
    for (const path of paths) {
      const row = (Array.isArray(rows) ? rows : []).find((r) => isObject(r) && r.path === path);
      if (row && row.ok === true) {
        recordActive(path);
        enabled++;
      } else {
        failed.push({ path, error: str(row ? row.error : '没有结果') });
      }
    }
    return { enabled, failed };
  }

  async function ensureActive(ps) {
    const face = scanned.get(ps);
    if (!face || !face.file || !folderOf(face.file)) return;
    const fam = famOf.get(ps);
    const active = new Set(activeList());
    const needed = (fam ? folderFiles(fam) : [face.file]).filter((f) => !active.has(f));
    if (!needed.length) return;
    const name = (fam && fam.name) || ps;
    toastBar('正在临时启用「' + iso(name) + '」…');
    const { enabled, failed } = await fontOn(needed);
    await saveSettings().catch(() => {});
    renderFolders();
    pushExt();
    if (!enabled) throw new Error('字体启用失败：' + failed[0].error);
    const hint = hintOf(ps);
    for (let i = 0; i < 10; i++) {
      const known = await hostCall('has', [ps, hint]).then((v) => v === true, () => false);
      if (known) return;
      await sleep(300);
    }
    throw new Error(restartMsg(name));
  }

  // What was enabled before a failing batch is saved all the same.
  async function enableFolder(folder) {
    const active = new Set(activeList());
    const files = filesIn(folder.path).filter((f) => !active.has(f));
    if (!files.length) {
      toastBar('这个文件夹的字体都已经启用了');
      return;
    }
    let enabled = 0;
    let failed = 0;
    try {
      for (let i = 0; i < files.length; i += FONT_ON_PART) {
        const batch = await fontOn(files.slice(i, i + FONT_ON_PART));
        enabled += batch.enabled;
        failed += batch.failed.length;
      }
    } finally {
      await saveSettings().catch(() => {});
      renderFolders();
      pushExt();
    }
    toastBar(
      '已启用 ' + enabled + ' 个字体' + (failed ? '，' + failed + ' 个失败' : '') +
        '。已经打开的设计软件要重启后才能看到',
    );
  }

  async function deactivate(folder) {
    const paths = activeList().filter((p) => inFolder(p, folder.path));
    if (paths.length) await native('fontOff', { paths }).catch(() => {});
    settings.active = activeList().filter((p) => !inFolder(p, folder.path));
    await saveSettings();
    pushExt();
  }

  function askRemote(path) {
    native('remote', { path }).then(
      (on) => {
        remoteMap.set(path, on === true);
        renderFolders();
      },
      () => {},
    );
  }

  async function addFolders(src, dir) {
    const picked = await native('pickFolders', {
      title: src ? '选择网盘下载到本机的字体文件夹（可多选）' : '选择字体文件夹（可多选）',
      dir: dir || '',
    });
    if (!Array.isArray(picked) || !picked.length) return;
    const folders = folderList();
    for (const path of picked) {
      if (typeof path !== 'string' || !path) continue;
      if (folders.some((f) => validFolder(f) && f.path === path)) continue;
      folders.push(src ? { path, on: true, src } : { path, on: true });
      askRemote(path);
    }
    foldersDirty = true;
    await saveSettings();
    renderFolders();
    toastBar('点「完成」后开始扫描');
  }

  // A scan already running read the folder list before the change, so it is not shared.
  async function rescanAll() {
    toastBar('正在扫描字体文件夹…');
    try {
      if (scanning) await scanning.catch(() => {});
      event('fams', await loadFonts(false));
      renderFolders();
      toastBar('扫描完成');
    } catch (err) {
      toastBar(errorText(err));
    }
  }

  // ----- The sheet "字体添加" -----
  // The chrome makes the sheet `cSettings` and the ⋯ entry that calls openSettings; its
  // content is written here on the first opening.

  const TAGS = { baidu: '百度网盘', quark: '夸克网盘' };

  const SHEET_HTML =
    '<div class="sh">字体添加</div>' +
    '<div class="hint">不用安装：加进来的字体在列表里能直接预览，点一下就临时启用给设计软件用。' +
    '新版 Photoshop、Illustrator 要重启后才看得到新启用的字体。</div>' +
    '<div class="srcs"><button id="cFAdd" class="src" type="button"><span class="sic">＋</span>' +
    '<span class="st"><b>本地文件夹</b><small>电脑、移动硬盘、NAS 里的字体</small></span></button>' +
    '<div id="cClouds" class="srcs"></div></div>' +
    '<div class="cnote">网盘里的字体需要先在网盘客户端里下载（或设成同步）到电脑。' +
    '网盘里加了新字体，再下载一次，栖墨下次扫描就会出现。</div>' +
    '<div class="csub">已添加</div><div id="cFlist"></div>' +
    '<div class="btns"><button id="cFDone" class="btn pri" type="button">完成</button></div>';

  function folderRow(folder, i) {
    const path = folder.path;
    // Settings come from a file: a source is one of the known words or none.
    const src = typeof folder.src === 'string' && Object.hasOwn(TAGS, folder.src) ? folder.src : '';
    const tag = TAGS[src] || (remoteMap.get(path) ? '网络' : '');
    const files = filesIn(path);
    const active = new Set(activeList());
    const on = files.filter((f) => active.has(f)).length;
    const btn = (act, text, title) =>
      '<button class="btn" type="button" data-act="' + act + '"' +
      (title ? ' title="' + title + '"' : '') + '>' + text + '</button>';
    const btns = [];
    if (folder.on === true && on < files.length) btns.push(btn('all', '全部启用'));
    if (activeList().some((p) => inFolder(p, path))) btns.push(btn('off', '停用'));
    btns.push(btn('open', '打开', '在文件管理器里打开这个文件夹'), btn('del', '移除'));
    return (
      '<div class="frow" data-i="' + i + '">' +
      '<input type="checkbox" title="在列表里显示这个文件夹的字体"' +
      (folder.on === true ? ' checked' : '') + '>' +
      '<div class="st"><div class="fp" title="' + esc(shownPath(path)) + '">' +
      esc(shownPath(lastPart(path.replace(/[\\/]+$/, '')) || path)) +
      (tag ? ' <span class="ftag ' + src + '">' + tag + '</span>' : '') +
      '</div>' +
      '<div class="fs">' + esc(shownPath(path)) + '</div>' +
      '<div class="fs">' + (folder.on === true ? files.length + ' 个字体，已临时启用 ' + on + ' 个' : '已隐藏') +
      '</div><div class="fbtns">' + btns.join('') + '</div></div></div>'
    );
  }

  function renderFolders() {
    const list = byId('cFlist');
    if (!list) return;
    const folders = folderList();
    list.innerHTML = folders.some(validFolder)
      ? folders.map((f, i) => (validFolder(f) ? folderRow(f, i) : '')).join('')
      : '<div class="hint">还没有添加。点上面的按钮选一个放字体的文件夹。</div>';
  }

  function cloudCard(row, i) {
    const dir = str(row.dir);
    const installed = row.installed === true;
    const sub = installed
      ? '下载到本机后选它' + (dir ? '：' + esc(dir) : '')
      : '没有检测到客户端，装好后下载字体文件夹再选';
    const kind = row.kind === 'baidu' ? 'baidu' : 'quark';
    return (
      '<div class="cloud" role="button" tabindex="0" data-i="' + i + '">' +
      '<span class="sic ' + kind + '">' + (kind === 'baidu' ? '百' : '夸') + '</span>' +
      '<span class="st"><b>' + esc(str(row.name)) + '</b>' +
      '<small title="' + sub + '">' + sub + '</small></span>' +
      (installed ? '<button class="opencloud" type="button" data-act="cloud">打开网盘</button>' : '') +
      '<span class="pick">选择…</span></div>'
    );
  }

  // The rows are asked for once per run; a failure gives no cards.
  async function renderClouds() {
    if (!cloudRows) {
      cloudRows = native('cloudDirs', {}).then(
        (rows) => (Array.isArray(rows) ? rows.filter(isObject) : []),
        () => [],
      );
    }
    const rows = await cloudRows;
    const box = byId('cClouds');
    if (box) box.innerHTML = rows.map(cloudCard).join('');
  }

  function showError(err) {
    toastBar(errorText(err));
  }

  async function onFolderAct(act, folder) {
    if (act === 'open') {
      await native('openDir', { path: folder.path });
    } else if (act === 'off') {
      await deactivate(folder);
      renderFolders();
      toastBar('已停用。设计软件里的字体菜单要重启软件后才会去掉它们');
    } else if (act === 'del') {
      await deactivate(folder);
      settings.folders = folderList().filter((f) => f !== folder);
      foldersDirty = true;
      await saveSettings();
      renderFolders();
    }
  }

  function rowFolder(target) {
    const row = target.closest('.frow');
    const folder = row ? folderList()[Number(row.dataset.i)] : null;
    return validFolder(folder) ? folder : null;
  }

  function onFlistClick(e) {
    const button = e.target.closest('button[data-act]');
    const folder = rowFolder(e.target);
    if (!button || !folder) return;
    if (button.dataset.act !== 'all') {
      onFolderAct(button.dataset.act, folder).catch(showError);
      return;
    }
    button.disabled = true;
    button.textContent = '启用中…';
    enableFolder(folder).catch((err) => {
      showError(err);
      renderFolders();
    });
  }

  function onFlistChange(e) {
    const folder = rowFolder(e.target);
    if (!folder || e.target.type !== 'checkbox') return;
    folder.on = e.target.checked;
    foldersDirty = true;
    saveSettings().catch(showError);
    renderFolders();
  }

  async function onCloud(e) {
    const card = e.target.closest('.cloud[data-i]');
    if (!card || !cloudRows) return;
    const row = (await cloudRows)[Number(card.dataset.i)];
    if (!row) return;
    if (e.target.closest('[data-act="cloud"]')) {
      await native('openCloud', { kind: str(row.kind) }).catch(showError);
    } else {
      await addFolders(str(row.kind), str(row.dir)).catch(showError);
    }
  }

  function onDone() {
    closeSheet(byId('cSettings'));
    if (!foldersDirty) return;
    foldersDirty = false;
    rescanAll();
  }

  function fillSheet(sheet) {
    sheet.querySelector('.box').innerHTML = SHEET_HTML;
    byId('cFAdd').addEventListener('click', () => addFolders().catch(showError));
    const clouds = byId('cClouds');
    clouds.addEventListener('click', onCloud);
    clouds.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target.matches('.cloud')) {
        e.preventDefault();
        onCloud(e);
      }
    });
    byId('cFlist').addEventListener('click', onFlistClick);
    byId('cFlist').addEventListener('change', onFlistChange);
    byId('cFDone').addEventListener('click', onDone);
  }

  function openSettings() {
    const sheet = byId('cSettings');
    if (!sheet) return;
    if (!byId('cFlist')) fillSheet(sheet);
    renderFolders();
    renderClouds();
    openSheet(sheet);
  }

  ready.then(() => {
    for (const folder of folderList()) if (validFolder(folder)) askRemote(folder.path);
  }, () => {});

  // ===== Window chrome =====
  // The window has no system frame, so the page draws its own: a title bar that moves the
  // window and shows where a click goes, a permission card, a toast under the bar, the
  // tab of a docked window, the hotkey and background sheet and the ⋯ entries that open
  // it, and the palettes of the dark and light schemes.
  //
  // For a piece that brings a sheet or a ⋯ entry of its own (the font folders do):
  //   chromeSheet(id, cls)   the centred sheet `id` (extra class `cls`) in the panel, made
  //                          once; its content goes into its `.box`. inject makes
  //                          `cSettings` (class "cset") for the font folders.
  //   openSheet(sheet)       shows it; closeSheet(sheet) hides it. A press on the dimmed
  //                          area around the box closes it too; `sheet.onChromeClose`, when
  //                          set, runs first on every close made through closeSheet.
  //   addMenuEntry({ act, icon, label, id, title, run })
  //                          a ⋯ entry after the chrome's own ones, above their separator;
  //                          `run` is called after the menu closed. Nothing happens
  //                          without the panel's menu.
  // The entry "字体添加…" is the chrome's: it calls openSettings() of the font folders.
  // All of these work from the boot on (inject runs there), not at the top of a section.

  const THEMES = { auto: '跟随系统', light: '日间', dark: '夜间' };
  const THEME_ORDER = ['auto', 'light', 'dark'];
  const KIND_COLOURS = { ps: '#31A8FF', ai: '#FF9A00', id: '#FF3366', cdr: '#3DB54A' };
  // Words for the desktop's own things, as the user knows them here.
  const TRAY = '系统托盘';
  // Only Windows puts the tray in the bottom-right corner; the window docks at the top edge here too.
  const TRAY_AT = WIN ? '屏幕右下角的托盘' : '托盘';
  const DOCK_EDGES = WIN ? '屏幕左右边缘（Windows 还有顶部）' : '屏幕左右边缘或顶部';
  const MOD_WIN = WIN ? 'Win' : 'Super';
  const MOD_KEYS = 'Ctrl 或 Alt';
  const HK_HOW = '按住 Ctrl 或 Alt 不放，再按一个字母或数字（例如 Ctrl + Alt + Z）';
  // Why a press cannot be a hotkey, in the words of what was pressed.
  const HK_RULE = '要先按住 ' + MOD_KEYS + ' 不放，再按一个字母或数字（F1～F12 可以单独用）';
  const HK_ONE_KEY = '只按一个键不行：' + HK_RULE;
  const HK_SHIFT = '只加 Shift 不行：' + HK_RULE;
  const HK_OTHER_KEY = '这个键不能做快捷键：' + HK_RULE;
  // What the close button does while the program stays in the background.
  const BG_NOTE = '点关闭按钮后栖墨缩到' + TRAY_AT + '里，单击托盘图标或按快捷键叫出来；' +
    '要彻底退出，右键托盘图标选「退出栖墨」。关掉这一项，关闭窗口就直接退出。';
  // Where no tray shows the icon, closing minimises the window instead.
  const BG_NOTE_NO_TRAY = '这个桌面上没有托盘：点关闭按钮后栖墨最小化到任务栏，单击任务栏上的栖墨或按快捷键叫出来；' +
    '要彻底退出，点下面的「退出栖墨」。关掉这一项，关闭窗口就直接退出。';
  const MOD_NAMES = { Control: 'Ctrl', Alt: 'Alt', Shift: 'Shift', Super: MOD_WIN };
  // Key names of a modifier pressed alone; WebKitGTK names the Super key "Super".
  const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'OS', 'Super']);
  const KEY_CODE = /^(?:Key[A-Z]|Digit[0-9]|F(?:[1-9]|1[0-2])|Space)$/;
  const FKEY = /^F(?:[1-9]|1[0-2])$/;
  const ignore = () => {};

  // Elements of the chrome once inject added them; null on a page without the panel.
  let ui = null;
  let recording = false;
  let axTimer = null;
  let toastTimer = 0;
  const menuEntries = [];

  const byId = (id) => document.getElementById(id);

  // The native side writes each byte of a file name that is not UTF-8 as a character
  // of U+EF80-U+EFFF, which no font draws: the user sees a replacement character.
  function shownPath(path) {
    return str(path).replace(/[\uEF80-\uEFFF]/g, '\uFFFD');
  }

  function esc(text) {
    return str(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  }

  // A font's name set in a sentence, isolated from it. Its own direction embeddings, overrides
  // and isolates are dropped: a U+2069 in the name would close the isolate early.
  function iso(text) {
    return '\u2068' + str(text).replace(/[\u202a-\u202e\u2066-\u2069]/g, '') + '\u2069';
  }

  function themeNo() {
    if (settings.theme === 'dark') return 2;
    if (settings.theme === 'light') return 4;
    return matchMedia('(prefers-color-scheme: dark)').matches ? 2 : 4;
  }

  const storedHotkey = () => (typeof settings.hotkey === 'string' ? settings.hotkey : '');

  function applyHotkey(accel) {
    return native('hotkey', { accel: accel || '' });
  }

  function hotkeyText(accel) {
    if (!accel) return '未设置';
    const parts = String(accel).split('+');
    const key = parts.pop().replace(/^(?:Key|Digit)/, '');
    // A stored hotkey comes from a file: only the names' own entries, never inherited ones.
    return parts.map((m) => (Object.hasOwn(MOD_NAMES, m) ? MOD_NAMES[m] : m)).concat(key).join(' + ');
  }

  // The accelerator of a key press ({ accel }), or why it may not be a hotkey ({ refused }):
  // only the listed keys, and with Control, Alt or Super held unless it is an F-key.
  function accelOf(e) {
    const mods = [];
    if (e.ctrlKey) mods.push('Control');
    if (e.altKey) mods.push('Alt');
    if (e.shiftKey) mods.push('Shift');
    if (e.metaKey) mods.push('Super');
    const code = String(e.code);
    if (!KEY_CODE.test(code)) return { refused: HK_OTHER_KEY };
    if (!FKEY.test(code) && !mods.some((m) => m !== 'Shift')) {
      return { refused: mods.length ? HK_SHIFT : HK_ONE_KEY };
    }
    return { accel: mods.concat(code).join('+') };
  }

  // A failed settings write would otherwise pass for a saved change.
  function saveChrome() {
    saveSettings().catch((err) => toastBar('设置没保存上：' + errorText(err)));
  }

  function toastBar(text) {
    if (!ui) {
      console.log(text);
      return;
    }
    ui.toast.textContent = text;
    ui.toast.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => ui.toast.classList.remove('show'), 2500);
  }

  // ----- Title bar -----

  const icon = (d, box = 16) => '<svg class="ic" viewBox="0 0 ' + box + ' ' + box + '">' + d + '</svg>';
  const THEME_ICONS = {
    light: icon('<circle cx="8" cy="8" r="2.8"/><path d="M8 1.8v1.4M8 12.8v1.4M1.8 8h1.4M12.8 8h1.4' +
      'M3.6 3.6l1 1M11.4 11.4l1 1M3.6 12.4l1-1M11.4 4.6l1-1"/>'),
    dark: icon('<path d="M13 9.6A5.5 5.5 0 1 1 6.4 3a4.4 4.4 0 0 0 6.6 6.6z"/>'),
    auto: icon('<circle cx="8" cy="8" r="5.5"/><path d="M8 2.5a5.5 5.5 0 0 1 0 11z" class="fill"/>'),
  };
  const PIN = icon('<path d="M6 2.5h4l-.6 4 2.4 2.2v.8H4.2v-.8l2.4-2.2zM8 9.5v4"/>');
  const CAPTIONS = [
    ['wMin', '最小化', '<path d="M0 5h10"/>', 'minimize'],
    ['wMax', '最大化', '<rect x=".5" y=".5" width="9" height="9"/>', 'toggleMaximize'],
    ['wClose', '关闭', '<path d="M.5.5l9 9M9.5.5l-9 9"/>', 'close'],
  ];

  const BAR_HTML =
    '<i id="cDot"></i><span id="cTarget"></span>' +
    '<button id="cPermBtn" class="cb" type="button" hidden>重新授权</button>' +
    '<button id="cTheme" class="ci" type="button"></button>' +
    '<button id="cPin" class="ci" type="button">' + PIN + '</button>' +
    '<span class="ccap">' +
    CAPTIONS.map(([id, title, d]) =>
      '<button id="' + id + '" type="button" title="' + title + '"><svg viewBox="0 0 10 10">' + d +
      '</svg></button>').join('') +
    '</span>';

  const permDenied = () => !!perm && perm.state === 'denied';

  function renderBar() {
    if (!ui) return;
    const denied = permDenied();
    const dot = ui.dot;
    dot.className = denied ? 'ring' : '';
    dot.style.background = target && !denied ? KIND_COLOURS[target.kind] || '' : '';
    ui.target.textContent = !target
      ? '没有检测到 Photoshop、Illustrator、InDesign 或 CorelDRAW'
      : '应用到：' + str(target.name) + (denied ? '（没有权限）' : '');
    ui.permBtn.hidden = !denied;
    const theme = THEME_ORDER.includes(settings.theme) ? settings.theme : 'auto';
    ui.theme.innerHTML = THEME_ICONS[theme];
    ui.theme.title = '外观：' + THEMES[theme] + '（点一下切换）';
    const on = settings.onTop === true;
    ui.pin.classList.toggle('on', on);
    ui.pin.title = on ? '取消窗口置顶' : '窗口置顶';
  }

  // A press on the bar outside its buttons moves the window; the second press of a double
  // click maximises or restores it instead. The move starts with the first motion of the
  // pressed mouse: once the window manager holds the pointer for a move, the page would
  // never see the second press.
  let dragArmed = false;

  function onBarDown(e) {
    dragArmed = false;
    if (e.button !== 0 || e.target.closest('button')) return;
    e.preventDefault();
    if (e.detail === 2) Promise.resolve(shell.toggleMaximize()).catch(ignore);
    else dragArmed = true;
  }

  function onBarMove(e) {
    if (!dragArmed) return;
    dragArmed = false;
    if (e.buttons & 1) Promise.resolve(shell.startDragging()).catch(ignore);
  }

  function cycleTheme() {
    const at = THEME_ORDER.indexOf(settings.theme);
    settings.theme = at < 0 ? 'auto' : THEME_ORDER[(at + 1) % THEME_ORDER.length];
    saveChrome();
    const tell = () => event('theme', themeNo());
    native('theme', { mode: settings.theme }).then(tell, tell);
    tell();
    renderBar();
    toastBar('外观：' + THEMES[settings.theme]);
  }

  function setOnTop(on) {
    settings.onTop = on;
    saveChrome();
    native('onTop', { on }).catch((err) => toastBar(errorText(err)));
    renderBar();
    toastBar(on ? '窗口已置顶' : '已取消置顶');
  }

  // ----- Docking -----

  const DOCK_ICON = icon('<rect x="2.5" y="3.5" width="8" height="9" rx="1"/><path d="M13.5 2v12"/>');

  function renderDockMi() {
    const mi = byId('cDockMi');
    if (mi) mi.querySelector('.k').textContent = settings.dock ? '已开' : '已关';
  }

  function setDock() {
    settings.dock = !settings.dock;
    saveChrome();
    renderDockMi();
    native('dock', { on: settings.dock }).catch((err) => toastBar(errorText(err)));
    toastBar(settings.dock ? '已开启贴边隐藏：把窗口拖到屏幕边缘就行' : '已关闭贴边隐藏');
  }

  function dockTab(state) {
    if (!ui) return;
    const d = isObject(state) ? state : {};
    const body = document.body;
    body.classList.remove('dk-l', 'dk-r', 'dk-t');
    if (['l', 'r', 't'].includes(d.side) && d.hidden === true) body.classList.add('dk-' + d.side);
  }

  // ----- Sheets and ⋯ entries -----

  function chromeSheet(id, cls) {
    let sheet = byId(id);
    if (sheet) return sheet;
    sheet = document.createElement('div');
    sheet.id = id;
    sheet.className = 'sheet center' + (cls ? ' ' + cls : '');
    sheet.innerHTML = '<div class="box"></div>';
    sheet.addEventListener('mousedown', (e) => {
      if (e.target === sheet) closeSheet(sheet);
    });
    byId('panel').appendChild(sheet);
    return sheet;
  }

  function openSheet(sheet) {
    sheet.classList.add('show');
  }

  function closeSheet(sheet) {
    if (typeof sheet.onChromeClose === 'function') sheet.onChromeClose();
    sheet.classList.remove('show');
  }

  function menuEntryHtml({ act, icon: ic, label, id, title }) {
    return '<button class="mi" type="button" role="menuitem" data-act="' + esc(act) + '"' +
      (id ? ' id="' + esc(id) + '"' : '') + (title ? ' title="' + esc(title) + '"' : '') + '>' + (ic || '') +
      '<span>' + esc(label) + '</span><span class="k"></span></button>';
  }

  // The panel's menu closes itself for every entry; the entry's own work runs here.
  function addMenuEntry(entry) {
    const more = byId('more');
    if (!more) return;
    menuEntries.push(entry);
    const rule = more.querySelector('hr.cmenu');
    if (rule) rule.insertAdjacentHTML('beforebegin', menuEntryHtml(entry));
  }

  function onMenuClick(e) {
    const item = e.target.closest('.mi');
    const entry = item && menuEntries.find((m) => m.act === item.dataset.act);
    if (!entry) return;
    for (const m of document.querySelectorAll('.menu.show')) m.classList.remove('show');
    entry.run();
  }

  // ----- Hotkey and background sheet -----

  const KEYBOARD_ICON = icon('<rect x="1.5" y="4" width="13" height="8.5" rx="1.5"/>' +
    '<path d="M4 6.5h.01M6.5 6.5h.01M9 6.5h.01M11.5 6.5h.01M4.5 10h7"/>');
  const PLUS_ICON = icon('<path d="M8 3v10M3 8h10"/>');

  const WIN_HTML =
    '<div class="sh">快捷键与后台运行</div>' +
    '<div class="csub">呼出快捷键</div>' +
    '<div class="hkrow"><button id="hkBtn" class="btn" type="button"></button>' +
    '<button id="hkClr" class="btn" type="button">清除</button></div>' +
    '<div id="hkMsg" aria-live="polite"></div>' +
    '<div class="csub">关闭窗口时</div>' +
    '<label class="bgrow"><input id="bgChk" type="checkbox">在' + TRAY + '里继续运行</label>' +
    '<div class="hint bgnote">' + BG_NOTE + '</div>' +
    '<div class="hint bgnote" hidden>' + BG_NOTE_NO_TRAY + '</div>' +
    '<div class="btns"><button id="cQuit" class="btn l" type="button">退出栖墨</button>' +
    '<button id="cWinDone" class="btn pri" type="button">完成</button></div>';

  function renderWin(message, bad) {
    if (!ui) return;
    const hk = storedHotkey();
    const btn = byId('hkBtn');
    btn.textContent = recording ? '请按组合键…' : hk ? hotkeyText(hk) : '点击录入';
    btn.classList.toggle('rec', recording);
    btn.classList.toggle('none', !recording && !hk);
    const clr = byId('hkClr');
    const noClear = recording || !hk;
    // 清除 going away with the focus hands it, and its ring, to the hotkey button.
    if (noClear && document.activeElement === clr) btn.focus({ focusVisible: clr.matches(':focus-visible') });
    clr.hidden = noClear;
    const msg = byId('hkMsg');
    msg.textContent =
      message ||
      (recording
        ? '现在' + HK_HOW + '，按 Esc 取消'
        : '在任何软件里按下就叫出栖墨，栖墨在最前面时再按就藏起来。' + HK_HOW + '，F1～F12 可以单独用。');
    msg.classList.toggle('bad', !!bad);
    byId('bgChk').checked = settings.closeToBg !== false;
    renderBgNote();
    const mi = byId('cWinMi');
    if (mi) mi.querySelector('.k').textContent = hk ? hotkeyText(hk) : '';
  }

  // Closing sends the window to the tray, or to the taskbar while no tray shows the icon:
  // the sheet's note says which, as the native side finds it each time the sheet opens.
  let trayShown = true;

  function renderBgNote() {
    const [toTray, toTaskbar] = ui.win.querySelectorAll('.bgnote');
    toTray.hidden = !trayShown;
    toTaskbar.hidden = trayShown;
  }

  function openWin() {
    renderWin();
    openSheet(ui.win);
    native('info').then((reply) => {
      trayShown = reply.tray !== false;
      renderBgNote();
    }).catch(ignore);
  }

  function closeWin() {
    closeSheet(ui.win);
  }

  // The old hotkey is removed while recording, so that pressing it cannot hide the window.
  function startRecording() {
    recording = true;
    applyHotkey('').catch(ignore);
    renderWin();
  }

  function cancelRecording() {
    recording = false;
    applyHotkey(storedHotkey()).catch(ignore);
    renderWin();
  }

  async function endRecording(accel) {
    recording = false;
    const before = storedHotkey();
    renderWin();
    try {
      await applyHotkey(accel);
    } catch (err) {
      applyHotkey(before).catch(ignore);
      renderWin(errorText(err), true);
      return;
    }
    settings.hotkey = accel;
    saveChrome();
    renderWin(accel ? '已设置：' + hotkeyText(accel) : '已清除快捷键');
  }

  // Taken in the capture phase: while recording, the panel never sees a key.
  function onKey(e) {
    if (!ui) return;
    if (!recording) {
      if (e.key !== 'Escape' || !ui.win.classList.contains('show')) return;
      // Esc closes this sheet alone: the page's own Esc must not close the layer under it too.
      e.stopPropagation();
      closeWin();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') return cancelRecording();
    if (MODIFIER_KEYS.has(e.key)) return;
    const press = accelOf(e);
    if (press.accel) endRecording(press.accel);
    else renderWin(press.refused, true);
  }

  function setCloseToBg(on) {
    settings.closeToBg = on;
    saveChrome();
    native('closeToBg', { on }).catch(ignore);
    toastBar(on ? '关闭窗口后会在' + TRAY + '里继续运行' : '关闭窗口就直接退出');
  }

  // ----- Permission card -----

  const PERM_HINT =
    '点「重新请求授权」后，栖墨会自动重启一下，系统会再弹一次「允许栖墨控制…」，请点「允许」。' +
    '如果没弹出来，就点「打开系统设置」，在「自动化」里找到「栖墨」，把对应软件的开关打开。';

  const CARD_HTML =
    '<div class="pmsg"></div><div class="pbtns">' +
    '<button id="pAsk" class="btn pri" type="button">重新请求授权</button>' +
    '<button id="pSettings" class="btn" type="button">打开系统设置</button>' +
    '<button id="pClose" class="btn" type="button">关闭</button></div>' +
    '<div class="phint">' + PERM_HINT + '</div>';

  function showPerm(app, state, ax) {
    const axMode = !!ax || !!(perm && perm.ax) || !!(target && target.kind === 'cdr');
    perm = { state: state || 'denied', ax: axMode };
    renderBar();
    if (!ui) return;
    const name = esc(app);
    ui.card.querySelector('.pmsg').innerHTML = axMode
      ? '<b>栖墨需要「辅助功能」权限才能操作「' + name + '」。</b><br>Mac 版 CorelDRAW 不支持外部脚本，' +
        '栖墨是替你在它的字体框里选字体（换字体时会切到 CorelDRAW 一下再切回来）。点「打开系统设置」，' +
        '在「隐私与安全性 → 辅助功能」（新版系统叫「设备控制和数据访问」）里打开「栖墨」的开关。<br>' +
        '<span class="pdim">如果开关已经是打开的（比如栖墨刚更新过），在列表里选中「栖墨」，点下面的「−」删掉，' +
        '再回来点「打开系统设置」，重新打开新出现的「栖墨」开关。</span>'
      : '<b>栖墨还不能控制「' + name + '」。</b><br>第一次用时 macOS 会问「是否允许栖墨控制 ' + name +
        '」，如果当时点了「不允许」，栖墨就没法帮你换字体。';
    byId('pAsk').hidden = axMode;
    ui.card.querySelector('.phint').hidden = axMode;
    ui.card.classList.toggle('ax', axMode);
    ui.card.hidden = false;
    if (axMode) watchAx();
  }

  async function askAgain() {
    const btn = byId('pAsk');
    btn.disabled = true;
    btn.textContent = '等待系统弹窗…';
    try {
      const reply = await native('perm', { action: 'reset' });
      const state = isObject(reply) ? reply.state : undefined;
      if (state === 'restart') {
        btn.textContent = '栖墨正在重启…';
        return;
      }
      perm = isObject(reply) ? reply : null;
      renderBar();
      if (state === 'ok') {
        ui.card.hidden = true;
        toastBar('已获得授权，可以换字体了');
      } else if (state === 'norun') {
        toastBar('先打开 Photoshop、Illustrator 或 InDesign，再请求授权');
      } else {
        toastBar('还是没有授权，可以点「打开系统设置」手动打开');
      }
    } catch (err) {
      toastBar(errorText(err));
    }
    btn.disabled = false;
    btn.textContent = '重新请求授权';
  }

  // One poll at most; a check still waiting for its answer skips the next round.
  function watchAx() {
    if (axTimer) return;
    let asking = false;
    axTimer = setInterval(async () => {
      if (asking) return;
      asking = true;
      let reply;
      try {
        reply = await native('perm', { action: 'check' });
      } catch (e) {
        return;
      } finally {
        asking = false;
      }
      if (!isObject(reply) || (reply.ax && reply.state !== 'ok')) return;
      clearInterval(axTimer);
      axTimer = null;
      if (reply.state !== 'ok') return;
      perm = reply;
      renderBar();
      if (ui) ui.card.hidden = true;
      toastBar('已获得辅助功能权限，可以换字体了');
    }, 2000);
  }

  // ----- Adding the chrome -----

  const CHROME_CSS = `
:root { --tb: 0px; }
:root.cframe { --tb: 34px; }
:root[data-t="2"] {
  --bg: #0e0e0f; --bg2: #18181a; --bg3: #222225; --line: #232326; --line2: #333337;
  --tx: #f2f2f3; --tx2: #a9a9ad; --tx3: #6f6f74; --ac: #ee5a40; --ac-soft: rgba(238,90,64,.16);
  --hover: rgba(255,255,255,.05); --sel: rgba(238,90,64,.14); --shadow: 0 16px 40px rgba(0,0,0,.6);
  --mask: rgba(0,0,0,.6); --ok: #5fcf85; --danger: #ff6b55;
}
:root[data-t="4"] {
  --bg: #fff; --bg2: #fff; --bg3: #f2f2f3; --line: #ececee; --line2: #dcdce0;
  --tx: #141416; --tx2: #5d5d63; --tx3: #9c9ca2; --ac: #dc4630; --ac-soft: rgba(220,70,48,.1);
  --hover: rgba(0,0,0,.035); --sel: rgba(220,70,48,.08); --shadow: 0 16px 40px rgba(0,0,0,.12);
  --mask: rgba(0,0,0,.2); --ok: #2f9e5a; --danger: #c8361f;
}
:root[data-t="2"] .btn.pri, :root[data-t="4"] .btn.pri, :root[data-t="2"] .badge, :root[data-t="4"] .badge {
  background: linear-gradient(135deg, #ee5a40, #c8361f); color: #fff8ef; }
:root[data-t="2"] .btn.pri, :root[data-t="4"] .btn.pri { border-color: transparent;
  box-shadow: 0 1px 0 rgba(255,255,255,.22) inset, 0 6px 14px -6px rgba(200,54,31,.6); }
:root[data-t="2"] ::selection, :root[data-t="4"] ::selection { background: var(--ac); color: #fff; }
:root[data-t="4"] .search { border-color: var(--line2); }
body { padding-top: var(--tb); }
.head { padding-top: 4px; }
#cbar { position: fixed; top: 0; left: 0; right: 0; height: var(--tb); z-index: 60; display: flex;
  align-items: center; gap: 4px; padding: 0 0 0 12px; font-size: 11px; color: var(--tx2); background: var(--bg);
  user-select: none; -webkit-user-select: none; cursor: default; }
:root:not(.cframe) #cbar { display: none; }
#cDot { flex: none; width: 7px; height: 7px; border-radius: 50%; background: var(--tx3); }
#cDot.ring { background: transparent; border: 1.5px solid var(--danger); }
#cTarget { flex: 1; min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#cbar .cb { flex: none; font-size: 11px; color: var(--ac); padding: 2px 6px; border-radius: 5px; }
#cbar .cb:hover { background: var(--ac-soft); }
#cPermBtn { color: var(--danger) !important; }
#cbar .ci { flex: none; width: 30px; height: 24px; border-radius: 6px; display: flex; align-items: center;
  justify-content: center; color: var(--tx2); }
#cbar .ci .ic { width: 14px; height: 14px; }
#cbar .ci .fill { fill: currentColor; }
#cbar .ci:hover { background: var(--ac-soft); color: var(--ac); }
#cPin.on { color: var(--ac); background: var(--ac-soft); }
#cPin.on .ic { fill: currentColor; }
#cbar .ccap { display: flex; height: 100%; margin-left: 6px; flex: none; }
#cbar .ccap button { width: 44px; height: 100%; display: flex; align-items: center; justify-content: center;
  color: var(--tx2); }
#cbar .ccap svg { width: 10px; height: 10px; fill: none; stroke: currentColor; stroke-width: 1; }
#cbar .ccap button:hover { background: var(--hover); color: var(--tx); }
#cbar .ccap #wClose:hover { background: #c42b1c; color: #fff; }
#cbar .ccap button:focus-visible { outline-offset: -2px; }
#cToast { position: fixed; top: calc(var(--tb) + 6px); left: 0; right: 0; z-index: 50; width: fit-content;
  max-width: 92%; margin: 0 auto; padding: 5px 10px; border-radius: 7px; background: var(--tx); color: var(--bg);
  font-size: 11px; pointer-events: none; opacity: 0; transition: opacity .2s; }
#cToast.show { opacity: 1; }
.cdock { display: none; position: fixed; z-index: 500; pointer-events: none; background: var(--bg3); }
.cdock::after { content: ""; position: absolute; background: var(--ac); border-radius: 2px; }
.dk-l .cdock, .dk-r .cdock { display: block; top: 0; bottom: 0; width: 6px; }
.dk-l .cdock { right: 0; }
.dk-r .cdock { left: 0; }
.dk-l .cdock::after, .dk-r .cdock::after { width: 3px; height: 64px; top: calc(50% - 32px); left: 1.5px; }
.dk-t .cdock { display: block; left: 0; right: 0; bottom: 0; height: 6px; }
.dk-t .cdock::after { height: 3px; width: 64px; left: calc(50% - 32px); top: 1.5px; }
#pcard { margin: 8px 10px 0; padding: 10px; border: 1px solid var(--danger); border-radius: 8px; background: var(--bg2);
  font-size: 11.5px; line-height: 1.6; }
#pcard b { color: var(--danger); }
#pcard .pdim { opacity: .75; }
#pcard .pbtns { display: flex; flex-wrap: wrap; gap: 6px; margin-top: 8px; }
#pcard .phint { margin-top: 6px; color: var(--tx3); font-size: 10.5px; }
#cWinSet .box { display: flex; flex-direction: column; gap: 8px; }
#cWinSet .csub { font-size: 12px; color: var(--tx); }
#cWinSet .hkrow, #hkMsg, #cWinSet .bgrow { margin-left: 14px; }
#cWinSet .hkrow { display: flex; gap: 8px; }
#hkBtn { min-width: 120px; font-weight: 600; letter-spacing: .5px; }
#hkBtn.rec { border-color: var(--ac); color: var(--ac); background: var(--ac-soft); }
#hkBtn.none { color: var(--tx3); font-weight: normal; }
#hkMsg { font-size: 11px; color: var(--tx3); }
#hkMsg.bad { color: var(--danger); }
#cWinSet .bgrow { display: flex; align-items: center; gap: 6px; font-size: 12px; color: var(--tx); cursor: pointer; }
.cset .sh + .hint { margin-top: -4px; }
.cset .csub { font-size: 12px; }
.cset .srcs { display: flex; flex-direction: column; gap: 6px; }
.cset .src, .cset .cloud { display: flex; align-items: center; gap: 10px; padding: 8px 10px; border: 1px solid var(--line2);
  border-radius: 9px; background: var(--bg); text-align: left; cursor: pointer; }
.cset .src:hover, .cset .cloud:hover { border-color: var(--ac); background: var(--ac-soft); }
.cset .sic { flex: none; width: 28px; height: 28px; border-radius: 7px; display: flex; align-items: center;
  justify-content: center; color: #fff; font-weight: bold; font-size: 13px; background: var(--ac); }
.cset .sic.baidu { background: #06A7FF; }
.cset .sic.quark { background: linear-gradient(135deg, #7B5CFF, #3E7BFF); }
.cset .st { flex: 1; min-width: 0; }
.cset .st b { display: block; font-size: 12px; font-weight: 600; color: var(--tx); }
.cset .st small { display: block; font-size: 10.5px; color: var(--tx3); white-space: nowrap; overflow: hidden;
  text-overflow: ellipsis; }
.cset .pick { font-size: 11px; color: var(--ac); }
.cset .opencloud { font-size: 11px; color: var(--tx2); }
.cset .cnote { font-size: 10.5px; color: var(--tx3); }
#cFlist { overflow-y: auto; min-height: 60px; }
#cFlist .frow { display: flex; align-items: center; gap: 8px; padding: 7px 6px; border-radius: 7px; }
#cFlist .frow:hover { background: var(--hover); }
#cFlist .fp { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
#cFlist .fs { font-size: 10.5px; color: var(--tx3); }
#cFlist .ftag { font-size: 10px; color: var(--star); border: 1px solid var(--star); border-radius: 4px; padding: 0 3px; }
#cFlist .ftag.baidu { color: #06A7FF; border-color: #06A7FF; }
#cFlist .ftag.quark { color: #6A6CFF; border-color: #6A6CFF; }
#cFlist .fb { font-size: 11px; color: var(--tx2); }
#cFlist .fnone { text-align: center; color: var(--tx3); font-size: 11.5px; }
`;

  // Adds the chrome once the page is parsed; a page without the panel gets none.
  function inject() {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', inject, { once: true });
      return;
    }
    const panel = document.body ? byId('panel') : null;
    if (!panel || ui) return;
    const style = document.createElement('style');
    style.id = 'chromeStyle';
    style.textContent = CHROME_CSS;
    document.head.appendChild(style);
    if (typeof shell.startDragging === 'function') document.documentElement.classList.add('cframe');

    const bar = document.createElement('div');
    bar.id = 'cbar';
    bar.innerHTML = BAR_HTML;
    document.body.insertBefore(bar, document.body.firstChild);
    bar.addEventListener('mousedown', onBarDown);
    bar.addEventListener('mousemove', onBarMove);
    bar.addEventListener('mouseup', () => (dragArmed = false));

    const card = document.createElement('div');
    card.id = 'pcard';
    card.hidden = true;
    card.innerHTML = CARD_HTML;
    panel.insertBefore(card, panel.firstChild);

    const toast = document.createElement('div');
    toast.id = 'cToast';
    toast.setAttribute('role', 'status');
    const tab = document.createElement('div');
    tab.className = 'cdock';
    document.body.append(toast, tab);

    ui = { bar, card, toast, dot: byId('cDot'), target: byId('cTarget'), permBtn: byId('cPermBtn'),
      theme: byId('cTheme'), pin: byId('cPin') };
    chromeSheet('cSettings', 'cset');
    ui.win = chromeSheet('cWinSet');
    ui.win.querySelector('.box').innerHTML = WIN_HTML;
    ui.win.onChromeClose = () => {
      if (recording) cancelRecording();
    };
    addEventListener('keydown', onKey, true);

    const more = byId('more');
    if (more) {
      more.insertAdjacentHTML('afterbegin', '<hr class="cmenu">');
      more.addEventListener('click', onMenuClick);
      addMenuEntry({ act: 'clientSettings', icon: PLUS_ICON, label: '字体添加…', run: () => openSettings() });
      addMenuEntry({
        act: 'clientDock', id: 'cDockMi', icon: DOCK_ICON, label: '贴边自动隐藏', run: setDock,
        title: '窗口拖到' + DOCK_EDGES + '后，鼠标移开就缩进去，只露出一条细边；鼠标碰到细边再弹出来',
      });
      addMenuEntry({ act: 'clientWin', id: 'cWinMi', icon: KEYBOARD_ICON, label: '快捷键与后台运行…', run: openWin });
    }
    renderDockMi();
    renderWin();

    ui.permBtn.addEventListener('click', () => showPerm(target ? target.name : '设计软件', perm && perm.state));
    ui.theme.addEventListener('click', cycleTheme);
    ui.pin.addEventListener('click', () => setOnTop(settings.onTop !== true));
    for (const [id, , , op] of CAPTIONS) {
      byId(id).addEventListener('click', () => Promise.resolve(shell[op]()).catch(ignore));
    }
    byId('pAsk').addEventListener('click', askAgain);
    byId('pSettings').addEventListener('click', () => native('perm', { action: 'settings' }).catch(ignore));
    byId('pClose').addEventListener('click', () => (card.hidden = true));
    byId('hkBtn').addEventListener('click', () => (recording ? cancelRecording() : startRecording()));
    byId('hkClr').addEventListener('click', () => endRecording(''));
    byId('bgChk').addEventListener('change', (e) => setCloseToBg(e.target.checked));
    byId('cQuit').addEventListener('click', () => native('quit').catch(ignore));
    byId('cWinDone').addEventListener('click', closeWin);
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => event('theme', themeNo()));
    renderBar();

    ready.then(() => {
      renderBar();
      renderDockMi();
      renderWin();
    }, ignore);
  }

  // ===== Method table =====

  async function init() {
    // The library and the fonts are read at once: neither needs the other.
    const [library, loaded] = await Promise.all([
      readOwnFile(libFile)
        .catch((err) => {
          libUnreadable = errorText(err);
          return null;
        })
        .then(async (lib) => {
          tellKeptLater(libFile);
          libStamp = await stampOf(libFile);
          if (libStamp) watchLibraryFile();
          return lib;
        }),
      loadFonts(false),
    ]);
    refreshTarget();
    return { host: '栖墨', version: info.version, theme: themeNo(), fams: loaded.fams, library };
  }

  // A try-out step whose try-out has ended (Esc, Enter, another design program) before
  // its font could be applied is dropped, and so is the error of its font's activation:
  // sent on, it would be an apply nobody asked for.
  async function apply(p) {
    const ps = str(p.ps);
    const trial = p.trial === true;
    const run = trialOn ? trialRun : 0;
    if (trial && !run) return { dropped: true };
    const ended = () => trial && !(trialOn && trialRun === run);
    try {
      await ensureActive(ps);
    } catch (err) {
      if (ended()) return { dropped: true };
      throw err;
    }
    if (ended()) return { dropped: true };
    return hostCall('apply', [ps, trial, hintOf(ps)]);
  }

  // Ending without keeping answers false when the design program kept something of the
  // try-out that it could not take back without touching the user's own work, and
  // "closed" when it took back all but what was in a document closed meanwhile.
  async function trial(p) {
    if (p.on === true) {
      const changes = targetChanges;
      await hostCall('trialStart');
      // Started in a design program that is no longer the one in use: its steps would go
      // to a program that knows of no try-out.
      if (targetChanges !== changes) throw new Error('设计软件换了，请重新开始试字');
      trialOn = true;
      trialRun++;
    } else if (p.end === true) {
      // Already ended, by another design program coming into use: what the try-out left
      // stays in the one it ran in, and the program now in use is not asked.
      if (!trialOn) return p.keep === true;
      trialOn = false;
      const reverted = await hostCall('trialEnd', [p.keep === true]);
      return reverted === 'closed' ? reverted : reverted !== false;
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
    // A backup that is not UTF-8 is read like library.json, so that the panel can say what
    // it is rather than do nothing.
    const json = (await native('readText', { path })) ?? (await textOfUnreadable(path))?.text;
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
  inject();
})();
