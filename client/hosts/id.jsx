// InDesign: the text of the current selection. Every font change is one undo step;
// a try-out goes back by undoing it. LUMO_ID_TRIAL holds "" (no try-out) or
// "<document id>|<length>|<lost>": the length of the document's undo history
// right after the try-out's latest undo step was made (0 while it made none), and
// 1 once a step stayed that the try-out can no longer take back.
var LMH = (function () {
  var TRIAL = 'LUMO_ID_TRIAL';
  var TRIAL_STEP = '砚川：试字';
  var NO_TARGET = '先选中文字框，或在文字里选中一段。';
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

  // Takes the try-out's latest undo step off the text, and tells whether it is off:
  // undone here only while it is still the document's last undo step, named as a
  // try-out step and with the undo history as long as right after it; already off
  // when it is the step to redo, one below. A step kept from an earlier try-out has
  // the same name; after a change or an undo of the user's own the length differs,
  // and an undo would take the user's work.
  function takeOff(doc, state) {
    try {
      var length = doc.undoHistory.length;
      if (doc.undoName === TRIAL_STEP && length === state.length) {
        doc.undo();
        return true;
      }
      return length === state.length - 1 && doc.redoName === TRIAL_STEP;
    } catch (e) {
      return false;
    }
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
    var parts = ($.getenv(TRIAL) || '').split('|');
    if (parts.length !== 3) return null;
    return { doc: parts[0], length: Number(parts[1]), lost: parts[2] === '1' };
  }

  function saveTrialState(state) {
    $.setenv(TRIAL, [state.doc, state.length, state.lost ? '1' : '0'].join('|'));
  }

  function isTrialDocument(state, doc) {
    return state !== null && String(doc.id) === state.doc;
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
      var state = trial ? trialState() : null;
      if (state !== null && !isTrialDocument(state, doc)) {
        // In another document the step starts the try-out afresh there; what the
        // try-out left in the first one stays.
        state = { doc: String(doc.id), length: 0, lost: state.lost || state.length > 0 };
        saveTrialState(state);
      }
      if (state !== null && state.length) {
        // The previous try-out step goes, so the text holds one step at a time. Under
        // a change of the user's own it stays, and this step starts afresh.
        if (!takeOff(doc, state)) {
          state.lost = true;
          saveTrialState(state);
        }
        list = targets();
        if (!list.length) throw new Error(NO_TARGET);
      }
      var before = doc.undoHistory.length;
      var fontsBefore = state !== null ? fontsOf(list) : null;
      setFont(list, font, trial ? TRIAL_STEP : '砚川：应用字体');
      // The step made an undo step when the text changed (the undo history may be full
      // and not grow) or the history grew. One that changed nothing may have made none:
      // then the previous one, if the user redoes it, is still the step to take off.
      var length = doc.undoHistory.length;
      if (state !== null && doc.undoName === TRIAL_STEP && (length > before || fontsOf(list) !== fontsBefore)) {
        state.length = length;
        saveTrialState(state);
      }
      return { count: list.length, unit: '处文字' };
    },

    trialStart: function () {
      var list = targets();
      if (!list.length) throw new Error('先选中要试字的文字框。');
      saveTrialState({ doc: String(app.activeDocument.id), length: 0, lost: false });
      return list.length;
    },

    // True when nothing of the try-out stays on the text: its last step was undone,
    // or it left none.
    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (keep || !state) return true;
      if (!app.documents.length || !isTrialDocument(state, app.activeDocument)) return !state.length && !state.lost;
      if (state.length && !takeOff(app.activeDocument, state)) return false;
      return !state.lost;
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
