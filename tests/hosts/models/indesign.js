// A modelled InDesign: stories of characters with fonts, text frames, groups and
// insertion points in the selection, doScript undo steps, and the font list.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

class Font {
  constructor({ postscriptName, fontFamily, fontStyleName, refuses = false }) {
    Object.assign(this, { postscriptName, fontFamily, fontStyleName });
    this.refuses = refuses; // a font that text refuses to take
  }
}

class Story {
  constructor(doc, fonts) {
    this.doc = doc;
    this.fonts = fonts.slice(); // one font (object, or missing-font name) per character
  }
  get texts() {
    return { item: () => new Text(this, 0, this.fonts.length) };
  }
  get textStyleRanges() {
    const story = this;
    return {
      everyItem() {
        const runs = [];
        for (const font of story.fonts) if (runs[runs.length - 1] !== font) runs.push(font);
        return { appliedFont: runs.length === 1 ? runs[0] : story.doc.app.engine.list(runs) };
      },
    };
  }
}

// InDesign names an object's kind by its constructor; the selection holds many kinds.
function ofKind(object, name) {
  Object.defineProperty(object, 'constructor', { value: { name } });
  object.isValid = true;
}

class Text {
  constructor(story, start, end, kind = 'Text') {
    Object.assign(this, { story, start, end });
    ofKind(this, kind);
  }
  set appliedFont(font) {
    if (!(font instanceof Font)) throw new Error('expected a font object');
    if (font.refuses) throw new Error('Invalid value for set property appliedFont');
    for (let i = this.start; i < this.end; i++) this.story.fonts[i] = font;
  }
  get appliedFont() {
    return this.story.fonts[this.start];
  }
}

class TextFrame {
  constructor(story) {
    this.story = story;
    ofKind(this, 'TextFrame');
  }
  get texts() {
    return this.story.texts;
  }
}

class InsertionPoint {
  constructor(story) {
    this.parentStory = story;
    ofKind(this, 'InsertionPoint');
  }
}

class Group {
  constructor(items) {
    this.allPageItems = items;
    ofKind(this, 'Group');
  }
}

class Rectangle {
  constructor() {
    ofKind(this, 'Rectangle');
  }
}

class Doc {
  constructor(app) {
    this.app = app;
    this.stories = [];
    this.undoSteps = [];
  }
  addStory(fonts) {
    const story = new Story(this, fonts);
    this.stories.push(story);
    return story;
  }
  snapshot() {
    return this.stories.map((story) => story.fonts.slice());
  }
  undo() {
    const step = this.undoSteps.pop();
    if (!step) throw new Error('Nothing to undo');
    this.stories.forEach((story, i) => {
      story.fonts = step.fonts[i];
    });
  }
}

class InDesign {
  constructor({ fonts }) {
    this.fonts = fonts.map((f) => new Font(f));
    this.documents = [];
    this.selection = [];
    this.engine = new ScriptEngine(this.globals(), { persistent: false });
  }

  font(ps) {
    return this.fonts.find((f) => f.postscriptName === ps);
  }

  openDocument() {
    const doc = new Doc(this);
    this.documents.push(doc);
    return doc;
  }

  get activeDocument() {
    return this.documents[this.documents.length - 1];
  }

  run(text) {
    return this.engine.run(text);
  }

  get env() {
    return this.engine.env;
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
        return { length: model.documents.length };
      },
      get activeDocument() {
        if (!model.documents.length) throw new Error('No documents are open.');
        return model.activeDocument;
      },
      get selection() {
        return model.selection;
      },
      doScript(fn, language, args, undoMode, label) {
        if (undoMode !== 'ENTIRE_SCRIPT') throw new Error('expected one undo step');
        const doc = model.activeDocument;
        doc.undoSteps.push({ label, fonts: doc.snapshot() });
        fn();
      },
    };
    return {
      app,
      ScriptLanguage: { JAVASCRIPT: 'JAVASCRIPT' },
      UndoModes: { ENTIRE_SCRIPT: 'ENTIRE_SCRIPT' },
    };
  }
}

module.exports = { InDesign, TextFrame, InsertionPoint, Group, Rectangle, Text };
