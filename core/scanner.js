'use strict';
// Scanner: walks the font folders, parses new or changed files (the rest comes from the scan
// cache), lists the faces by PostScript name and reads coverage bitmaps on demand. All file
// access goes through the host's io object: {sep, readdir(dir), stat(path), reader(path, size)}.
const { parseFontFile, FONT_EXT } = require('./fontscan.js');
const { OPEN_RE } = require('./classify.js');

const CACHE_VERSION = 4;
const MAX_DEPTH = 6;
const PROGRESS_EVERY = 25;
// Files read at once. The host gathers the reads that the files in flight ask for together
// into one request to the native side, so many in flight make few, large requests.
const IN_FLIGHT = 128;
const LISTINGS_IN_FLIGHT = 4;
const SKIPPED_FOLDER = /\.(?:app|bundle|framework)$/i;

function joinPath(io, dir, name) {
  let end = dir.length;
  while (end > 0 && dir[end - 1] === io.sep) end--;
  return dir.slice(0, end) + io.sep + name;
}

// Font-file paths below the folders, depth first, each folder in its listing order. The
// folders are listed a few at a time, as the listings are round trips too.
async function listFonts(io, dirs, maxDepth) {
  const listing = gate(LISTINGS_IN_FLIGHT);
  async function walk(dir, depth) {
    let names;
    try {
      names = await listing(() => io.readdir(dir));
    } catch {
      return [];
    }
    const parts = [];
    for (const name of names) {
      const path = joinPath(io, dir, name);
      if (FONT_EXT.test(name)) parts.push([path]);
      else if (depth < maxDepth && !SKIPPED_FOLDER.test(name)) parts.push(folder(path, depth + 1));
    }
    return (await Promise.all(parts)).flat();
  }
  async function folder(path, depth) {
    let st;
    try {
      st = await io.stat(path);
    } catch {
      return [];
    }
    return st && st.dir ? walk(path, depth) : [];
  }
  return (await Promise.all(dirs.map((dir) => walk(dir, 0)))).flat();
}

// Runs the tasks handed to it with at most `limit` running at once, in the order they came.
function gate(limit) {
  let running = 0;
  const waiting = [];
  return async (task) => {
    if (running < limit) running++;
    else await new Promise((resolve) => waiting.push(resolve));
    try {
      return await task();
    } finally {
      // A waiting task takes over the slot.
      const next = waiting.shift();
      if (next) next();
      else running--;
    }
  };
}

// Runs task(i) for 0..n-1 with at most `limit` running; returns their promises in order.
function limited(n, limit, task) {
  const run = gate(limit);
  return Array.from({ length: n }, (_, i) => run(() => task(i)));
}

const TEXT_KEYS = ['ps', 'family', 'familyZh', 'style', 'styleZh'];
const FLAG_KEYS = ['italic', 'mono', 'variable', 'open'];

function isCachedFace(f) {
  return (
    f !== null &&
    typeof f === 'object' &&
    TEXT_KEYS.every((k) => typeof f[k] === 'string') &&
    FLAG_KEYS.every((k) => typeof f[k] === 'boolean') &&
    Number.isFinite(f.weight) &&
    Number.isFinite(f.chars) &&
    Array.isArray(f.langs) &&
    f.langs.every((l) => typeof l === 'string')
  );
}

// An old cache entry that does not have the expected shape counts as absent.
function cachedEntry(files, path) {
  if (!Object.prototype.hasOwnProperty.call(files, path)) return null;
  const e = files[path];
  if (e === null || typeof e !== 'object') return null;
  if (!Number.isFinite(e.size) || !Number.isFinite(e.mtime) || !Array.isArray(e.faces)) return null;
  return e.faces.every(isCachedFace) ? e : null;
}

function cachedFace(f) {
  return {
    ps: f.ps,
    family: f.family,
    familyZh: f.familyZh,
    style: f.style,
    styleZh: f.styleZh,
    weight: f.weight,
    italic: f.italic,
    mono: f.mono,
    variable: f.variable,
    chars: f.chars,
    langs: f.langs,
    open: OPEN_RE.test(f.license),
  };
}

// Parses the whole file at `path`; the reader is closed whatever happens.
async function readFaces(io, path, size) {
  const reader = await io.reader(path, size);
  try {
    return await parseFontFile((offset, length) => reader.read(offset, length), size);
  } finally {
    try {
      await reader.close();
    } catch {
      // Nothing is lost when a close fails.
    }
  }
}

// One file of the scan: {entry} to keep (null: dropped) and whether it was parsed.
async function scanFile(io, oldFiles, path) {
  let st;
  try {
    st = await io.stat(path);
  } catch {
    return { entry: null, parsed: false };
  }
  if (!st) return { entry: null, parsed: false };
  const prev = cachedEntry(oldFiles, path);
  if (prev && prev.size === st.size && prev.mtime === st.mtime) {
    return { entry: prev, parsed: false };
  }
  let faces;
  try {
    faces = (await readFaces(io, path, st.size)).map(cachedFace);
  } catch {
    faces = [];
  }
  return { entry: { size: st.size, mtime: st.mtime, faces }, parsed: true };
}

function scannedFaces(files) {
  const statics = new Set();
  for (const path of Object.keys(files)) {
    for (const f of files[path].faces) if (!f.variable && f.family) statics.add(f.family);
  }
  const scanned = new Map();
  for (const path of Object.keys(files)) {
    const { mtime, faces } = files[path];
    for (const f of faces) {
      // Design programs list only the static faces of a family that also has a variable file.
      if (f.variable && statics.has(f.family)) continue;
      if (!f.ps || scanned.has(f.ps)) continue;
      scanned.set(f.ps, { file: path, mtime, ...f });
    }
  }
  return scanned;
}

async function scan(io, dirs, cache, progress) {
  const valid =
    cache !== null &&
    typeof cache === 'object' &&
    cache.v === CACHE_VERSION &&
    cache.files !== null &&
    typeof cache.files === 'object' &&
    !Array.isArray(cache.files);
  const oldFiles = valid ? cache.files : {};
  // Overlapping folders name a file twice; it is one file all the same.
  const paths = [...new Set(await listFonts(io, dirs, MAX_DEPTH))];
  const total = paths.length;
  const jobs = limited(total, IN_FLIGHT, (i) => scanFile(io, oldFiles, paths[i]));
  const files = {};
  let parsed = 0;
  for (let i = 0; i < total; i++) {
    const { entry, parsed: wasParsed } = await jobs[i];
    if (entry) files[paths[i]] = entry;
    if (!wasParsed) continue;
    parsed++;
    if (parsed % PROGRESS_EVERY === 0 && progress) await progress(i + 1, total);
  }
  const changed = parsed > 0 || Object.keys(files).length !== Object.keys(oldFiles).length;
  return {
    cache: { v: CACHE_VERSION, files },
    scanned: scannedFaces(files),
    changed,
    total,
    parsed,
  };
}

// System font folders of the platform, before the user's own folders.
function fontDirs(platform, home, env) {
  const e = env || {};
  if (platform === 'win') {
    const windir = e.windir || 'C:\\Windows';
    const local = e.LOCALAPPDATA || `${home}\\AppData\\Local`;
    const roaming = e.APPDATA || `${home}\\AppData\\Roaming`;
    return [
      `${windir}\\Fonts`,
      `${local}\\Microsoft\\Windows\\Fonts`,
      `${roaming}\\Adobe\\CoreSync\\plugins\\livetype\\r`,
    ];
  }
  if (platform === 'linux') {
    const local = e.LOCALAPPDATA || `${home}/.local/share`;
    return ['/usr/share/fonts', '/usr/local/share/fonts', `${local}/fonts`, `${home}/.fonts`];
  }
  return [];
}

// Coverage bitmap of one face per family (its first face that the scan knows): Map id → bitmap.
async function loadCoverage(io, fams, scanned) {
  const coverage = new Map();
  const jobs = limited(fams.length, IN_FLIGHT, async (i) => {
    try {
      const face = fams[i].faces.map((f) => scanned.get(f.ps)).find((s) => s);
      if (!face) return null;
      const st = await io.stat(face.file);
      const parsed = await readFaces(io, face.file, st.size);
      const match = parsed.find((p) => p.ps === face.ps) || parsed[0];
      return match ? match.bmp : null;
    } catch {
      return null;
    }
  });
  for (let i = 0; i < fams.length; i++) {
    const bmp = await jobs[i];
    if (bmp) coverage.set(fams[i].id, bmp);
  }
  return coverage;
}

module.exports = {
  CACHE_VERSION,
  MAX_DEPTH,
  FONT_EXT,
  listFonts,
  scan,
  fontDirs,
  loadCoverage,
};
