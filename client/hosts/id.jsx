// InDesign: the text of the current selection. Every font change is one undo step;
// a try-out goes back by undoing it. LUMO_ID_TRIAL holds "" (no try-out) or
// "<lost>|<document id>:<length>|…": per document the try-out reached, the length of
// its undo history right after the try-out's latest undo step there was made (0 while
// none of its steps is on the text), and <lost> 1 once a step stayed that the try-out
// can no longer take back. LUMO_ID_UNDONE holds "<document id>:<length>|…": where an
// end undid its try-out's step, the length of the undo history right after; while the
// history is so and that step is the only one to redo, it is the try-out's, not the
// user's, and a new step may clear it.
var LMH = (function () {
  var TRIAL = 'LUMO_ID_TRIAL';
  var UNDONE = 'LUMO_ID_UNDONE';
  var TRIAL_STEP = '砚川：试字';
  var NO_TARGET = '先选中文字框，或在文字里选中一段。';
  var REDO = '文档里还有撤销后可以重做的步骤，试字会把它们清掉：先重做回来（或接着改一步），再试字。';
  var RANGE_KINDS = {
    Text: true,
    Character: true,
    Word: true,
    Line: true,
    Paragraph: true,
    TextColumn: true,
    TextStyleRange: true
  };

  // everyItem() gives one value instead of a list when a collection holds one item.
  function asList(value) {
    return value instanceof Array ? value : [value];
  }

  // Fonts are always handed over as objects: a "family<tab>style" text with a
  // Chinese style would be taken for the family's first style.
  function fontName(ps, hint) {
    var all = app.fonts.everyItem();
    var names = asList(all.postscriptName);
    for (var i = 0; i < names.length; i++) {
      if (names[i] === ps) return app.fonts.item(i);
    }
    if (!LMJ.hasHint(hint)) return null;
    var families = asList(all.fontFamily);
    var styles = asList(all.fontStyleName);
    for (var j = 0; j < families.length; j++) {
      if (LMJ.fitsHint(hint, families[j], styles[j])) return app.fonts.item(j);
    }
    return null;
  }

  function targets() {
    if (!app.documents.length) throw new Error('没有打开的文档。');
    var list = [];
    var selection = app.selection;
    for (var i = 0; i < selection.length; i++) {
      var item = selection[i];
      if (!item || !item.isValid) continue;
      var kind = item.constructor.name;
      if (kind === 'TextFrame' || kind === 'Story') {
        list.push(item.texts.item(0));
      } else if (kind === 'InsertionPoint') {
        list.push(item.parentStory.texts.item(0));
      } else if (RANGE_KINDS.hasOwnProperty(kind)) {
        list.push(item);
      } else if (kind === 'Group') {
        var items = item.allPageItems;
        for (var j = 0; j < items.length; j++) {
          if (items[j].constructor.name === 'TextFrame') list.push(items[j].texts.item(0));
        }
      }
    }
    return list;
  }

  function setFont(list, font, label) {
    var failed = 0;
    var lastError = null;
    app.doScript(
      function () {
        for (var i = 0; i < list.length; i++) {
          try {
            list[i].appliedFont = font;
          } catch (e) {
            failed++;
            lastError = e;
          }
        }
      },
      ScriptLanguage.JAVASCRIPT,
      [],
      UndoModes.ENTIRE_SCRIPT,
      label
    );
    if (failed === list.length) throw new Error('字体没有应用上：' + LMJ.errorText(lastError));
  }

  // How the try-out's latest undo step in a document comes off the text, decided before
  // anything changes: "undo" it while it is the last undo step, named as a try-out step
  // and with the undo history as long as right after it; "undone" when the user has
  // undone it and it is the only step to redo; "off" when none of its steps is on the
  // text; "stays" when the user has worked on after it. A step kept from an earlier
  // try-out has the same name; after a change or an undo of the user's own the length
  // differs, and an undo would take the user's work.
  function takeOffPlan(doc, entry) {
    var length = doc.undoHistory.length;
    if (entry.length) {
      if (doc.undoName === TRIAL_STEP && length === entry.length) return 'undo';
      if (length === entry.length - 1 && doc.redoName === TRIAL_STEP && doc.redoHistory.length === 1) return 'undone';
      return 'stays';
    }
    return 'off';
  }

  // Whether a new undo step after the plan would clear steps the user can redo: the
  // only one it may clear is a try-out's own, undone.
  function clearsRedo(doc, plan) {
    var redo = doc.redoHistory.length;
    if (plan === 'undo') return redo > 0;
    if (plan === 'undone') return false;
    return redo > 0 && !(redo === 1 && doc.redoName === TRIAL_STEP && undoneLength(doc) === doc.undoHistory.length);
  }

  function undo(doc) {
    return LMJ.attempt(function () {
      doc.undo();
    });
  }

  function lengths(name) {
    var map = {};
    var parts = ($.getenv(name) || '').split('|');
    for (var i = 0; i < parts.length; i++) {
      var entry = parts[i].split(':');
      if (entry.length === 2) map['d' + entry[0]] = { doc: entry[0], length: Number(entry[1]) };
    }
    return map;
  }

  function lengthsText(map) {
    var parts = [];
    for (var key in map) {
      if (map.hasOwnProperty(key)) parts.push(map[key].doc + ':' + map[key].length);
    }
    return parts.join('|');
  }

  function undoneLength(doc) {
    var undone = lengths(UNDONE)['d' + doc.id];
    return undone ? undone.length : -1;
  }

  function setUndone(doc, length) {
    var undone = lengths(UNDONE);
    if (length < 0) delete undone['d' + doc.id];
    else undone['d' + doc.id] = { doc: String(doc.id), length: length };
    $.setenv(UNDONE, lengthsText(undone));
  }

  // The fonts of the targets, as one text: a step that leaves it as it was changed nothing.
  function fontsOf(list) {
    var parts = [];
    for (var i = 0; i < list.length; i++) {
      try {
        var fonts = asList(list[i].textStyleRanges.everyItem().appliedFont);
        for (var j = 0; j < fonts.length; j++) {
          parts.push(typeof fonts[j] === 'string' ? fonts[j] : fonts[j].postscriptName);
        }
      } catch (e) {
        parts.push('?');
      }
      parts.push('');
    }
    return parts.join('\n');
  }

  function trialState() {
    var text = $.getenv(TRIAL) || '';
    var lost = text.split('|')[0];
    if (lost !== '0' && lost !== '1') return null;
    return { lost: lost === '1', docs: lengths(TRIAL) };
  }

  function saveTrialState(state) {
    var docs = lengthsText(state.docs);
    $.setenv(TRIAL, (state.lost ? '1' : '0') + (docs ? '|' + docs : ''));
  }

  function entryOf(state, doc) {
    var key = 'd' + doc.id;
    if (!state.docs.hasOwnProperty(key)) state.docs[key] = { doc: String(doc.id), length: 0 };
    return state.docs[key];
  }

  return {
    has: function (ps, hint) {
      return fontName(ps, hint) !== null;
    },

    apply: function (ps, trial, hint) {
      var font = fontName(ps, hint);
      if (font === null) throw new Error('InDesign 里还没有这个字体（' + ps + '）。');
      var list = targets();
      if (!list.length) throw new Error(NO_TARGET);
      var doc = app.activeDocument;
      if (!trial) {
        setFont(list, font, '砚川：应用字体');
        return { count: list.length, unit: '处文字' };
      }
      var state = trialState();
      if (state === null) throw new Error(LMJ.NO_TRIAL);
      // In another document the try-out goes on there, one step at a time in each.
      var entry = entryOf(state, doc);
      var plan = takeOffPlan(doc, entry);
      if (clearsRedo(doc, plan)) throw new Error(REDO);
      if (plan === 'undo' && !undo(doc)) plan = 'stays';
      if (plan === 'stays') state.lost = true;
      saveTrialState(state);
      var before = doc.undoHistory.length;
      var fontsBefore;
      try {
        list = targets();
        if (!list.length) throw new Error(NO_TARGET);
        fontsBefore = fontsOf(list);
        setFont(list, font, TRIAL_STEP);
      } catch (e) {
        // The previous step goes back on: the text stays as it left it.
        if (plan === 'undo') {
          LMJ.attempt(function () {
            doc.redo();
          });
        }
        throw e;
      }
      // The step made an undo step when the text changed (the undo history may be full
      // and not grow) or the history grew; that cleared what was to redo. One that
      // changed nothing may have made none: then the previous one, if the user redoes
      // it, is still the step to take off.
      var length = doc.undoHistory.length;
      if (doc.undoName === TRIAL_STEP && (length > before || fontsOf(list) !== fontsBefore)) {
        entry.length = length;
        setUndone(doc, -1);
      }
      saveTrialState(state);
      return { count: list.length, unit: '处文字' };
    },

    trialStart: function () {
      var list = targets();
      if (!list.length) throw new Error('先选中要试字的文字框。');
      if (clearsRedo(app.activeDocument, 'off')) throw new Error(REDO);
      saveTrialState({ lost: false, docs: {} });
      return list.length;
    },

    // True when nothing of the try-out stays on the text: its steps were undone, each
    // in its own document, or it left none; LMJ.CLOSED when that holds for the open
    // documents, but one with a step in it was closed since.
    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (keep || !state) return true;
      var clean = !state.lost;
      var closed = false;
      for (var key in state.docs) {
        if (!state.docs.hasOwnProperty(key) || !state.docs[key].length) continue;
        var entry = state.docs[key];
        var doc = app.documents.itemByID(Number(entry.doc));
        if (!doc.isValid) {
          closed = true;
          continue;
        }
        var plan = takeOffPlan(doc, entry);
        if (plan === 'undo' && !undo(doc)) plan = 'stays';
        if (plan === 'stays') clean = false;
        else if (doc.redoHistory.length === 1) setUndone(doc, doc.undoHistory.length);
      }
      return clean && closed ? LMJ.CLOSED : clean;
    },

    // Read from the text itself: the document's font list names a collection
    // font by the first style of its family.
    docFonts: function () {
      if (!app.documents.length) return [];
      var names = LMJ.nameList();
      var stories = app.activeDocument.stories;
      for (var i = 0; i < stories.length; i++) {
        var fonts;
        try {
          fonts = asList(stories[i].textStyleRanges.everyItem().appliedFont);
        } catch (e) {
          continue;
        }
        for (var j = 0; j < fonts.length; j++) {
          if (typeof fonts[j] === 'string') continue;
          try {
            var name = fonts[j].postscriptName;
            if (typeof name === 'string') names.add(name);
          } catch (e) {}
        }
      }
      return names.list;
    }
  };
})();
