// Panel model: the families, the user's library, the panel state, search, filters and sorts.

let fams = [];
let byId = new Map();
let cur = [];
let hostName = '';
let version = '';
// Style key → sample family (or null); filled by the list, emptied with every new family list.
let samples = new Map();

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const errText = (e) => String(e && e.message !== undefined ? e.message : e);

// Family ids are keys of fonts and first. Those maps have no prototype, so that an id such as
// "__proto__" or "constructor" read from a file is an entry like any other.
const idMap = (obj) => Object.assign(Object.create(null), obj);
const newLib = () => ({ v: 1, tags: [], fonts: idMap(), first: idMap(), settings: {} });

// Library data comes from files that other programs and other computers write: library.json, its
// change events and imported backups. Each known field is taken only with the type it must have,
// anything else is dropped, and records are built anew from their known fields, so that no value
// of a file can make the panel throw, reach the page as markup or style, or nest deeper than the
// panel can write back.
const isText = (v) => typeof v === 'string';
const isNum = (v) => typeof v === 'number' && isFinite(v);
const isFlag = (v) => typeof v === 'boolean';
const texts = (v) => (Array.isArray(v) ? v.filter(isText) : []);
// Text of a plain value (a number is written out); '' for anything else, which could not be
// turned into text without running the value's own code.
const asText = (v) => (isText(v) ? v : isNum(v) || isFlag(v) ? String(v) : '');

// The plain fields of a FontMeta and the type each must have.
const META_FIELDS = { fav: isFlag, alias: isText, st: isText, used: isNum, last: isNum };

// A FontMeta built from the fields it knows, in the entry's own key order; null when the entry
// is not an object. Written field by field: a library holds tens of thousands of entries.
function cleanMeta(e) {
  if (!isObj(e)) return null;
  const out = {};
  for (const k of Object.keys(e)) {
    const v = e[k];
    if (k === 'tags') {
      // An id named twice is one tag: repeats (a file may hold hundreds of thousands) would
      // make every search and filter walk them all.
      const ids = [...new Set(texts(v))];
      if (ids.length) out.tags = ids;
    } else if (Object.hasOwn(META_FIELDS, k) && META_FIELDS[k](v)) out[k] = v;
  }
  return out;
}

function cleanFonts(v) {
  const out = idMap();
  if (!isObj(v)) return out;
  for (const id of Object.keys(v)) {
    const e = cleanMeta(v[id]);
    if (e) out[id] = e;
  }
  return out;
}

function cleanFirst(v) {
  const out = idMap();
  if (!isObj(v)) return out;
  for (const id of Object.keys(v)) if (isNum(v[id])) out[id] = v[id];
  return out;
}

// A tag needs a text id, and the first tag of an id is the one every lookup finds: a later one of
// the same id is dropped. A colour other than "#" and six hex digits would reach style
// attributes, so it becomes the palette colour of the tag's place.
const TAG_COLOR = /^#[0-9a-f]{6}$/i;
function cleanTags(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  const firstOfId = (t) => !seen.has(t.id) && seen.add(t.id);
  return list.filter((t) => isObj(t) && isText(t.id) && t.id && firstOfId(t)).map((t, i) => ({
    id: t.id,
    name: isText(t.name) ? t.name : '',
    c: isText(t.c) && TAG_COLOR.test(t.c) ? t.c : PALETTE[i % PALETTE.length],
  }));
}

function cleanSettings(v) {
  const out = {};
  if (!isObj(v)) return out;
  if (isNum(v.fs)) out.fs = v.fs;
  if (isText(v.sort)) out.sort = v.sort;
  if (isFlag(v.fold)) out.fold = v.fold;
  if (isText(v.pt)) out.pt = v.pt;
  if (isObj(v.open)) {
    out.open = {};
    for (const k of ['st', 'ft']) if (isFlag(v.open[k])) out.open[k] = v.open[k];
  }
  if (isNum(v.comAck)) out.comAck = v.comAck;
  return out;
}

// Entries of the commercial-use list: arrays whose first element is a text, cut to three
// elements, each as text (null, false, 0 and the empty text as '').
const comFonts = (list) => (Array.isArray(list) ? list : [])
  .filter((e) => Array.isArray(e) && isText(e[0]))
  .map((e) => e.slice(0, 3).map((x) => (x ? asText(x) : '')));

// A list kept by an early build (a "source" key, or entries of more than three elements) is
// marked stale, so that this start fetches it again.
function cleanCom(v) {
  if (!isObj(v)) return undefined;
  const early = Object.hasOwn(v, 'source') ||
    (Array.isArray(v.fonts) && Array.isArray(v.fonts[0]) && v.fonts[0].length > 3);
  return { updated: asText(v.updated), at: !early && isNum(v.at) ? v.at : 0, fonts: comFonts(v.fonts) };
}

// Keys that this panel does not know go back to the file as they came, down to a depth that
// every engine can copy and write; a key holding anything deeper is dropped.
const FOREIGN_DEPTH = 64;
function plainCopy(v, depth) {
  if (v === null || isText(v) || isFlag(v)) return v;
  // A number too large for a double reads as Infinity, which JSON writes as null.
  if (typeof v === 'number') return isFinite(v) ? v : null;
  if (depth > FOREIGN_DEPTH || typeof v !== 'object') return undefined;
  const list = Array.isArray(v);
  const out = list ? [] : Object.create(null);
  for (const k of Object.keys(v)) {
    const c = plainCopy(v[k], depth + 1);
    if (c === undefined) return undefined;
    if (list) out.push(c);
    else out[k] = c;
  }
  return out;
}

const LIB_FIELDS = { v: (x) => (isNum(x) ? x : 1), tags: cleanTags, fonts: cleanFonts, first: cleanFirst,
  settings: cleanSettings, com: cleanCom };

// The library of a file over the defaults. A "__proto__" key, set on the library, would become
// its prototype.
function mergeLib(data) {
  const out = newLib();
  if (!isObj(data)) return out;
  for (const k of Object.keys(data)) {
    if (k === '__proto__') continue;
    const v = Object.hasOwn(LIB_FIELDS, k) ? LIB_FIELDS[k](data[k]) : plainCopy(data[k], 1);
    if (v !== undefined) out[k] = v;
  }
  return out;
}

let lib = newLib();

const S = {
  view: 'all',
  langs: new Set(),
  tags: new Set(),
  styles: new Set(),
  feats: new Set(),
  logic: 'and',
  q: '',
  pt: '',
  fs: 22,
  sort: 't',
  cover: false,
  coverSet: null,
  coverText: '',
  fold: false,
  sel: null,
  selFace: null,
  open: new Set(),
  trial: false,
  docFonts: null,
};

// Library accessors. Only meta() creates an entry; everything else reads.
const entry = (id) => (isObj(lib.fonts[id]) ? lib.fonts[id] : null);

// Bumped by every change to the library; what is derived from the library (search texts, sorted
// orders, counts) is made again when it no longer matches. meta() is only called to write, and
// a library, entry map or tag list put in place of another counts as a change too.
let libGen = 0;
let seenLib = null;
let seenFonts = null;
let seenTags = null;
const libChanged = () => void libGen++;
function libStamp() {
  if (lib !== seenLib || lib.fonts !== seenFonts || lib.tags !== seenTags) {
    seenLib = lib;
    seenFonts = lib.fonts;
    seenTags = lib.tags;
    libGen++;
  }
  return libGen;
}

function meta(id) {
  libChanged();
  if (!isObj(lib.fonts[id])) lib.fonts[id] = {};
  return lib.fonts[id];
}

function disp(f) {
  const e = entry(f.id);
  return e && typeof e.alias === 'string' && e.alias ? e.alias : f.name;
}
const isFav = (f) => { const e = entry(f.id); return !!(e && e.fav === true); };
const tagsOf = (f) => { const e = entry(f.id); return e && Array.isArray(e.tags) ? e.tags : []; };
// A style that is not one of the vocabulary's keys counts as no choice.
const styleOf = (f) => {
  const e = entry(f.id);
  if (e && isStyle(e.st)) return e.st;
  return isStyle(f.st) ? f.st : null;
};
const usedOf = (f) => { const e = entry(f.id); return e && typeof e.used === 'number' ? e.used : 0; };
const lastOf = (f) => { const e = entry(f.id); return e && typeof e.last === 'number' ? e.last : 0; };
// Tags by id, looked up in a map made again when the tag list is replaced or changes its
// length (tags are added by push and removed by a new list); an entry may name thousands.
let tagIndex = null;
function tagById(id) {
  if (!tagIndex || tagIndex.tags !== lib.tags || tagIndex.length !== lib.tags.length) {
    const map = new Map();
    for (const t of lib.tags) {
      const id = t ? t.id : undefined;
      if (t && !map.has(id)) map.set(id, t);
    }
    tagIndex = { tags: lib.tags, length: lib.tags.length, map };
  }
  return tagIndex.map.get(id) || null;
}

function isNew(f) {
  const t = lib.first[f.id];
  return typeof t === 'number' && t !== 0 && Date.now() - t < NEW_DAYS * DAY;
}

// The face that stands for the family: upright regular, else upright, else the first.
function repFace(f) {
  const faces = f.faces || [];
  return faces.find((x) => !x.italic && x.weight === 400) || faces.find((x) => !x.italic) || faces[0] || null;
}
const repPs = (f) => { const x = repFace(f); return x ? x.ps : ''; };

// Saving: the whole library goes to the host 400 ms after the last change.
let saveTimer = 0;
function save() {
  libChanged();
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = 0;
    const failed = (e) => toast('资料库保存失败：' + errText(e));
    let copy;
    try {
      copy = JSON.parse(JSON.stringify(lib));
    } catch (e) {
      return failed(e);
    }
    Host.call('saveLibrary', copy).catch(failed);
  }, 400);
}

// An early build wrote the tag ids 1 to 4, which name no tag; drop them. Written as numbers they
// are gone already: a tag id is a text.
function dropJunkTags() {
  let changed = false;
  for (const [id, e] of Object.entries(lib.fonts)) {
    if (!isObj(e) || !Array.isArray(e.tags)) continue;
    const keep = e.tags.filter((t) => !(isText(t) && /^[1-4]$/.test(t) && !tagById(t)));
    if (keep.length === e.tags.length) continue;
    changed = true;
    if (keep.length) e.tags = keep;
    else delete lib.fonts[id].tags;
  }
  return changed;
}

// Pinyin initials from the generated table: the letters of a character's readings, the most common
// reading's first; '' for a character without a reading.
function initialsOf(cp) {
  if (cp < PY_FIRST || cp > PY_LAST) return '';
  const c = PY_CODE.charCodeAt(cp - PY_FIRST);
  if (c >= PY_MULTI_BASE) return PY_MULTI[c - PY_MULTI_BASE];
  return c === 45 ? '' : String.fromCharCode(c);
}

// Per text: `s` the initials of the most common readings, and `sets` the letters of every reading
// per place when some character has more than one, else null. Cached for the life of the page.
const pyCache = new Map();
function pyOf(text) {
  text = String(text || '');
  let hit = pyCache.get(text);
  if (hit) return hit;
  let s = '';
  const sets = [];
  let several = false;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    const set = (cp >= 48 && cp <= 57) || (cp >= 97 && cp <= 122) ? ch
      : cp >= 65 && cp <= 90 ? String.fromCharCode(cp + 32) : initialsOf(cp);
    if (!set) continue;
    s += set[0];
    sets.push(set);
    if (set.length > 1) several = true;
  }
  hit = { s, sets: several ? sets : null };
  pyCache.set(text, hit);
  return hit;
}

const initials = (text) => pyOf(text).s;

// Whether q is in the initials for some choice of reading of each character (sets: the letters
// of every reading per place).
function setsHave(sets, q) {
  for (let i = 0; i + q.length <= sets.length; i++) {
    let j = 0;
    while (j < q.length && sets[i + j].includes(q[j])) j++;
    if (j === q.length) return true;
  }
  return false;
}

// Per family object: the known Chinese name and the lower-cased fixed names as one text; and,
// made again whenever the library has changed, the search text (those names, the alias, the tag
// names and the style name, one per line) and the initials of the Chinese name, the known name
// and the alias (filled in the background after a new family list, or by an initials search).
const famCache = new WeakMap();
function famInfo(f) {
  let c = famCache.get(f);
  if (!c) {
    const en = String(f.en || '');
    const hit = KNOWN_ZH.find(([re]) => re.test(en));
    const known = hit ? hit[1] : '';
    c = { known, fixed: [f.name, f.en, f.zh, known].filter(Boolean).join('\n').toLowerCase(), gen: -1, hay: '',
      alias: '', py: null, pySets: null };
    famCache.set(f, c);
  }
  return c;
}
const knownZh = (f) => famInfo(f).known;

function searchInfo(f, gen) {
  const c = famInfo(f);
  if (c.gen === gen) return c;
  const e = entry(f.id);
  const alias = e && typeof e.alias === 'string' ? e.alias : '';
  const parts = [c.fixed];
  if (alias) parts.push(alias.toLowerCase());
  if (e && Array.isArray(e.tags)) {
    for (const id of e.tags) {
      const t = tagById(id);
      if (t) parts.push(String(t.name).toLowerCase());
    }
  }
  const st = styleOf(f);
  if (st) parts.push(STYLE_NAME[st]);
  c.hay = parts.join('\n');
  c.alias = alias;
  c.py = null;
  c.gen = gen;
  return c;
}

function fillInitials(c, f) {
  if (c.py !== null) return;
  const pys = [pyOf(f.zh), pyOf(c.known)];
  if (c.alias) pys.push(pyOf(c.alias));
  c.py = pys.map((p) => p.s).join(' ');
  c.pySets = pys.filter((p) => p.sets).map((p) => p.sets);
}

// q is the search text in lower case; initials whether it may be initials (letters and digits). A
// filter over many families works both out once.
function matchQ(f, q, initials = /^[a-z0-9]+$/.test(q), gen = libStamp()) {
  const c = searchInfo(f, gen);
  if (c.hay.includes(q)) return true;
  if (!initials) return false;
  fillInitials(c, f);
  return c.py.includes(q) || c.pySets.some((sets) => setsHave(sets, q));
}

// After a new family list, the search texts and initials of all families are made a few hundred
// at a time once the list is shown, so that the first searches find them ready.
const PREP_STEP = 500;
const PREP_WAIT = 300;
let prepRun = 0;
function prepareSearch() {
  const run = ++prepRun;
  let i = 0;
  const step = () => {
    if (run !== prepRun) return;
    const gen = libStamp();
    for (const end = Math.min(fams.length, i + PREP_STEP); i < end; i++) fillInitials(searchInfo(fams[i], gen), fams[i]);
    if (i < fams.length) setTimeout(step, 0);
  };
  setTimeout(step, PREP_WAIT);
}

// One render filters three times (the list and the two group counts). The steps other than style
// and features are the same for all three, so within fn they run once over the families; the
// answer is kept for that render only, since the library and the selections change between renders.
let baseMemo = null;
function withFilterMemo(fn) {
  baseMemo = { list: null };
  try {
    return fn();
  } finally {
    baseMemo = null;
  }
}

// View, language, tag and coverage steps.
function preFilter(list) {
  const v = S.view;
  if (v === 'fav') list = list.filter(isFav);
  else if (v === 'recent') list = list.filter((f) => usedOf(f) > 0);
  else if (v === 'untag') list = list.filter((f) => tagsOf(f).length === 0);
  else if (v === 'doc') {
    const doc = S.docFonts;
    list = doc ? list.filter((f) => (f.faces || []).some((x) => doc.has(x.ps))) : [];
  }
  if (S.langs.size) {
    const want = [...S.langs];
    list = list.filter((f) => want.every((l) => (f.langs || []).includes(l)));
  }
  if (S.tags.size) {
    const want = [...S.tags];
    list = list.filter((f) => {
      const has = tagsOf(f);
      return S.logic === 'or' ? want.some((t) => has.includes(t)) : want.every((t) => has.includes(t));
    });
  }
  if (S.cover && S.coverSet) list = list.filter((f) => S.coverSet.has(f.id));
  return list;
}

// The results of the last searches under the same families, library, view and filters, by search
// text. Every family that matches a text also matches each part of it, so a search that extends
// an earlier one filters that one's result only, and going back to an earlier text costs nothing.
const SEARCHES_KEPT = 32;
let searchMemo = null;

function searchKey(list) {
  return [list, libStamp(), S.view, S.view === 'doc' ? S.docFonts : null, [...S.langs].join('\n'),
    [...S.tags].join('\n'), S.logic, S.cover ? S.coverSet : null];
}

function baseFilter(list) {
  const key = searchKey(list);
  if (!searchMemo || searchMemo.key.some((k, i) => k !== key[i])) {
    searchMemo = { key, found: new Map([['', preFilter(list)]]) };
  }
  const q = S.q.toLowerCase();
  const found = searchMemo.found;
  let hit = found.get(q);
  if (hit) return hit;
  let from = found.get('');
  let fromQ = '';
  for (const [k, v] of found) {
    if (k.length > fromQ.length && q.includes(k)) {
      from = v;
      fromQ = k;
    }
  }
  const initials = /^[a-z0-9]+$/.test(q);
  const gen = key[1];
  hit = from.filter((f) => matchQ(f, q, initials, gen));
  if (found.size > SEARCHES_KEPT) {
    const [, oldest] = found.keys();
    found.delete(oldest);
  }
  found.set(q, hit);
  return hit;
}

let nameColl;
const SORTS = {
  t: (a, b) => (b.t || 0) - (a.t || 0),
  n: (a, b) => {
    nameColl = nameColl || new Intl.Collator('zh-CN');
    return nameColl.compare(disp(a), disp(b));
  },
  u: (a, b) => usedOf(b) - usedOf(a) || lastOf(b) - lastOf(a),
  s: (a, b) => (b.n || 0) - (a.n || 0),
};

// The families in the order of a sort, made again when the families change, or the library
// does for the sorts that read it. Array sort is stable, so ties keep the host's order.
let sortMemo = null;
function sortedFams(key) {
  if (!Object.hasOwn(SORTS, key)) key = 't';
  const gen = key === 'n' || key === 'u' ? libStamp() : -1;
  if (!sortMemo || sortMemo.fams !== fams || sortMemo.key !== key || sortMemo.gen !== gen) {
    sortMemo = { fams, key, gen, list: fams.slice().sort(SORTS[key]) };
  }
  return sortMemo.list;
}

// skip "st" or "ft" leaves that filter out (for the group counts). Every step keeps or drops a
// family on its own, so filtering the sorted families gives the sorted result, and running the
// shared steps first gives the same families in the same order. The lists returned are shared:
// callers never change them.
function filtered(skip) {
  const sorted = sortedFams(S.view === 'recent' ? 'u' : S.sort);
  let base;
  if (!baseMemo) base = baseFilter(sorted);
  else base = baseMemo.list || (baseMemo.list = baseFilter(sorted));
  let list = base;
  if (skip !== 'st' && S.styles.size) list = list.filter((f) => S.styles.has(styleOf(f)));
  if (skip !== 'ft' && S.feats.size) {
    const want = [...S.feats];
    list = list.filter((f) => want.every((k) => !!f[k]));
  }
  return list;
}

const actCount = () => S.langs.size + S.tags.size + S.styles.size + S.feats.size;

// A new family list: "new" marks, caches that depend on the list, commercial-use marks.
function setFams(list) {
  fams = Array.isArray(list) ? list : [];
  byId = new Map(fams.map((f) => [f.id, f]));
  const firstRun = Object.keys(lib.first).length === 0;
  const now = Date.now();
  for (const f of fams) {
    if (!lib.first[f.id]) lib.first[f.id] = firstRun ? 1 : now;
  }
  samples = new Map();
  prepareSearch();
  S.coverSet = null;
  S.coverText = '';
  if (typeof markCom === 'function') markCom();
  save();
}

// Another writer changed library.json. Our own pending change wins; the settings stay ours.
function onLibrary(data) {
  if (saveTimer || !isObj(data)) return;
  const settings = lib.settings;
  lib = mergeLib(data);
  lib.settings = settings;
  if (typeof markCom === 'function') markCom();
  for (const id of [...S.tags]) if (!tagById(id)) S.tags.delete(id);
  render();
}

function setTheme(t) {
  document.documentElement.setAttribute('data-t', t || 1);
}
