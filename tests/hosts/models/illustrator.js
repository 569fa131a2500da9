// A modelled Illustrator: one script engine for the whole session, documents with
// text frames and groups (locked, hidden, removed), text ranges and characters
// with fonts, undo and redo per document, and a font list that may hold a damaged font.
//
// Illustrator's reference leaves open how a script's changes fall into undo steps:
// `grouping` "call" makes each script call one step, "change" each change of a
// property one step. The scripts must revert correctly under either.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

class TextFont {
  constructor({ name, family, style, damaged = false }) {
    const values = { name, family, style };
    for (const key of ['name', 'family', 'style']) {
      Object.defineProperty(this, key, {
        get() {
          if (damaged) throw new Error('font cannot be read');
          return values[key];
        },
      });
    }
    this.typename = 'TextFont';
  }
}

const NO_SUCH = 'No such element';

// Illustrator's collections are not arrays: a length and items by index.
function collection(items) {
  const list = { length: items.length };
  items.forEach((item, i) => {
    list[i] = item;
  });
  return list;
}

function fontAttributes(story, start, end) {
  return {
    get textFont() {
      story.check();
      if (start >= story.fonts.length) throw new Error(NO_SUCH);
      return story.fonts[start];
    },
    set textFont(font) {
      story.check();
      if (!(font instanceof TextFont)) throw new Error('Invalid value: expected a TextFont');
      story.doc.change(() => {
        for (let i = start; i < end && i < story.fonts.length; i++) story.fonts[i] = font;
      });
    },
  };
}

// A story's characters and the font of each, kept side by side: the user types and
// deletes through insert and remove.
class Story {
  constructor(doc, fonts, chars) {
    this.doc = doc;
    this.fonts = fonts;
    this.chars = chars;
    this.removed = false;
  }
  check() {
    if (this.removed || !this.doc.open) throw new Error(NO_SUCH);
    if (this.chars.length !== this.fonts.length) throw new Error('the test changed fonts without characters');
  }
  insert(index, text, font) {
    this.chars.splice(index, 0, ...text);
    this.fonts.splice(index, 0, ...Array.from(text, () => font));
  }
  remove(index, count) {
    this.chars.splice(index, count);
    this.fonts.splice(index, count);
  }
  contents(start, end) {
    this.check();
    return this.chars.slice(start, Math.min(end, this.chars.length)).join('');
  }
}

class Character {
  constructor(story, index) {
    this.typename = 'TextRange';
    this.characterAttributes = fontAttributes(story, index, index + 1);
    Object.defineProperty(this, 'contents', { get: () => story.contents(index, index + 1) });
  }
}

class TextRange {
  constructor(story, start, end) {
    this.typename = 'TextRange';
    Object.defineProperty(this, 'characters', {
      get() {
        story.check();
        const list = [];
        for (let i = start; i < end && i < story.fonts.length; i++) list.push(new Character(story, i));
        return collection(list);
      },
    });
    Object.defineProperty(this, 'story', {
      get() {
        story.check();
        return {
          get textRange() {
            return new TextRange(story, 0, story.fonts.length);
          },
        };
      },
    });
    Object.defineProperty(this, 'contents', { get: () => story.contents(start, end) });
    this.characterAttributes = fontAttributes(story, start, end);
  }
}

// A page item: reading it once it has been removed fails, as in Illustrator.
class PageItem {
  constructor(typename, { locked = false, hidden = false } = {}) {
    this.state = { typename, locked, hidden, removed: false };
    for (const key of ['typename', 'locked', 'hidden']) {
      Object.defineProperty(this, key, {
        get: () => {
          this.check();
          return this.state[key];
        },
        enumerable: true,
      });
    }
  }
  check() {
    if (this.state.removed) throw new Error(NO_SUCH);
  }
  remove() {
    this.check();
    this.state.removed = true;
  }
}

class TextFrame extends PageItem {
  constructor(story, options) {
    super('TextFrame', options);
    this.story = story;
  }
  remove() {
    super.remove();
    this.story.removed = true;
  }
  get textRange() {
    this.check();
    return new TextRange(this.story, 0, this.story.fonts.length);
  }
  get textRanges() {
    this.check();
    return collection(this.story.fonts.map((_, i) => new TextRange(this.story, i, i + 1)));
  }
}

class GroupItem extends PageItem {
  constructor(pageItems, options) {
    super('GroupItem', options);
    this.items = pageItems;
  }
  get pageItems() {
    this.check();
    return collection(this.items);
  }
}

class Doc {
  constructor(app) {
    this.app = app;
    this.open = true;
    this.stories = [];
    this.frames = [];
    this.selection = [];
    this.undoSteps = []; // {text}: the characters and fonts of every story before each step
    this.redoSteps = [];
    this.baseline = null; // the text when the running call began, or its last undo
  }

  snapshot() {
    return this.stories.map((story) => ({ fonts: story.fonts.slice(), chars: story.chars.slice() }));
  }

  restore(text) {
    this.stories.forEach((story, i) => {
      story.fonts.splice(0, story.fonts.length, ...text[i].fonts);
      story.chars.splice(0, story.chars.length, ...text[i].chars);
    });
  }

  differs(text) {
    return this.stories.some((s, i) => s.fonts.length !== text[i].fonts.length ||
      s.fonts.some((f, j) => f !== text[i].fonts[j]) || s.chars.some((c, j) => c !== text[i].chars[j]));
  }

  pushStep(before) {
    this.undoSteps.push({ text: before });
    this.redoSteps = [];
  }

  // A change of the user's own: one undo step.
  edit(change) {
    const before = this.snapshot();
    change(this);
    this.pushStep(before);
  }

  change(apply) {
    const before = this.snapshot();
    apply();
    if (this.app.grouping === 'change' && this.differs(before)) this.pushStep(before);
  }

  // The changes of the running call so far become its step.
  settle() {
    if (this.app.grouping === 'call' && this.baseline && this.differs(this.baseline)) this.pushStep(this.baseline);
    this.baseline = this.app.running ? this.snapshot() : null;
  }

  undo() {
    this.travel(this.undoSteps, this.redoSteps, 'There is nothing to undo.');
  }

  redo() {
    this.travel(this.redoSteps, this.undoSteps, 'There is nothing to redo.');
  }

  // Takes one step from one stack, keeping the present, and whatever a test noted on
  // the step, on the other.
  travel(from, to, empty) {
    this.settle();
    const step = from.pop();
    if (!step) throw new Error(empty);
    to.push({ ...step, text: this.snapshot() });
    this.restore(step.text);
    if (this.baseline) this.baseline = this.snapshot();
  }

  get textFrames() {
    return collection(this.frames);
  }
}

class Illustrator {
  constructor({ fonts, grouping = 'call' }) {
    this.fonts = fonts.map((f) => new TextFont(f));
    this.grouping = grouping;
    this.documents = [];
    this.active = null;
    this.running = false;
    this.redraws = 0;
    this.fontScans = 0;
    this.engine = new ScriptEngine(this.globals(), { persistent: true });
    this.openDocument();
  }

  openDocument() {
    const doc = new Doc(this);
    this.documents.push(doc);
    this.active = doc;
    return doc;
  }

  closeDocument(doc = this.active) {
    doc.open = false;
    this.documents = this.documents.filter((d) => d !== doc);
    if (this.active === doc) this.active = this.documents[this.documents.length - 1] || null;
  }

  font(name) {
    return this.fonts.find((f) => {
      try {
        return f.name === name;
      } catch {
        return false;
      }
    });
  }

  // A frame of one character per font, the letters of the alphabet in turn unless given.
  addFrame(fontNames, options, doc = this.active, text = fontNames.map((_, i) => String.fromCharCode(97 + (i % 26))).join('')) {
    const story = new Story(doc, fontNames.map((n) => this.font(n)), [...text]);
    doc.stories.push(story);
    const frame = new TextFrame(story, options);
    doc.frames.push(frame);
    return frame;
  }

  fontNames(frame) {
    return frame.story.fonts.map((f) => f.name);
  }

  // The selection of the document in front: a list of items, or a text range.
  get selection() {
    return this.active.selection;
  }
  set selection(value) {
    this.active.selection = value;
  }

  get textFrames() {
    return this.active.frames;
  }

  run(text) {
    this.running = true;
    for (const doc of this.documents) doc.baseline = doc.snapshot();
    try {
      return this.engine.run(text);
    } finally {
      this.running = false;
      for (const doc of this.documents) doc.settle();
    }
  }

  globals() {
    const model = this;
    const textFonts = new Proxy(
      {
        getByName(name) {
          // One unreadable font makes the whole lookup fail.
          for (const font of model.fonts) {
            if (font.name === name) return font;
          }
          throw new Error(NO_SUCH);
        },
      },
      {
        get(target, key) {
          if (key === 'length') return model.fonts.length;
          if (typeof key === 'string' && /^\d+$/.test(key)) {
            model.fontScans++;
            return model.fonts[Number(key)];
          }
          return target[key];
        },
      },
    );
    const activeDocument = () => {
      if (!model.active) throw new Error('There is no document.');
      return model.active;
    };
    const scriptDocuments = new WeakMap();
    // The same document object every time, so that a script can tell documents apart;
    // once the document is closed, reading it fails.
    const documentOf = (doc) => {
      if (!scriptDocuments.has(doc)) {
        const open = () => {
          if (!doc.open) throw new Error(NO_SUCH);
          return doc;
        };
        scriptDocuments.set(doc, {
          get selection() {
            const selection = open().selection;
            return Array.isArray(selection) ? model.engine.list(selection) : selection;
          },
          get textFrames() {
            return open().textFrames;
          },
        });
      }
      return scriptDocuments.get(doc);
    };
    const app = {
      textFonts,
      get documents() {
        return collection(model.documents.map(documentOf));
      },
      get activeDocument() {
        return documentOf(activeDocument());
      },
      // Brings an open document to the front; its undo steps are untouched.
      set activeDocument(value) {
        const doc = model.documents.find((d) => documentOf(d) === value);
        if (!doc) throw new Error(NO_SUCH);
        model.active = doc;
      },
      undo() {
        activeDocument().undo();
      },
      redo() {
        activeDocument().redo();
      },
      redraw() {
        model.redraws++;
      },
    };
    return { app };
  }
}

module.exports = { Illustrator, TextRange, GroupItem };
