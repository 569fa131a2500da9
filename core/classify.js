'use strict';
// Classifier: the Chinese style of a family from its names, and whether a licence text is open.

// First match wins, so the order matters: specific words before the broad ones they contain
// (楷体 before 黑 in "… Sans", 圆 before 黑, Serif before 黑).
const STYLE_RULES = [
  ['pixel', /像素|点阵|點陣|pixel|bitmap|\d+px|zpix|dotgothic/i],
  ['song', /书宋|書宋|报宋|報宋/],
  ['kai', /標準楷|标准楷|正楷|楷体|楷體/],
  ['hand', /手写|手寫|手书|手書|硬笔|硬筆|钢笔|鋼筆|麦克笔|麥克筆|涂鸦|塗鴉|童|手绘|手繪|handwrit|script/i],
  [
    'callig',
    /书法|書法|行书|行書|草书|草書|隶|隸|魏碑|篆|行楷|毛笔|毛筆|榜书|榜書|brush|calligraph|泼墨|潑墨|墨|禅|禪|碑|帖|瘦金/i,
  ],
  ['fangsong', /仿宋|fangsong|fang ?song/i],
  ['kai', /楷|\bkai|ukai|kaiti/i],
  ['round', /圆|圓|rounded|\bround\b|goround|maru|丸/i],
  ['song', /宋|明朝|明體|明体|mincho|\bming\b|song|serif|\bsung\b/i],
  [
    'hei',
    /黑|\bhei\b|gothic|sans|ゴシック|grotesk|普惠|朗正|harmonyos|misans|vivo|opposans|pingfang|苹方|雅黑|yahei|dengxian|等线|等線|源柔|思源黑|noto ?sans|source ?han ?sans/i,
  ],
  [
    'title',
    /标题|標題|综艺|綜藝|特粗|超粗|潮|酷|display|poster|海报|海報|招牌|霸|劲|勁|锐|銳|力量|黄油|快乐|快樂/i,
  ],
];

// Licences that allow commercial use; scripts.sil.org is where the OFL was first published.
const OPEN_RE =
  /open font license|\bofl\b|apache licen|scripts\.sil\.org|openfontlicense|ubuntu font licen|gnu general public|\bgpl\b|creative commons zero|\bcc0\b/i;

// Style key of a family from its names ([zh, en]); null unless it covers zh or tc.
function autoStyle(names, langs) {
  if (!langs.includes('zh') && !langs.includes('tc')) return null;
  const text = names.filter((n) => n).join(' ');
  const rule = STYLE_RULES.find(([, re]) => re.test(text));
  return rule ? rule[0] : 'other';
}

module.exports = { autoStyle, OPEN_RE };
