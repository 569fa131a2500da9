// Library organisation over the model, without the page: tags and their order, aliases and
// hand-picked styles, the backup file, merging or replacing the library, and the batch-tag text
// with its tolerant name matching.

const HEX6 = /^#?([0-9a-f]{6})$/i;

// Two tags made in the same millisecond (batch tagging) must still get different ids: a taken
// random part moves on to the next number.
function newTagId() {
  const base = 't' + Date.now().toString(36);
  let r = Math.floor(Math.random() * 10000);
  while (tagById(base + r.toString(36))) r = (r + 1) % 10000;
  return base + r.toString(36);
}

// The tag of that exact name, else a new one at the end with the next palette colour.
function ensureTag(name) {
  const hit = lib.tags.find((t) => isObj(t) && t.name === name);
  if (hit) return hit;
  const t = { id: newTagId(), name, c: PALETTE[lib.tags.length % PALETTE.length] };
  lib.tags.push(t);
  libChanged();
  return t;
}

const hasTag = (id, tagId) => { const e = entry(id); return !!e && Array.isArray(e.tags) && e.tags.includes(tagId); };

function addTagTo(id, tagId) {
  const m = meta(id);
  if (!Array.isArray(m.tags)) m.tags = [];
  if (!m.tags.includes(tagId)) m.tags.push(tagId);
}

// The key goes with the last tag.
function dropTagFrom(id, tagId) {
  const e = entry(id);
  if (!e || !Array.isArray(e.tags)) return;
  libChanged();
  e.tags = e.tags.filter((x) => x !== tagId);
  if (!e.tags.length) delete e.tags;
}

const tagCount = (tagId) => Object.keys(lib.fonts).filter((id) => hasTag(id, tagId)).length;

function deleteTag(tagId) {
  lib.tags = lib.tags.filter((t) => !(isObj(t) && t.id === tagId));
  for (const id of Object.keys(lib.fonts)) dropTagFrom(id, tagId);
  S.tags.delete(tagId);
}

// Dropping a row on another puts the dragged tag at the target's index: a tag dragged down lands
// after the target, one dragged up before it.
function moveTag(from, to) {
  const n = lib.tags.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return false;
  const [t] = lib.tags.splice(from, 1);
  lib.tags.splice(to, 0, t);
  return true;
}

// A typed name without the blanks around it. One with nothing visible in it (spaces, zero-width
// or direction marks alone) is empty: trim() keeps those marks.
const NOTHING_VISIBLE = /^[\s\p{Default_Ignorable_Code_Point}]*$/u;
function nameText(text) {
  const v = String(text).trim();
  return NOTHING_VISIBLE.test(v) ? '' : v;
}

// An empty name or the family's own name clears the alias.
function setAlias(f, text) {
  const v = nameText(text);
  if (v && v !== f.name) meta(f.id).alias = v;
  else if (entry(f.id)) {
    libChanged();
    delete entry(f.id).alias;
  }
}

// Picking the automatic style again drops the hand-picked one.
function setStyle(f, k) {
  if (k === f.st) {
    if (entry(f.id)) {
      libChanged();
      delete entry(f.id).st;
    }
  } else {
    meta(f.id).st = k;
  }
}

// The backup file: the whole library as it is in memory, indented by one space.
function exportData() {
  return JSON.stringify({ app: '栖墨', type: 'library', exported: new Date().toISOString(), library: lib }, null, 1);
}

// The library of an export file, or null when the text is not one.
function readExport(text) {
  let v;
  try {
    v = JSON.parse(String(text).replace(/^\uFEFF/, ''));
  } catch (e) {
    return null;
  }
  const l = isObj(v) ? v.library : null;
  if (!isObj(l) || !Array.isArray(l.tags) || !isObj(l.fonts)) return null;
  return { tags: cleanTags(l.tags), fonts: cleanFonts(l.fonts) };
}

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// The file's tags and entries in place of ours; first-seen times and settings stay this computer's.
// Answers whether the library changed: a file equal to ours leaves it as it is.
function replaceLib(file) {
  if (sameJson(file.tags, lib.tags) && sameJson(file.fonts, lib.fonts)) return false;
  lib = { v: 1, tags: file.tags, fonts: file.fonts, first: lib.first, settings: lib.settings };
  for (const id of [...S.tags]) if (!tagById(id)) S.tags.delete(id);
  return true;
}

const useCount = (v) => (typeof v === 'number' && isFinite(v) && v > 0 ? v : 0);
const hasText = (v) => typeof v === 'string' && v !== '';

// Adds what the file knows and we do not; never removes a favourite, alias, style or tag, never
// lowers a use count. A file tag named like one of ours stands for ours. Entries are written only
// where a value changes; answers whether anything did.
function mergeLibFile(file) {
  let changed = false;
  const mine = () => lib.tags.filter(isObj);
  for (const t of file.tags) {
    if (mine().some((c) => c.id === t.id || c.name === t.name)) continue;
    lib.tags.push({ id: t.id, name: t.name, c: t.c });
    changed = true;
  }
  const map = new Map();
  for (const t of file.tags) {
    const c = mine().find((x) => x.name === t.name);
    if (c) map.set(t.id, c.id);
  }
  for (const [id, raw] of Object.entries(file.fonts)) {
    const src = isObj(raw) ? raw : {};
    const cur = () => entry(id) || {};
    const set = (k, v) => {
      meta(id)[k] = v;
      changed = true;
    };
    if (!hasText(cur().alias) && hasText(src.alias)) set('alias', src.alias);
    if (src.fav === true && cur().fav !== true) set('fav', true);
    if (!isStyle(cur().st) && isStyle(src.st)) set('st', src.st);
    if (useCount(src.used) > useCount(cur().used)) set('used', src.used);
    const had = Array.isArray(cur().tags) ? cur().tags : [];
    const ids = new Set(had);
    for (const x of Array.isArray(src.tags) ? src.tags : []) ids.add(map.has(x) ? map.get(x) : x);
    const kept = [...ids].filter((x) => tagById(x));
    if (sameJson(kept, had)) continue;
    if (kept.length) set('tags', kept);
    else {
      delete entry(id).tags;
      changed = true;
    }
  }
  if (changed) libChanged();
  return changed;
}

// Batch-tag text. Names are compared by a key that ignores case, spaces, common punctuation and
// the traditional forms that font names use.
const T2S = COM_T2S;
const NORM_DROP = /[\s\-_·•.,()（）【】[\]]/gu;

function norm(text) {
  let out = '';
  for (const ch of String(text === undefined || text === null ? '' : text).toLowerCase().replace(NORM_DROP, '')) {
    out += T2S.get(ch) || ch;
  }
  return out;
}

// Pairs of tag name and font name, in the order written. A line in 【】 or [] with a non-blank
// inside starts a tag; lines before the first tag are ignored.
function parseTxt(text) {
  const pairs = [];
  let tag = null;
  for (const raw of String(text === undefined || text === null ? '' : text).split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const m = /^[【[]([\s\S]+)[】\]]$/u.exec(line);
    const name = m ? nameText(m[1]) : '';
    if (name) tag = name;
    else if (tag !== null) pairs.push({ tag, name: line });
  }
  return pairs;
}

// Each family with its name keys, in list order; built once per check.
function famKeys() {
  return fams.map((f) => {
    const e = entry(f.id);
    const names = [f.name, f.en, f.zh, e && hasText(e.alias) ? e.alias : '', ...(f.faces || []).map((x) => x.ps)];
    return { f, keys: [...new Set(names.map(norm).filter(Boolean))] };
  });
}

// Exact key first; then a key starting with the name, or a name starting with a key of two or more
// characters; then a key containing the name.
function matchFont(name, list) {
  const k = norm(name);
  if (!k) return null;
  list = list || famKeys();
  const find = (test) => list.find((x) => x.keys.some(test));
  let hit = find((x) => x === k);
  if (hit) return { f: hit.f, exact: true };
  hit = find((x) => x.startsWith(k) || (x.length >= 2 && k.startsWith(x))) || find((x) => x.includes(k));
  return hit ? { f: hit.f, exact: false } : null;
}

// Matches every name of the text.
function checkPairs(pairs) {
  const list = famKeys();
  const res = { tags: new Set(pairs.map((p) => p.tag)).size, lines: pairs.length, exact: 0, fuzzy: [], missing: [],
    matched: [] };
  for (const p of pairs) {
    const hit = matchFont(p.name, list);
    if (!hit) {
      res.missing.push(p.name);
      continue;
    }
    res.matched.push({ tag: p.tag, f: hit.f });
    if (hit.exact) res.exact++;
    else res.fuzzy.push({ name: p.name, f: hit.f });
  }
  return res;
}

// The result area's text as HTML.
function checkHtml(res) {
  if (!res.lines) return '<span class="warn">没有读到内容：请用【标签名】开头，下面每行一个字体名。</span>';
  let out = res.tags + ' 个标签、' + res.lines + ' 行：精确匹配 ' + res.exact + ' 个，模糊匹配 ' + res.fuzzy.length + ' 个';
  if (res.fuzzy.length) out += '（请确认）：' + res.fuzzy.map((x) => '<br>' + esc(x.name) + ' → ' + esc(x.f.name)).join('');
  if (res.missing.length) {
    out += '<br><span class="warn">找不到 ' + res.missing.length + ' 个：' + esc(res.missing.join('、')) + '</span>';
  }
  return out;
}

// Tags every matched family; answers the number of distinct families.
function applyPairs(matched) {
  const done = new Set();
  for (const { tag, f } of matched) {
    addTagTo(f.id, ensureTag(tag).id);
    done.add(f.id);
  }
  return done.size;
}
