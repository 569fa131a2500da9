// Commercial-use marks: the maker's list of fonts free for commercial use, matched to the families
// by tolerant name keys. A missed mark is better than a wrong one, so matching is exact after
// normalisation and never partial.

const COM_NOTE = '可商用标记根据互联网材料整理，仅供参考，字体授权可能变更，商用前请自行向字体厂商核实。';
const COM_FRESH = DAY;
const COM_RETRY = 3600000;
const COM_MIN = 50;

// Traditional to simplified for the characters that occur in font names.
const COM_T2S = new Map(Array.from('體寫書圓綜藝標題隸筆漢儀華細風龍鋼麥黃點陣雲飛長門開經樂線簡庫學東韓號',
  (ch, i) => [ch, '体写书圆综艺标题隶笔汉仪华细风龙钢麦黄点阵云飞长门开经乐线简库学东韩号'[i]]));

const COM_PUNCT = /[\s\-_·•.,()（）【】[\]'’]/gu;
// Trailing weight and edition words; with $ the leftmost match is the longest one.
const COM_WEIGHT = new RegExp('(?:' + ['regular', 'bold', 'heavy', 'light', 'medium', 'thin', 'black', 'semibold',
  'extrabold', 'extralight', 'ultralight', 'book', 'normal', 'std', 'pro', 'w\\d', '\\d00', '常规', '粗体', '细体', '中等']
  .join('|') + ')$', 'u');

function comNorm(text) {
  let s = asText(text);
  try {
    s = s.normalize('NFKC');
  } catch (e) {
    // A runtime without normalisation tables still matches plain names.
  }
  let out = '';
  for (const ch of s.toLowerCase().replace(COM_PUNCT, '')) out += COM_T2S.get(ch) || ch;
  return out;
}

function comStrip(key) {
  let k = key;
  for (let m = COM_WEIGHT.exec(k); m; m = COM_WEIGHT.exec(k)) k = k.slice(0, m.index);
  return k;
}

// The index belongs to the com object it was built from; a new object (fetch, library event)
// means a new index.
let comIdx = null;
let comSrc;

function comIndex() {
  if (comIdx && comSrc === lib.com) return comIdx;
  comSrc = lib.com;
  comIdx = new Map();
  const fonts = isObj(comSrc) && Array.isArray(comSrc.fonts) ? comSrc.fonts : [];
  for (const e of fonts) {
    if (!Array.isArray(e)) continue;
    const hit = { name: asText(e[0]), lic: asText(e[2]) };
    for (const n of [e[0], e[1]]) {
      const k = comNorm(n);
      for (const key of [k, comStrip(k)]) {
        if (key.length >= 2 && !comIdx.has(key)) comIdx.set(key, hit);
      }
    }
  }
  return comIdx;
}

function markCom() {
  for (const f of fams) f.com = null;
  const idx = comIndex();
  if (!idx.size) return;
  for (const f of fams) {
    for (const n of [f.name, f.en, f.zh]) {
      const k = comNorm(n);
      const hit = idx.get(k) || idx.get(comStrip(k));
      if (hit) {
        f.com = hit;
        break;
      }
    }
  }
}

// A time that lies in the future (the clock was set back) counts as long ago.
const ageOf = (t) => {
  const age = Date.now() - (typeof t === 'number' ? t : 0);
  return age < 0 ? Infinity : age;
};

let comTried = 0;

// Fetches the list when the kept copy is a day old; every failure keeps the copy and stays quiet.
async function loadCom() {
  const c = isObj(lib.com) ? lib.com : {};
  if (ageOf(c.at) < COM_FRESH || ageOf(comTried) < COM_RETRY) return;
  comTried = Date.now();
  let list;
  try {
    const r = await Host.call('online', { action: 'comlist' });
    list = isObj(r) && typeof r.text === 'string' ? JSON.parse(r.text) : null;
  } catch (e) {
    return;
  }
  if (!isObj(list) || list.v !== 1 || !Array.isArray(list.fonts) || list.fonts.length < COM_MIN) return;
  lib.com = { updated: asText(list.updated), at: Date.now(), fonts: comFonts(list.fonts) };
  markCom();
  save();
  render();
}

// The notice shown before the filter 可商用 is first switched on; true once acknowledged.
async function comAck() {
  if (lib.settings.comAck) return true;
  const updated = isObj(lib.com) ? asText(lib.com.updated) : '';
  const ok = await dialog({
    title: '关于「可商用」标记',
    msg: COM_NOTE + (updated ? '<br><small>列表更新于 ' + esc(updated) + '</small>' : ''),
    ok: '知道了',
    alone: true,
  });
  if (ok !== true) return false;
  lib.settings.comAck = 1;
  save();
  return true;
}
