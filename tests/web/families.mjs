// Generated font families for the page tests and the benchmark: varied names, styles, languages,
// feature flags and face counts, in the host's order (newest files first is not assumed).
const MAKERS = ['方正', '汉仪', '华文', '造字工房', '站酷', '庞门', '阿里', '霞鹜', '思源', '文鼎'];
const KINDS = [['黑体', 'hei'], ['宋体', 'song'], ['楷体', 'kai'], ['仿宋', 'fangsong'], ['圆体', 'round'],
  ['行书', 'callig'], ['手写', 'hand'], ['标题', 'title'], ['像素', 'pixel'], ['趣味', 'other']];
const WEIGHTS = [[400, 'Regular'], [700, 'Bold'], [300, 'Light'], [500, 'Medium'], [900, 'Black'], [200, 'ExtraLight']];
const LANG_SETS = [['zh', 'en'], ['zh', 'tc', 'en', 'ja'], ['en'], ['en', 'ru'], ['zh'], ['ja', 'en'], ['ko', 'en']];

// With `real`, a list of installed family names, each generated family previews in one of them
// (its `en`, the name the engine matches), while its id stays its own.
export function makeFamilies(count, real) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const langs = LANG_SETS[i % LANG_SETS.length];
    const cjk = langs.includes('zh') || langs.includes('tc');
    const [kind, st] = KINDS[(i * 7) % KINDS.length];
    const gen = 'Gen ' + ['Sans', 'Serif', 'Mono', 'Display'][i % 4] + ' ' + String(i).padStart(5, '0');
    const en = real && real.length ? real[i % real.length] : gen;
    const zh = cjk ? MAKERS[i % MAKERS.length] + kind + i : '';
    const n = 1 + (i % 6);
    const faces = WEIGHTS.slice(0, n).map(([weight, style]) => ({
      ps: 'Gen' + i + '-' + style, style, weight, italic: false,
    }));
    out.push({
      id: gen, name: zh || gen, en, zh, css: en, faces, n, langs,
      t: 1700000000 - ((i * 37) % 1000) * 60, st: cjk ? st : null,
      var: i % 7 === 0, mono: i % 4 === 2, open: i % 5 === 0, big: cjk && i % 3 === 0, multi: n >= 3,
      files: ['/usr/share/fonts/gen/' + i + '.otf'],
    });
  }
  return out;
}
