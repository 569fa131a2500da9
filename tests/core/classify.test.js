'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { autoStyle, OPEN_RE } = require('../../core/classify.js');

const ZH = ['zh'];

test('autoStyle takes the first rule that matches the joined names', () => {
  const cases = [
    // [zh name, en name, langs, style]
    ['方正楷体', 'FZKai Sans', ZH, 'kai'],
    ['圆黑', '', ZH, 'round'],
    ['黑体', 'Noto Serif', ZH, 'song'],
    ['某宋体', 'Some Song', ['en'], null],
    ['', 'Anything', ['tc'], 'other'],
    ['', '', ZH, 'other'],
    ['像素宋体', '', ZH, 'pixel'],
    ['', 'Ark 12px', ZH, 'pixel'],
    ['', 'ZPIX', ZH, 'pixel'],
    ['方正书宋', '', ZH, 'song'],
    ['汉仪正楷', 'Kai Script', ZH, 'kai'],
    ['童趣体', '', ZH, 'hand'],
    ['', 'Ma Shan Zheng Brush', ZH, 'callig'],
    ['行楷', '', ZH, 'callig'],
    ['', 'FangSong', ZH, 'fangsong'],
    ['', 'Fang Song', ZH, 'fangsong'],
    ['仿宋', 'Kai', ZH, 'fangsong'],
    ['', 'AR PL UKai CN', ZH, 'kai'],
    ['', 'Kaigen', ZH, 'kai'],
    ['', 'Makai', ZH, 'other'],
    ['', 'Round Gothic', ZH, 'round'],
    ['', 'Rounded Mplus', ZH, 'round'],
    ['', 'Groundwork', ZH, 'other'],
    ['', 'M PLUS Rounded', ZH, 'round'],
    ['', 'Noto Serif CJK SC', ZH, 'song'],
    ['', 'AR PL Sung', ZH, 'song'],
    ['', 'Sungrove', ZH, 'other'],
    ['', 'Ming_Light', ZH, 'other'],
    ['', 'Ming Light', ZH, 'song'],
    ['', 'Source Han Sans', ZH, 'hei'],
    ['', 'WenQuanYi Zen Hei', ZH, 'hei'],
    ['', 'Heiti', ZH, 'other'],
    ['', 'HarmonyOS', ZH, 'hei'],
    ['站酷快乐体', '', ZH, 'title'],
    ['', 'Display Poster', ZH, 'title'],
  ];
  for (const [zh, en, langs, style] of cases) {
    assert.equal(autoStyle([zh, en], langs), style, `${zh} / ${en}`);
  }
});

test('OPEN_RE recognises the open licences, ignoring case', () => {
  const cases = [
    ['This Font Software is licensed under the SIL Open Font License, Version 1.1.', true],
    ['Licensed under the OFL.', true],
    ['See http://scripts.sil.org/OFL', true],
    ['https://openfontlicense.org', true],
    ['Licensed under the Apache License, Version 2.0', true],
    ['UBUNTU FONT LICENCE Version 1.0', true],
    ['GNU General Public License v2', true],
    ['released under GPL with font exception', true],
    ['Creative Commons Zero', true],
    ['CC0 1.0 Universal', true],
    ['scriptsXsilXorg', false],
    ['OFLX', false],
    ['GPLv3', false],
    ['All rights reserved. Commercial licence required.', false],
    ['', false],
  ];
  for (const [text, open] of cases) assert.equal(OPEN_RE.test(text), open, text);
});
