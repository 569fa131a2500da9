// A modelled InDesign: documents of stories with a font per character, text frames,
// groups and insertion points in the selection, items that become invalid, an
// undo stack that holds the user's own changes as well as the scripts', doScript
// with its languages and undo modes, and the font list.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

// Enumerations as InDesign numbers them.
const ScriptLanguage = { APPLESCRIPT_LANGUAGE: 1095978087, JAVASCRIPT: 1246973031, UNWRITTEN: 1433299822, VISUAL_BASIC: 1447185511 };
const UndoModes = { AUTO_UNDO: 1699963221, ENTIRE_SCRIPT: 1699963733, FAST_ENTIRE_SCRIPT: 1699964501, SCRIPT_REQUEST: 1699967573 };

class Font {
  constructor({ postscriptName, fontFamily, fontStyleName, refuses = false }) {
    Object.assign(this, { postscriptName, fontFamily, fontStyleName });
    this.refuses = refuses; // a font that text refuses to take
    this.isValid = true;
  }
}

// Every scripting object: its kind by its constructor's name, and no property
// readable once it has become invalid (removed, or its document closed).
class Item {
  constructor(kind) {
    Object.defineProperty(this, 'constructor', { value: { name: kind } });
    this.removed = false;
  }
  get isValid() {
    return !this.removed && this.parentValid();
  }
  parentValid() {
    return true;
  }
  check() {
    if (!this.isValid) throw new Error('Object is invalid');
  }
  remove() {
    this.check();
    this.removed = true;
  }
}

class Story extends Item {
  constructor(doc, fonts) {
    super('Story');
    this.doc = doc;
    this.fonts = fonts.slice(); // one font (object, or missing-font name) per character
  }
  parentValid() {
    return this.doc.open;
  }
  get texts() {
    this.check();
    return { item: () => new Text(this, 0, this.fonts.length) };
  }
  get textStyleRanges() {
    this.check();
    return styleRanges(this, 0, this.fonts.length);
  }
}

// The runs of one font in a stretch of a story; everyItem() gives one value instead of
// a list when there is one run.
function styleRanges(story, start, end) {
  return {
    everyItem() {
      const runs = [];
      for (const font of story.fonts.slice(start, end)) if (runs[runs.length - 1] !== font) runs.push(font);
      return { appliedFont: runs.length === 1 ? runs[0] : story.doc.app.engine.list(runs) };
    },
  };
}

class Text extends Item {
  constructor(story, start, end, kind = 'Text') {
    super(kind);
    Object.assign(this, { story, start, end });
  }
  parentValid() {
    return this.story.isValid;
  }
  set appliedFont(font) {
    this.check();
    if (!(font instanceof Font)) throw new Error('Invalid value for set property appliedFont');
    if (font.refuses) throw new Error('Invalid value for set property appliedFont');
    this.story.doc.change('Apply Font', () => {
      for (let i = this.start; i < this.end; i++) this.story.fonts[i] = font;
    });
  }
  get appliedFont() {
    this.check();
    return this.story.fonts[this.start];
  }
  get textStyleRanges() {
    this.check();
    return styleRanges(this.story, this.start, this.end);
  }
}

// An item that stands on a story and lives as long as it does.
class StoryItem extends Item {
  constructor(kind, story) {
    super(kind);
    this.story = story;
  }
  parentValid() {
    return this.story.isValid;
  }
}

class TextFrame extends StoryItem {
  constructor(story) {
    super('TextFrame', story);
  }
  get texts() {
    this.check();
    return this.story.texts;
  }
}

class InsertionPoint extends StoryItem {
  constructor(story) {
    super('InsertionPoint', story);
  }
  get parentStory() {
    this.check();
    return this.story;
  }
}

class Group extends Item {
  constructor(items) {
    super('Group');
    this.items = items;
  }
  get allPageItems() {
    this.check();
    return this.items;
  }
}

class Rectangle extends Item {
  constructor() {
    super('Rectangle');
  }
}

let nextDocumentId = 1;

class Doc {
  constructor(app) {
    this.app = app;
    this.id = nextDocumentId++;
    this.open = true;
    this.stories = [];
    this.selection = [];
    this.undoSteps = []; // {name, fonts}: the fonts before the step
    this.redoSteps = [];
    this.recording = null; // the undo mode of the doScript running, if any
  }
  addStory(fonts) {
    const story = new Story(this, fonts);
    this.stories.push(story);
    return story;
  }
  snapshot() {
    return this.stories.map((story) => story.fonts.slice());
  }
  restore(fonts) {
    this.stories.forEach((story, i) => {
      story.fonts = fonts[i].slice();
    });
  }
  differs(fonts) {
    return JSON.stringify(this.snapshot().map((s) => s.map(fontKey))) !== JSON.stringify(fonts.map((s) => s.map(fontKey)));
  }

  // A change of the user's own: one undo step with its name.
  edit(name, change) {
    this.record({ name, fonts: this.snapshot() });
    change(this);
  }

  // A change made by a script: outside doScript, or in its SCRIPT_REQUEST mode,
  // each request is an undo step of its own; the whole-script modes record around it.
  change(name, apply) {
    const own = this.recording === null || this.recording === UndoModes.SCRIPT_REQUEST;
    const before = this.snapshot();
    apply();
    if (own && (this.differs(before) || this.app.unchangedScriptRecordsStep)) {
      this.record({ name, fonts: before });
    }
  }

  // A new undo step ends what could be redone.
  record(step) {
    this.undoSteps.push(step);
    this.redoSteps = [];
    this.trim();
  }
  // Beyond the undo limit the oldest steps go.
  trim() {
    while (this.undoSteps.length > this.app.undoLimit) this.undoSteps.shift();
  }

  get undoName() {
    const step = this.undoSteps[this.undoSteps.length - 1];
    return step ? step.name : '';
  }
  get redoName() {
    const step = this.redoSteps[this.redoSteps.length - 1];
    return step ? step.name : '';
  }
  get undoHistory() {
    return this.app.engine.list(this.undoSteps.map((s) => s.name).reverse());
  }
  get redoHistory() {
    return this.app.engine.list(this.redoSteps.map((s) => s.name).reverse());
  }
  get isValid() {
    return this.open;
  }

  undo() {
    this.travel(this.undoSteps, this.redoSteps, 'Cannot undo: nothing to undo.');
  }
  redo() {
    this.travel(this.redoSteps, this.undoSteps, 'Cannot redo: nothing to redo.');
  }
  // Takes one step from one stack, keeping the present, under the step's name (and
  // whatever else a test noted on it), on the other.
  travel(from, to, empty) {
    if (!this.open) throw new Error('Object is invalid');
    const step = from.pop();
    if (!step) throw new Error(empty);
    to.push({ ...step, fonts: this.snapshot() });
    this.trim();
    this.restore(step.fonts);
  }
  close() {
    this.open = false;
    this.app.documents = this.app.documents.filter((d) => d !== this);
    if (this.app.active === this) this.app.active = this.app.documents[this.app.documents.length - 1] || null;
  }
}

class InDesign {
  // unchangedScriptRecordsStep: whether a change that leaves the text as it was still
  // adds an undo step; undoLimit: how many undo steps a document keeps, the oldest
  // going first (InDesign's reference says neither).
  constructor({ fonts, unchangedScriptRecordsStep = false, undoLimit = Infinity }) {
    this.fonts = fonts.map((f) => new Font(f));
    this.unchangedScriptRecordsStep = unchangedScriptRecordsStep;
    this.undoLimit = undoLimit;
    this.documents = [];
    this.active = null;
    this.engine = new ScriptEngine(this.globals(), { persistent: false });
  }

  font(ps) {
    return this.fonts.find((f) => f.postscriptName === ps);
  }

  openDocument() {
    const doc = new Doc(this);
    this.documents.push(doc);
    this.active = doc;
    return doc;
  }

  get activeDocument() {
    return this.active;
  }

  // The selection belongs to the document in front.
  get selection() {
    return this.active ? this.active.selection : [];
  }
  set selection(items) {
    this.active.selection = items;
  }

  run(text) {
    return this.engine.run(text);
  }

  get env() {
    return this.engine.env;
  }

  doScript(script, language, args, undoMode = UndoModes.SCRIPT_REQUEST, undoName = 'Script') {
    if (language !== ScriptLanguage.JAVASCRIPT) {
      throw new Error(`Invalid value for parameter 'language' of method 'doScript'. Expected ScriptLanguage enumerator, but received ${language}.`);
    }
    if (args !== undefined && !(args instanceof this.engine.realmArray)) {
      throw new Error("Invalid value for parameter 'withArguments' of method 'doScript'. Expected Array of any.");
    }
    if (!Object.values(UndoModes).includes(undoMode)) {
      throw new Error("Invalid value for parameter 'undoMode' of method 'doScript'. Expected UndoModes enumerator.");
    }
    const doc = this.active;
    const whole = undoMode === UndoModes.ENTIRE_SCRIPT || undoMode === UndoModes.FAST_ENTIRE_SCRIPT;
    const before = doc && doc.snapshot();
    const outer = doc && doc.recording;
    if (doc) doc.recording = undoMode;
    try {
      return typeof script === 'function' ? script.apply(null, args || []) : this.engine.runNested(String(script));
    } finally {
      if (doc) {
        doc.recording = outer;
        // AUTO_UNDO adds no step: its changes go with the step before them.
        if (whole && (doc.differs(before) || this.unchangedScriptRecordsStep)) {
          doc.record({ name: String(undoName), fonts: before });
        }
      }
    }
  }

  globals() {
    const model = this;
    const app = {
      fonts: {
        everyItem: () => ({
          postscriptName: model.engine.list(model.fonts.map((f) => f.postscriptName)),
          fontFamily: model.engine.list(model.fonts.map((f) => f.fontFamily)),
          fontStyleName: model.engine.list(model.fonts.map((f) => f.fontStyleName)),
        }),
        item: (i) => model.fonts[i],
      },
      get documents() {
        return {
          length: model.documents.length,
          // A document that is not open is an object whose isValid is false.
          itemByID: (id) => model.documents.find((d) => d.id === id) || { isValid: false },
        };
      },
      get activeDocument() {
        if (!model.active) throw new Error('No documents are open.');
        return model.active;
      },
      get selection() {
        return model.engine.list(model.selection);
      },
      doScript: (...args) => model.doScript(...args),
    };
    return { app, ScriptLanguage, UndoModes };
  }
}

function fontKey(font) {
  return typeof font === 'string' ? font : font.postscriptName;
}

module.exports = { InDesign, TextFrame, InsertionPoint, Group, Rectangle, Text, UndoModes };
