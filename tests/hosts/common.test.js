'use strict';
const test = require('node:test');
const assert = require('node:assert');
const vm = require('node:vm');
const { LMS, es3 } = require('./script.js');
const { es3Context } = require('./models/extendscript.js');

function engine() {
  const context = es3Context();
  vm.runInContext(LMS.common, context);
  return context;
}

test('the writer matches JSON for plain values, with no spaces', () => {
  const context = engine();
  const cases = [
    [null, 'null'],
    [true, 'true'],
    [12.5, '12.5'],
    ['a"b\\c', '"a\\"b\\\\c"'],
    [[1, 'x', [false]], '[1,"x",[false]]'],
    [{ count: 2, unit: '处文字' }, '{"count":2,"unit":"处文字"}'],
  ];
  for (const [value, expected] of cases) {
    // Built inside the engine: `instanceof Array` is true only for its own arrays.
    const literal = `(${JSON.stringify(value)})`;
    assert.strictEqual(vm.runInContext(`LMJ.json(${literal})`, context), expected);
  }
  assert.strictEqual(vm.runInContext('LMJ.json(undefined)', context), 'null');
  assert.strictEqual(vm.runInContext('LMJ.json(1/0)', context), 'null');
});

test('quoting escapes control characters and line separators in lower-case hex', () => {
  const context = engine();
  context.value = 'a\n\r\t\u0001\u001f\u2028\u2029é';
  const text = vm.runInContext('LMJ.json(value)', context);
  assert.strictEqual(text, '"a\\n\\r\\t\\u0001\\u001f\\u2028\\u2029é"');
  assert.strictEqual(JSON.parse(text), context.value);
});

test('run wraps results and every kind of thrown value', () => {
  const context = engine();
  const cases = [
    ['LMJ.run(function (a, b) { return a + b; }, [2, 3])', { ok: true, data: 5 }],
    ['LMJ.run(function () { return arguments.length; })', { ok: true, data: 0 }],
    ['LMJ.run(function () { throw new Error("没有打开的文档。"); })', { ok: false, error: '没有打开的文档。' }],
    ['LMJ.run(function () { throw "plain text"; })', { ok: false, error: 'plain text' }],
    ['LMJ.run(function () { throw 42; })', { ok: false, error: '42' }],
    ['LMJ.run(function () { throw null; })', { ok: false, error: 'null' }],
    ['LMJ.run(function () { throw new Error(""); })', { ok: false, error: 'Error' }],
  ];
  for (const [code, expected] of cases) {
    assert.deepStrictEqual(JSON.parse(vm.runInContext(code, context)), expected, code);
  }
});

test('hostile names reach the script unchanged as its argument', () => {
  const hostile = ['"); app.quit(); ("', 'back\\slash', 'tab\there', 'line\u2028sep\u2029', '\u0000x', "it's"];
  for (const name of hostile) {
    const context = engine();
    const text = `${LMS.common}\nLMJ.run(function (x) { return x; },${es3([name])})`;
    // A raw U+2028 would end an ES3 string literal.
    assert.ok(!/[\u2028\u2029]/.test(es3([name])));
    assert.deepStrictEqual(JSON.parse(vm.runInContext(text, context)), { ok: true, data: name });
  }
});

test('every assembled text is valid ES3', () => {
  const acorn = require('acorn');
  const { scriptText } = require('./script.js');
  const args = ['名"字\\\u2028', true, { family: 'a', familyZh: '', style: 'b', styleZh: '' }];
  for (const kind of ['ps', 'id', 'ai']) {
    for (const op of ['has', 'apply', 'trialStart', 'trialEnd', 'docFonts']) {
      assert.doesNotThrow(() => acorn.parse(scriptText(kind, op, args), { ecmaVersion: 3 }), `${kind} ${op}`);
    }
  }
});

test('scripts run with the built-ins of ES3 only, as in ExtendScript', () => {
  const context = engine();
  const later = ['[1].indexOf(1)', '" a ".trim()', 'JSON.stringify(1)', 'Object.keys({})', 'Date.now()',
    '(function () {}).bind(null)', 'Array.isArray([])', '[1].forEach(function () {})', '"ab".startsWith("a")'];
  for (const code of later) assert.throws(() => vm.runInContext(code, context), /TypeError|ReferenceError/, code);
  const kept = [['[3, 1, 2].sort().join()', '1,2,3'], ['"a,b".split(",").length', 2], ['({ a: 1 }).hasOwnProperty("a")', true],
    ['eval("(" + LMJ.json({ k: [1] }) + ")").k[0]', 1]];
  for (const [code, value] of kept) assert.strictEqual(vm.runInContext(code, context), value, code);
});

test('a try-out step with no try-out started changes nothing and says so, in every program', () => {
  const { Photoshop } = require('./models/photoshop.js');
  const { InDesign, TextFrame } = require('./models/indesign.js');
  const { Illustrator } = require('./models/illustrator.js');
  const { call } = require('./script.js');
  // Each program with text selected in a document, and what a step may not change.
  const programs = {
    ps: () => {
      const model = new Photoshop({ fonts: [{ postScriptName: 'A', family: 'A', style: 'R' }, { postScriptName: 'B', family: 'B', style: 'R' }] });
      const doc = model.openDocument();
      const layer = doc.addLayer({ name: 't', text: true, fonts: ['A'] });
      doc.selected = [layer.id];
      return { model, look: () => ({ fonts: layer.fonts.slice(), states: doc.history.map((s) => s.name) }) };
    },
    id: () => {
      const model = new InDesign({ fonts: ['A', 'B'].map((n) => ({ postscriptName: n, fontFamily: n, fontStyleName: 'R' })) });
      const doc = model.openDocument();
      const story = doc.addStory([model.font('A')]);
      doc.selection = [new TextFrame(story)];
      return { model, look: () => ({ fonts: story.fonts.map((f) => f.postscriptName), undo: doc.undoSteps.length }) };
    },
    ai: () => {
      const model = new Illustrator({ fonts: ['A', 'B'].map((n) => ({ name: n, family: n, style: 'R' })) });
      const frame = model.addFrame(['A']);
      model.selection = [frame];
      return { model, look: () => ({ fonts: model.fontNames(frame), undo: model.active.undoSteps.length }) };
    },
  };
  // The bridge may reach a program that came into use before the host heard of it, or
  // one whose try-out has ended.
  for (const [kind, open] of Object.entries(programs)) {
    for (const ended of [false, true]) {
      const { model, look } = open();
      if (ended) {
        call(model, kind, 'trialStart', []);
        call(model, kind, 'trialEnd', [false]);
      }
      const before = look();
      assert.deepStrictEqual(call(model, kind, 'apply', ['B', true, {}]), { ok: false, error: '没有正在进行的试字，请重新点「试字」。' }, kind);
      assert.deepStrictEqual(look(), before, kind);
      assert.deepStrictEqual(call(model, kind, 'trialEnd', [false]), { ok: true, data: true }, kind);
    }
  }
});
