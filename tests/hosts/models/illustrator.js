// A modelled Illustrator: one script engine for the whole session, text frames
// and groups (locked, hidden), text ranges and characters with fonts, undo of
// whole script calls, and a font list that may hold a damaged font.
'use strict';
const { ScriptEngine } = require('./extendscript.js');

class TextFont {
  constructor({ name, family, style, damaged = false }) {
    const values = { name, family, style };
    for (const key of Object.keys(values)) {
      Object.defineProperty(this, key, {
        get() {
          if (damaged) throw new Error('font cannot be read');
          return values[key];
        },
      });
    }
  }
}

class Character {
  constructor(story, index) {
    const chars = story.fonts;
    this.characterAttributes = {
      get textFont() {
        if (index >= chars.length) throw new Error('character gone');
        return story.fonts[index];
      },
      set textFont(font) {
        story.fonts[index] = font;
      },
    };
  }
}

class TextRange {
  constructor(story, start, end) {
    Object.assign(this, { typename: 'TextRange' });
    this.characters = new Proxy([], {
      get(target, key) {
        if (key === 'length') return end - start;
        if (typeof key === 'string' && /^\d+$/.test(key)) {
          return new Character(story, start + Number(key));
        }
        return target[key];
      },
    });
    this.story = {
      get textRange() {
        return new TextRange(story, 0, story.fonts.length);
      },
    };
    this.characterAttributes = {
      set textFont(font) {
        for (let i = start; i < end; i++) story.fonts[i] = font;
      },
      get textFont() {
        return story.fonts[start];
      },
    };
  }
}

class TextFrame {
  constructor(story, { locked = false, hidden = false } = {}) {
    Object.assign(this, { typename: 'TextFrame', locked, hidden, story });
  }
  get textRange() {
    return new TextRange(this.story, 0, this.story.fonts.length);
  }
  get textRanges() {
    return this.story.fonts.map((_, i) => new TextRange(this.story, i, i + 1));
  }
}

class GroupItem {
  constructor(pageItems, { locked = false, hidden = false } = {}) {
    Object.assign(this, { typename: 'GroupItem', pageItems, locked, hidden });
  }
}

class Illustrator {
  constructor({ fonts }) {
    this.fonts = fonts.map((f) => new TextFont(f));
    this.stories = [];
    this.textFrames = [];
    this.selection = [];
    this.hasDocument = true;
    this.undoSteps = [];
    this.undoWorks = true; // a broken undo leaves the fonts as they are
    this.redraws = 0;
    this.fontScans = 0;
    this.engine = new ScriptEngine(this.globals(), { persistent: true });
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

  addFrame(fontNames, options) {
    const story = { fonts: fontNames.map((n) => this.font(n)) };
    this.stories.push(story);
    const frame = new TextFrame(story, options);
    this.textFrames.push(frame);
    return frame;
  }

  fontNames(frame) {
    return frame.story.fonts.map((f) => f.name);
  }

  snapshot() {
    return this.stories.map((story) => story.fonts.slice());
  }

  // Illustrator undoes a whole script call at a time.
  run(text) {
    const before = this.snapshot();
    const result = this.engine.run(text);
    const changed = this.stories.some((s, i) => s.fonts.some((f, j) => f !== before[i][j]));
    if (changed) this.undoSteps.push(before);
    return result;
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
          throw new Error('No such element');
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
    const app = {
      textFonts,
      get documents() {
        return { length: model.hasDocument ? 1 : 0 };
      },
      get activeDocument() {
        if (!model.hasDocument) throw new Error('No document');
        return { selection: model.selection, textFrames: model.textFrames };
      },
      undo() {
        const step = model.undoSteps.pop();
        if (!step) throw new Error('Nothing to undo');
        if (!model.undoWorks) return;
        model.stories.forEach((story, i) => {
          story.fonts.splice(0, story.fonts.length, ...step[i]);
        });
      },
      redraw() {
        model.redraws++;
      },
    };
    return { app };
  }
}

module.exports = { Illustrator, TextRange, GroupItem };
