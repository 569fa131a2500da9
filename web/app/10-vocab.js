// Fixed vocabulary of the panel: languages, Chinese styles, features, tag colours and search names.

const LANGS = [['zh', '中'], ['tc', '繁'], ['en', '英'], ['ja', '日'], ['ko', '韩'], ['ru', '俄']];

const STYLES = [
  ['hei', '黑体', '黑'], ['song', '宋体', '宋'], ['kai', '楷体', '楷'], ['fangsong', '仿宋', '仿'],
  ['round', '圆体', '圆'], ['callig', '书法体', '书'], ['hand', '手写体', '手'], ['title', '标题体', '标'],
  ['pixel', '像素体', '点'], ['other', '其他', '字'],
];
// Without a prototype, so that a key read from a file names a style only when it is one of these.
const STYLE_NAME = Object.assign(Object.create(null), Object.fromEntries(STYLES.map(([k, name]) => [k, name])));
const isStyle = (k) => typeof k === 'string' && k in STYLE_NAME;

const FEATS = [
  ['com', '可商用', '根据互联网材料整理，仅供参考；商用前请自行向字体厂商核实授权'],
  ['var', '可变', '字重等可以连续调节（可变字体）'],
  ['multi', '多样式', '一个家族有 3 种以上样式'],
  ['mono', '等宽', '每个字符宽度相同'],
  ['open', '开源', '字体自带开源授权声明（OFL / Apache 等）。仅供参考，商用前请核实授权'],
  ['big', '大字符集', '收字 2 万以上，生僻字较全'],
  ['on', '已启用', '字体文件夹里已经临时启用、设计软件能用的字体'],
  ['off', '未启用', '字体文件夹里还没启用的字体，点一下就启用'],
];

// Feature icons: 16 × 16 line drawings; the knobs of "var" are filled with the background.
const FI = {
  var: '<path d="M2.5 4.5h11M2.5 8h11M2.5 11.5h11"/><circle class="knob" cx="5.5" cy="4.5" r="1.3"/>' +
    '<circle class="knob" cx="10.5" cy="8" r="1.3"/><circle class="knob" cx="7" cy="11.5" r="1.3"/>',
  multi: '<rect x="5" y="5" width="8.5" height="8.5" rx="1.5"/><path d="M3 10.5V4a1.5 1.5 0 0 1 1.5-1.5H11"/>' +
    '<path d="M7.5 8.5h4M7.5 11h4"/>',
  mono: '<path d="M2.5 4v8M13.5 4v8M6 5h4M8 5v6M6 11h4"/>',
  open: '<path d="M5.6 12.6A5 5 0 1 1 10.4 12.6L9 9.6a1.8 1.8 0 1 0-2 0z"/>',
  big: '<path d="M6 2.5h4v3.5h3.5v4H10v3.5H6V10H2.5V6H6z"/>',
  com: '<rect x="2.5" y="2.5" width="11" height="11" rx="2"/><path d="M5.5 8.2l1.8 1.8 3.4-3.6"/>',
  on: '<circle cx="8" cy="8" r="5.5"/><path d="M5.6 8.2l1.7 1.7 3.2-3.4"/>',
  off: '<circle cx="8" cy="8" r="5.5" stroke-dasharray="2 1.6"/>',
};

const PALETTE = ['#e5484d', '#f76b15', '#f2b84b', '#4fbf7a', '#12a594', '#3e8ed0', '#5b8cff', '#8e4ec6', '#d6409f',
  '#8d8d8d'];

// Extra Chinese search names, tried in order on the start of the English name.
const KNOWN_ZH = [
  [/^harmonyos/i, '鸿蒙 华为'],
  [/^misans/i, '小米'],
  [/^pingfang/i, '苹方'],
  [/^(source han sans|noto sans (sc|tc|cjk))/i, '思源黑体'],
  [/^(source han serif|noto serif (sc|tc|cjk))/i, '思源宋体'],
  [/^microsoft yahei/i, '微软雅黑'],
  [/^opposans/i, 'oppo'],
  [/^vivo/i, 'vivo'],
  [/^lxgw/i, '霞鹜'],
];

const NEW_DAYS = 7;
const DAY = 86400000;
