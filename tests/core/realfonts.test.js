'use strict';
// Real fonts from Debian's font packages (tools/install-deps.sh). The expected values were read
// with fc-query (family, style, PostScript name, weight class, slant, spacing, charset size) and
// with a separate reading of the name, OS/2 and post tables.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { scan } = require('../../core/scanner.js');
const { buildFamilies } = require('../../core/families.js');
const { fileIo } = require('../fonts/io.js');

const FILES = [
  '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf',
  '/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf',
  '/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf',
  '/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc',
  '/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc',
  '/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf',
];

const ALL = ['zh', 'tc', 'en', 'ja', 'ko', 'ru'];
const face = (family, style, weight, chars, langs, o = {}) => ({
  family,
  familyZh: o.familyZh || '',
  style,
  styleZh: o.styleZh || '',
  weight,
  italic: Boolean(o.italic),
  mono: Boolean(o.mono),
  variable: Boolean(o.variable),
  chars,
  langs,
  open: Boolean(o.open),
});

const EXPECTED = {
  DejaVuSans: face('DejaVu Sans', 'Book', 400, 5918, ['en', 'ru']),
  'DejaVuSansMono-Bold': face('DejaVu Sans Mono', 'Bold', 700, 3261, ['en', 'ru'], { mono: true }),
  'DejaVuSerif-Italic': face('DejaVu Serif', 'Italic', 400, 3436, ['en', 'ru'], { italic: true }),
  // The Japanese member's only local name is Japanese: it fills familyZh, never styleZh.
  'NotoSansCJKjp-Regular': face('Noto Sans CJK JP', 'Regular', 400, 44810, ALL, {
    familyZh: 'Noto Sans CJK JP',
    open: true,
  }),
  'NotoSansCJKsc-Regular': face('Noto Sans CJK SC', 'Regular', 400, 44810, ALL, {
    familyZh: 'Noto Sans CJK SC',
    styleZh: 'Regular',
    open: true,
  }),
  'NotoSansMonoCJKkr-Regular': face('Noto Sans Mono CJK KR', 'Regular', 400, 44810, ALL, {
    familyZh: 'Noto Sans Mono CJK KR',
    open: true,
  }),
  'NotoSerifCJKtc-Bold': face('Noto Serif CJK TC', 'Bold', 700, 44746, ALL, {
    familyZh: 'Noto Serif CJK TC',
    styleZh: 'Bold',
    open: true,
  }),
  'Inter-ExtraLight': face('Inter', 'Extra Light', 200, 2505, ['en', 'ru'], { variable: true, open: true }),
  'Inter-SemiBold': face('Inter', 'Semi Bold', 600, 2505, ['en', 'ru'], { variable: true, open: true }),
};

test('real fonts read as fontconfig reads them', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'core-real-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const file of FILES) fs.symlinkSync(file, path.join(dir, path.basename(file)));

  const r = await scan(fileIo, [dir], null);
  assert.equal(r.total, FILES.length);
  for (const [ps, expected] of Object.entries(EXPECTED)) {
    const s = r.scanned.get(ps);
    assert.ok(s, ps);
    const { file, mtime, ps: psOf, ...fields } = s;
    assert.equal(psOf, ps);
    assert.deepEqual(fields, expected, ps);
  }
  const byFile = (name) => [...r.scanned.values()].filter((s) => path.basename(s.file) === name).map((s) => s.ps);
  // fc-query lists the collection members in this order.
  assert.deepEqual(byFile('NotoSerifCJK-Bold.ttc'), [
    'NotoSerifCJKjp-Bold',
    'NotoSerifCJKkr-Bold',
    'NotoSerifCJKsc-Bold',
    'NotoSerifCJKtc-Bold',
    'NotoSerifCJKhk-Bold',
  ]);
  // fc-query's named instances, with their weights 100 … 900.
  assert.deepEqual(byFile('Inter-roman.var.ttf'), [
    'Inter-Thin',
    'Inter-ExtraLight',
    'Inter-Light',
    'Inter-Regular',
    'Inter-Medium',
    'Inter-SemiBold',
    'Inter-Bold',
    'Inter-ExtraBold',
    'Inter-Black',
  ]);

  const hostFonts = [...r.scanned.values()].map((s) => ({ ps: s.ps, family: s.family, style: s.style }));
  const fams = new Map(buildFamilies(hostFonts, r.scanned).map((f) => [f.id, f]));
  assert.deepEqual(
    [...fams.keys()].sort(),
    [
      'DejaVu Sans',
      'DejaVu Sans Mono',
      'DejaVu Serif',
      'Inter',
      'Noto Sans CJK HK',
      'Noto Sans CJK JP',
      'Noto Sans CJK KR',
      'Noto Sans CJK SC',
      'Noto Sans CJK TC',
      'Noto Sans Mono CJK HK',
      'Noto Sans Mono CJK JP',
      'Noto Sans Mono CJK KR',
      'Noto Sans Mono CJK SC',
      'Noto Sans Mono CJK TC',
      'Noto Serif CJK HK',
      'Noto Serif CJK JP',
      'Noto Serif CJK KR',
      'Noto Serif CJK SC',
      'Noto Serif CJK TC',
    ],
  );
  const sc = fams.get('Noto Sans CJK SC');
  assert.deepEqual([sc.st, sc.big, sc.open, sc.var], ['hei', true, true, false]);
  assert.deepEqual([fams.get('Noto Serif CJK TC').st, fams.get('Inter').st], ['song', null]);
  assert.deepEqual([fams.get('Inter').n, fams.get('Inter').var, fams.get('Inter').multi], [9, true, true]);
});
