// Pinyin initials in the program's own web view: every character of GB 2312 level 1 against the
// readings that the pinyin-pro package gives, and searching by initials on the page's model.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { withProgram } from '../support/harness.mjs';

const { pinyin } = createRequire(import.meta.url)('pinyin-pro');

// Rows 16 to 55 of GB 2312, 94 characters each except the last, which ends at its 89th.
function gb2312Level1() {
  const gbk = new TextDecoder('gbk');
  const chars = [];
  for (let row = 0xb0; row <= 0xd7; row++) {
    for (let cell = 0xa1; cell <= (row === 0xd7 ? 0xf9 : 0xfe); cell++) chars.push(gbk.decode(Uint8Array.of(row, cell)));
  }
  return chars;
}

// The initials of all of a character's readings; pinyin-pro writes the reading ê with its own letter.
function expected(ch) {
  const all = pinyin(ch, { pattern: 'first', toneType: 'none', type: 'array', multiple: true });
  return [...new Set(all.map((s) => (s === 'ê' ? 'e' : s)))].sort().join('');
}

test('initials of the 3,755 characters of GB 2312 level 1 and searches by them, in the web view', { timeout: 240000 },
  async () => {
    const chars = gb2312Level1();
    assert.equal(chars.length, 3755);
    assert.equal(new Set(chars).size, 3755);
    await withProgram({}, async (x, app) => {
      const page = await app.js(`const chars = ${JSON.stringify(chars.join(''))};
        return { engine: navigator.userAgent, got: Array.from(chars, (ch) => {
          const py = pyOf(ch);
          return [py.s, py.sets ? py.sets[0] : py.s];
        }) };`);
      assert.match(page.engine, /AppleWebKit/);
      assert.doesNotMatch(page.engine, /Chrome/);
      const wrong = [];
      chars.forEach((ch, i) => {
        const [first, all] = page.got[i];
        const want = expected(ch);
        // The search uses every reading; the plain initials take one of them.
        if ([...all].sort().join('') !== want || first.length !== 1 || !want.includes(first)) {
          wrong.push(`${ch} ${first}/${all} want ${want}`);
        }
      });
      assert.deepEqual(wrong, [], `${wrong.length} of ${chars.length} wrong`);

      const search = await app.js(`const fam = (zh) => ({ id: zh, name: zh, zh, en: '' });
        const cases = [['汉仪凌波体', 'hylbt'], ['汉仪凌波体', 'hymbt'], ['龙刘罗路灵凌隆领楼六律论旅陆鲁', 'lllllllllllllll'],
          ['搭达', 'dd'], ['搭达', 'cc'], ['长城', 'cc'], ['长城', 'zc'], ['长城', 'zz'], ['华文楷体', 'hwkt']];
        return cases.map(([zh, q]) => zh + ' ' + q + ' ' + matchQ(fam(zh), q));`);
      assert.deepEqual(search, ['汉仪凌波体 hylbt true', '汉仪凌波体 hymbt false',
        '龙刘罗路灵凌隆领楼六律论旅陆鲁 lllllllllllllll true', '搭达 dd true', '搭达 cc false', '长城 cc true',
        '长城 zc true', '长城 zz false', '华文楷体 hwkt true']);
    });
  });
