'use strict';
const assert = require('node:assert');
const { call } = require('./script.js');

// Try-outs in any order of steps, Esc, Enter, the user's own changes, undos and redos
// and switches of document, for the tests that judge every script call by what it
// may do: take back only the latest step of its own try-out in that document, and
// nothing else, and say that the text is back only when no step of the try-out stays.
// A step that made no undo step or history state leaves the one before it the latest:
// should the user redo that one, it is still the try-out's own to take off.

// A small seeded generator, so that a failing order can be run again.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return {
    below,
    pick: (list) => list[below(list.length)],
    chance: (p) => next() < p,
  };
}

// One order: two try-outs, each a run of steps and user actions ended by Esc or Enter,
// with a plain apply now and then between them.
function* order(rand, fonts, plainFonts, userActions) {
  for (let trial = 1; trial <= 2; trial++) {
    if (rand.chance(0.3)) yield { kind: 'plain', font: rand.pick(plainFonts) };
    yield { kind: 'start', trial };
    const length = 1 + rand.below(8);
    for (let i = 0; i < length; i++) {
      if (rand.chance(0.5)) yield { kind: 'step', trial, font: rand.pick(fonts) };
      else yield { kind: 'user', action: rand.pick(userActions) };
    }
    yield { kind: rand.chance(0.6) ? 'esc' : 'enter', trial };
  }
}

// Each script call starts a fresh modelled engine: these many orders take some seconds.
const ORDERS = 120;

function operation(move) {
  if (move.kind === 'plain') return ['apply', [move.font, false, {}]];
  if (move.kind === 'start') return ['trialStart', []];
  if (move.kind === 'step') return ['apply', [move.font, true, {}]];
  return ['trialEnd', [move.kind === 'enter']];
}

// Plays one order in a modelled program with two documents. The user's actions work
// on the document in front. Every script call must answer; it may refuse a start or a
// step only where `mayRefuse` allows it (with no try-out running, or where a step would
// clear what the user can redo), and then change nothing. A call leaves the other
// document alone, but Esc, which takes the try-out back in every document it reached,
// and the document in front stays in front; a start or Enter leaves everything as it was. `markNew` marks what
// the call or action made, `look` takes what is to be compared, and `judge` checks the
// rest of a step or an Esc. Plain applies pick from `plainFonts`, the steps from `fonts`.
function play({ label, rand, program, kind, fonts, plainFonts = fonts, user, docs, front, markNew, look, judge, mayRefuse }) {
  const trace = [];
  let running = null; // the try-out whose start the script accepted
  const ends = {}; // try-out → how it ended: 'esc' or 'enter'
  for (const move of order(rand, fonts, plainFonts, Object.keys(user))) {
    trace.push(move.kind === 'user' ? move.action : `${move.kind}${move.font ? ' ' + move.font : ''}`);
    const where = `${label}: ${trace.join(', ')}`;
    if (move.kind === 'user') {
      user[move.action](front());
      markNew('user');
      continue;
    }
    const before = look();
    const active = docs.indexOf(front());
    const reply = call(program, kind, ...operation(move));
    if (!reply.ok) {
      const refusal = move.kind === 'step' && running !== move.trial
        ? reply.error === NO_TRIAL
        : ['start', 'step'].includes(move.kind) && mayRefuse({ move, before, active, ends, error: reply.error });
      assert.ok(refusal, `${where}: refused with ${reply.error}`);
      assert.deepStrictEqual(look(), before, `${where}: a refused call changed the document`);
      continue;
    }
    assert.ok(move.kind !== 'step' || running === move.trial, `${where}: a step without a try-out was taken`);
    if (move.kind === 'start') running = move.trial;
    if (move.kind === 'esc' || move.kind === 'enter') {
      running = null;
      ends[move.trial] = move.kind;
    }
    assert.strictEqual(front(), docs[active], `${where}: another document came to the front`);
    const made = markNew(move.trial || 'plain');
    const after = look();
    after.forEach((s, i) => {
      if (i !== active && move.kind !== 'esc') {
        assert.deepStrictEqual(s, before[i], `${where}: another document changed`);
      }
    });
    if (move.kind === 'start' || move.kind === 'enter') {
      assert.deepStrictEqual(after, before, `${where}: the script changed the document`);
    }
    if (move.kind === 'step' || move.kind === 'esc') judge({ move, before, after, reply, made, active, ends, where });
  }
}

const NO_TRIAL = '没有正在进行的试字，请重新点「试字」。';

// Try-outs over two documents ended with Esc: whether a step was made in the first, how
// many in the other, which one is in front at Esc, which one the user closed before, and
// whether the user worked on in the first after its step.
const TWO_DOCUMENT_ENDS = [
  [true, 0, 'other', null, false], [true, 3, 'other', null, false], [false, 3, 'other', null, false],
  [true, 60, 'other', null, false], [true, 2, 'first', null, false], [true, 2, 'other', 'first', false],
  [true, 2, 'first', 'other', false], [true, 2, 'other', null, true], [true, 2, 'first', null, true],
].map(([stepHere, stepsThere, atEsc, closed, workHere]) => ({
  stepHere, stepsThere, atEsc, closed, workHere,
  name: `step here: ${stepHere}, steps there: ${stepsThere}, Esc in ${atEsc}, closed: ${closed}, work here: ${workHere}`,
  // Only the step the user worked on after stays; the end tells of a closed document
  // with a step in it, which it cannot reach.
  answer: workHere ? false : closed && (closed === 'other' ? stepsThere : stepHere) ? 'closed' : true,
}));

module.exports = { generator, ORDERS, play, TWO_DOCUMENT_ENDS };
