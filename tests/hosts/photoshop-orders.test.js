'use strict';
// Photoshop try-outs in any order (see orders.js).
const test = require('node:test');
const assert = require('node:assert');
const { Photoshop } = require('./models/photoshop.js');
const { generator, ORDERS, play } = require('./orders.js');

const PS_FONTS = [
  { postScriptName: 'SourceHanSansSC-Regular', family: 'Source Han Sans SC', style: 'Regular' },
  { postScriptName: 'FZHei-B01', family: '方正黑体', style: '常规' },
  { postScriptName: 'Inter-Black', family: 'Inter', style: 'Black' },
];
const PS_NAMES = PS_FONTS.map((f) => f.postScriptName);

function runPhotoshop(seed, options) {
  const rand = generator(seed);
  const model = new Photoshop({ fonts: PS_FONTS, ...options });
  const docs = [0, 1].map(() => {
    const doc = model.openDocument();
    const layer = doc.addLayer({ name: 't', text: true, fonts: [PS_NAMES[0], PS_NAMES[0]] });
    doc.selected = [layer.id];
    return doc;
  });
  model.active = docs[0];
  const marks = new Map(); // history state → the try-out that made it, or 'user'
  const latest = {}; // try-out and document → the state its latest step made
  const markNew = (by) => {
    const made = [];
    for (const doc of docs) {
      for (const state of doc.history) {
        if (!marks.has(state)) {
          marks.set(state, by);
          made.push(state);
        }
      }
    }
    return made;
  };
  markNew('file');
  const look = () => docs.map((doc) => ({ states: doc.history.slice(), active: doc.activeHistoryState }));
  const parent = (doc, state) => doc.lineage(state)[1];
  const user = {
    edit: (doc) => doc.edit('Edit Type Layer', () => {
      doc.allLayers()[0].fonts = [rand.pick(PS_NAMES), rand.pick(PS_NAMES)];
    }),
    undo: (doc) => doc.activeIndex > 0 && doc.select(doc.activeIndex - 1),
    redo: (doc) => doc.activeIndex < doc.history.length - 1 && doc.select(doc.activeIndex + 1),
    pick: (doc) => doc.select(rand.below(doc.history.length)),
    remove: (doc) => doc.activeIndex > 0 && doc.deleteState(doc.activeIndex),
    switch: () => (model.active = docs.find((doc) => doc !== model.active)),
  };
  // A step clears what the user can redo when it makes a state after an active state
  // that is not the latest. Only a try-out step that the user stepped back over to
  // its base, with nothing else after it, may go that way.
  const ownUndone = (trial, at, states, active) => {
    const step = latest[`${trial}/${at}`];
    return states.at(-1) === step && states.at(-2) === active && parent(docs[at], step) === active;
  };
  const mayRefuse = ({ move, before, active }) => {
    const { states, active: was } = before[active];
    return was !== states.at(-1) && !(move.kind === 'step' && ownUndone(move.trial, active, states, was));
  };
  const judge = ({ move, before, after, reply, made, active, where }) => {
    // Esc may step back in every document the try-out reached, a step in the one in front.
    for (const at of move.kind === 'esc' ? docs.keys() : [active]) {
      const doc = docs[at];
      const was = before[at].active;
      const mine = made.filter((s) => doc.history.includes(s));
      // Stepping back is allowed only over the try-out's own latest step while it is the
      // active and latest state, or the user has stepped back over it, and only to the
      // state it was made from.
      const mayStepBack = was === latest[`${move.trial}/${at}`] && was === before[at].states.at(-1);
      const from = mine.length ? parent(doc, mine[0]) : after[at].active;
      assert.ok(mine.length <= (move.kind === 'step' ? 1 : 0), `${where}: states made: ${mine.length}`);
      assert.ok(from === was || (mayStepBack && from === parent(doc, was)),
        `${where}: moved from "${was.name}" to "${from.name}", not over the try-out's own latest step`);
      if (mine.length) assert.strictEqual(after[at].active, mine[0], where);
      // States of the user's go only at the oldest end, pushed out by a full history; the
      // try-out's own may go.
      const gone = before[at].states.filter((s) => !after[at].states.includes(s) && marks.get(s) !== move.trial);
      assert.ok(gone.every((s, i) => s === before[at].states[i]) && (!gone.length || after[at].states.length === options.historyLimit),
        `${where}: the user's states went: ${gone.map((s) => s.name)}`);
      // A try-out's latest step that it can still take off is gone once a new step or the
      // end has been made: however many steps, a try-out keeps one state in a document.
      const step = latest[`${move.trial}/${at}`];
      const { states } = before[at];
      const takeable = (step === was && step === states.at(-1) && states.at(-2) === parent(doc, step)) ||
        ownUndone(move.trial, at, states, was);
      if (takeable) assert.ok(!after[at].states.includes(step), `${where}: the try-out's replaced step stays in the history`);
    }
    if (move.kind === 'step' && made.length) latest[`${move.trial}/${active}`] = made[0];
    if (move.kind === 'esc' && reply.data === true) {
      const left = docs.flatMap((d) => d.lineage(d.activeHistoryState)).filter((s) => marks.get(s) === move.trial);
      assert.deepStrictEqual(left.map((s) => s.name), [], `${where}: the end says all is back, but a step of the try-out stays`);
    }
  };
  play({ label: `seed ${seed} ${JSON.stringify(options)}`, rand, program: model, kind: 'ps', fonts: PS_NAMES, user, docs,
    front: () => model.active, markNew, look, judge, mayRefuse });
}

test('Photoshop: in any order a try-out steps back only over its own latest step and says so truly', () => {
  const histories = [
    { nonLinearHistory: false, unchangedStepRecordsState: false, historyLimit: 50 },
    { nonLinearHistory: true, unchangedStepRecordsState: false, historyLimit: 50 },
    { nonLinearHistory: false, unchangedStepRecordsState: true, historyLimit: 50 },
    { nonLinearHistory: true, unchangedStepRecordsState: true, historyLimit: 3 },
  ];
  histories.forEach((options, i) => {
    for (let seed = 1; seed <= ORDERS; seed++) runPhotoshop(i * 1000 + seed, options);
  });
});
