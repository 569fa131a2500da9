'use strict';
// InDesign try-outs in any order (see orders.js).
const test = require('node:test');
const assert = require('node:assert');
const { InDesign, TextFrame } = require('./models/indesign.js');
const { generator, ORDERS, play } = require('./orders.js');

const ID_FONTS = [
  { postscriptName: 'MinionPro-Regular', fontFamily: 'Minion Pro', fontStyleName: 'Regular' },
  { postscriptName: 'FZKai-Z03', fontFamily: '方正楷体', fontStyleName: '常规' },
  { postscriptName: 'Inter-Bold', fontFamily: 'Inter', fontStyleName: 'Bold' },
];
const ID_NAMES = ID_FONTS.map((f) => f.postscriptName);

function runInDesign(seed, options) {
  const rand = generator(seed);
  const app = new InDesign({ fonts: ID_FONTS, ...options });
  const docs = [0, 1].map(() => {
    const doc = app.openDocument();
    const story = doc.addStory(Array(3).fill(app.font('MinionPro-Regular')));
    doc.selection = [new TextFrame(story)];
    return doc;
  });
  app.active = docs[0];
  let made = 0;
  const latest = {}; // try-out and document → the number of the undo step its latest step made
  // The undo steps a script made carry no mark yet: they get the try-out's.
  const markNew = (trial) => {
    let last = null;
    for (const doc of docs) {
      for (const entry of doc.undoSteps) {
        if (!entry.mark) {
          entry.mark = { trial, made: ++made };
          last = entry.mark.made;
        }
      }
    }
    return last;
  };
  const look = () => docs.map((doc) => ({ undo: doc.undoSteps.slice(), redo: doc.redoSteps.slice() }));
  const user = {
    edit: (doc) => doc.edit('Typing', () => {
      doc.stories[0].fonts[rand.below(3)] = app.font(rand.pick(ID_NAMES));
    }),
    undo: (doc) => doc.undoSteps.length && doc.undo(),
    redo: (doc) => doc.redoSteps.length && doc.redo(),
    switch: () => (app.active = docs.find((doc) => doc !== app.active)),
  };
  // The user's work: their own steps, plain applies and the steps of try-outs they kept.
  const usersWork = (entry, ends) => !Number.isInteger(entry.mark.trial) || ends[entry.mark.trial] === 'enter';
  // A step may clear the redo list only of the try-out's own undone step, or of one that
  // an end undid: a start or a step may refuse when the list holds more.
  const mayRefuse = ({ before, active, ends }) => {
    const { redo } = before[active];
    return redo.length > 1 || redo.some((e) => usersWork(e, ends));
  };
  const judge = ({ move, before, after, reply, made, active, ends, where }) => {
    // Esc may undo in every document the try-out reached, a step in the one in front.
    for (const at of move.kind === 'esc' ? docs.keys() : [active]) {
      // Undone steps go from the top; past the undo limit the oldest go from the bottom.
      const undoBefore = before[at].undo;
      const undoAfter = after[at].undo;
      let kept = undoBefore.length;
      while (kept > 0 && !undoAfter.includes(undoBefore[kept - 1])) kept--;
      const removed = undoBefore.slice(kept);
      const added = undoAfter.filter((e) => !undoBefore.includes(e));
      // At most the try-out's own latest step is taken back.
      assert.ok(removed.length <= 1, `${where}: more than one undo`);
      if (removed.length) {
        const own = latest[`${move.trial}/${at}`];
        assert.ok(removed[0].mark.trial === move.trial && removed[0].mark.made === own,
          `${where}: undid ${JSON.stringify(removed[0].mark)}, not the try-out's latest step ${own}`);
      }
      assert.ok(added.length <= (move.kind === 'step' ? 1 : 0), `${where}: more undo steps than one step`);
      // What the user can redo stays to redo.
      const marks = (list) => list.map((e) => e.mark);
      const cleared = before[at].redo.filter((e) => usersWork(e, ends) && !marks(after[at].redo).includes(e.mark));
      assert.deepStrictEqual(cleared.map((e) => e.mark), [], `${where}: cleared what the user can redo`);
    }
    if (move.kind === 'step' && made !== null) latest[`${move.trial}/${active}`] = made;
    if (move.kind === 'esc' && reply.data === true) {
      const left = docs.flatMap((doc) => doc.undoSteps).filter((e) => e.mark.trial === move.trial);
      assert.deepStrictEqual(left, [], `${where}: the end says all is back, but a step of the try-out stays`);
    }
  };
  play({ label: `seed ${seed} ${JSON.stringify(options)}`, rand, program: app, kind: 'id', fonts: ID_NAMES, user, docs,
    front: () => app.active, markNew, look, judge, mayRefuse });
}

test('InDesign: in any order a try-out undoes only its own latest step and says so truly', () => {
  const histories = [{ unchangedScriptRecordsStep: false }, { unchangedScriptRecordsStep: true }, { undoLimit: 3 }];
  histories.forEach((options, i) => {
    for (let seed = 1; seed <= ORDERS; seed++) runInDesign(i * 1000 + seed, options);
  });
});
