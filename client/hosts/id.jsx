// InDesign: the text of the current selection. Every font change is one undo step;
// a try-out goes back by undoing it. LUMO_ID_TRIAL holds "" (no try-out),
// "on|<document id>" (started) or "applied|<document id>" (a try-out step was
// the last undo step of that document).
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

  // Undoes the try-out step only while it is still the document's last undo step:
  // after a change of the user's own, an undo would take that change instead.
  function undoTrialStep(doc) {
    try {
      if (doc.undoName !== TRIAL_STEP) return false;
      doc.undo();
      return true;
    } catch (e) {
      return false;
    }
  }

  function trialState() {
    var text = $.getenv(TRIAL) || '';
    var bar = text.indexOf('|');
    if (bar < 0) return null;
    return { applied: text.substring(0, bar) === 'applied', doc: text.substring(bar + 1) };
  }

  function setTrialState(applied, doc) {
    $.setenv(TRIAL, (applied ? 'applied|' : 'on|') + doc.id);
  }

  // A try-out belongs to the document it was started in; its step can be undone
  // only there.
  function appliedHere(state) {
    return state !== null && state.applied && String(app.activeDocument.id) === state.doc;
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
      var state = trialState();
      if (trial && appliedHere(state)) {
        // The previous try-out step goes, so the text holds one step at a time;
        // from here on no step is on the text until this one succeeds. Under a
        // change of the user's own it stays, and this step starts afresh.
        setTrialState(false, doc);
        if (undoTrialStep(doc)) {
          list = targets();
          if (!list.length) throw new Error(NO_TARGET);
        }
      }
      setFont(list, font, trial ? TRIAL_STEP : '砚川：应用字体');
      // In another document, or after a change of the user's own, the step
      // starts a try-out of its own.
      if (trial && state) setTrialState(true, doc);
      return { count: list.length, unit: '处文字' };
    },

    trialStart: function () {
      var list = targets();
      if (!list.length) throw new Error('先选中要试字的文字框。');
      setTrialState(false, app.activeDocument);
      return list.length;
    },

    trialEnd: function (keep) {
      var state = trialState();
      $.setenv(TRIAL, '');
      if (!keep && app.documents.length && appliedHere(state)) undoTrialStep(app.activeDocument);
      return true;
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
