'use strict';
// Illustrator try-outs in any order (see orders.js), under both undo groupings.
const test = require('node:test');
const assert = require('node:assert');
const { Illustrator } = require('./models/illustrator.js');
const { generator, play } = require('./orders.js');

const AI_FONTS = [
  { name: 'MyriadPro-Regular', family: 'Myriad Pro', style: 'Regular' },
  { name: 'Inter-Bold', family: 'Inter', style: 'Bold' },
  { name: 'FZShuTi', family: '方正舒体', style: '常规' },
  { name: 'Georgia', family: 'Georgia', style: 'Regular' },
  { name: 'Courier', family: 'Courier', style: 'Regular' },
];
// Illustrator tells nothing of its undo steps: text that the user makes exactly as a
// try-out step left it cannot be told from the step. The user's own fonts are others
// than the tried ones, so that no change of theirs looks like a step.
const AI_NAMES = AI_FONTS.slice(0, 3).map((f) => f.name);
const USER_FONTS = AI_FONTS.slice(3).map((f) => f.name);

function runIllustrator(seed, grouping) {
  const rand = generator(seed);
  const app = new Illustrator({ fonts: AI_FONTS, grouping });
  app.closeDocument();
  // Each document: the frame the try-outs work on, and another one.
  const docs = [0, 1].map(() => {
    const doc = app.openDocument();
    const frame = app.addFrame(Array(3).fill(AI_NAMES[0]));
    app.addFrame([AI_NAMES[0]]);
    app.selection = [frame];
    return doc;
  });
  app.active = docs[0];
  let made = 0;
  const latest = {}; // try-out and document → the marks of the undo steps its latest step made
  const markNew = (trial) => {
    const marks = [];
    for (const doc of docs) {
      for (const entry of doc.undoSteps) {
        if (!entry.mark) {
          entry.mark = { trial, made: ++made };
          marks.push(entry.mark);
        }
      }
    }
    return marks;
  };
  const names = (text) => text.map((story) => `${story.chars.join('')}:${story.fonts.map((f) => f.name)}`);
  const look = () => docs.map((doc) => ({
    text: names(doc.snapshot()),
    undo: doc.undoSteps.map((e) => e.mark),
    redo: doc.redoSteps.map((e) => e.mark),
  }));
  const user = {
    edit: (doc) => doc.edit(() => {
      const story = rand.pick(doc.stories);
      story.fonts[rand.below(story.fonts.length)] = app.font(rand.pick(USER_FONTS));
    }),
    type: (doc) => doc.edit(() => {
      const story = rand.pick(doc.stories);
      story.insert(rand.below(story.fonts.length + 1), rand.pick(['x', 'y']), app.font(rand.pick(USER_FONTS)));
    }),
    delete: (doc) => doc.edit(() => {
      const story = rand.pick(doc.stories);
      if (story.fonts.length > 1) story.remove(rand.below(story.fonts.length), 1);
    }),
    undo: (doc) => doc.undoSteps.length && doc.undo(),
    redo: (doc) => doc.redoSteps.length && doc.redo(),
    switch: () => (app.active = docs.find((doc) => doc !== app.active)),
  };
  // The user's work: their own steps, plain applies and the steps of try-outs they kept.
  const usersWork = (mark, ends) => !Number.isInteger(mark.trial) || ends[mark.trial] === 'enter';
  const judge = ({ move, before, after, reply, made: marks, active, ends, where }) => {
    // Esc may undo in every document the try-out reached, a step in the one in front.
    for (const at of move.kind === 'esc' ? docs.keys() : [active]) {
      const { text: textBefore, undo: undoBefore, redo: redoBefore } = before[at];
      const { text: textAfter, undo: undoAfter, redo: redoAfter } = after[at];
      // No call types or deletes, and only a step touches the frame of the try-out.
      assert.deepStrictEqual(textAfter.map((t) => t.split(':')[0]), textBefore.map((t) => t.split(':')[0]), `${where}: characters changed`);
      assert.deepStrictEqual(textAfter.slice(1), textBefore.slice(1), `${where}: another frame changed`);
      // Only the try-out's latest step is undone; the user's steps stay where they were.
      const undone = undoBefore.filter((m) => !undoAfter.includes(m));
      const own = latest[`${move.trial}/${at}`] || [];
      assert.ok(undone.every((m) => own.includes(m)), `${where}: undid ${JSON.stringify(undone)}, not the try-out's latest step`);
      const userUndo = (list) => list.filter((m) => usersWork(m, ends));
      assert.deepStrictEqual(userUndo(undoAfter), userUndo(undoBefore), `${where}: moved the user's undo steps`);
      // An end leaves what the user can redo; a step cannot tell, as any change clears it.
      if (move.kind === 'esc') {
        assert.deepStrictEqual(userUndo(redoAfter), userUndo(redoBefore), `${where}: cleared what the user can redo`);
      }
    }
    if (move.kind === 'step' && marks.length) latest[`${move.trial}/${active}`] = marks;
    // The text alone tells Illustrator's script what is on it: a step the user has since
    // overwritten, with a change of their own after it, no longer counts.
    if (move.kind === 'esc' && reply.data === true) {
      const left = docs.flatMap(({ undoSteps }) => undoSteps.filter((e, i) => e.mark.trial === move.trial &&
        !undoSteps.slice(i + 1).some((later) => usersWork(later.mark, ends))));
      assert.deepStrictEqual(left.map((e) => e.mark), [], `${where}: the end says all is back, but a step of the try-out stays`);
    }
  };
  play({ label: `seed ${seed} ${grouping}`, rand, program: app, kind: 'ai', fonts: AI_NAMES, plainFonts: USER_FONTS, user, docs,
    front: () => app.active, markNew, look, judge, mayRefuse: () => false });
}

// Illustrator keeps its engine between calls: many more orders take the same time.
const AI_ORDERS = 1000;

test('Illustrator: in any order a try-out undoes only its own latest step and says so truly', () => {
  ['call', 'change'].forEach((grouping, i) => {
    for (let seed = 1; seed <= AI_ORDERS; seed++) runIllustrator(i * 10000 + seed, grouping);
  });
});
