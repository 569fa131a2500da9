// Illustrator keeps its script engine between calls. The host script LM lives on
// in it, holding the try-out snapshot and the font index cache; it is defined
// again only when its version marker changes. LMH, LMR and LMA are defined anew
// by every call.
if (typeof LM === 'undefined' || LM.__cv !== 'c41d7a9e36') {
  LM = (function () {
    var UNIT = '个文字对象';
    var TRIAL_LIMIT = 5000;
    // The try-out: its document, its targets with the runs of fonts they had at the
    // start and the length of their stories then, the font of its last step, every
    // font its steps put on the text, and whether a step stayed elsewhere.
    var snap = null;
    var fontIdx = {};

    // getByName fails outright when any one font cannot be read, so the scan
    // guards each font and remembers where it found one.
    function findFont(ps) {
      try {
        return app.textFonts.getByName(ps);
      } catch (e) {}
      var fonts = app.textFonts;
      if (fontIdx.hasOwnProperty('k' + ps)) {
        try {
          var known = fonts[fontIdx['k' + ps]];
          if (known.name === ps) return known;
        } catch (e) {}
      }
      for (var i = 0; i < fonts.length; i++) {
        try {
          var font = fonts[i];
          if (font.name === ps) {
            fontIdx['k' + ps] = i;
            return font;
          }
        } catch (e) {}
      }
      return null;
    }

    function collect(items, list) {
      for (var i = 0; i < items.length; i++) {
        var item = items[i];
        if (!item || item.locked || item.hidden) continue;
        if (item.typename === 'TextFrame') list.push(item.textRange);
        else if (item.typename === 'GroupItem') collect(item.pageItems, list);
      }
    }

    function targets() {
      if (!app.documents.length) throw new Error('没有打开的文档。');
      var selection = app.activeDocument.selection;
      if (selection && selection.typename === 'TextRange') {
        // A bare insertion point stands for its whole story.
        return [selection.characters.length ? selection : selection.story.textRange];
      }
      var list = [];
      if (selection) collect(selection, list);
      return list;
    }

    // A target removed since it was taken is passed over; with none left the error stands.
    function setFont(list, font) {
      var changed = 0;
      var lastError = null;
      for (var i = 0; i < list.length; i++) {
        try {
          list[i].characterAttributes.textFont = font;
          changed++;
        } catch (e) {
          lastError = e;
        }
      }
      if (!changed && lastError) throw lastError;
      return changed;
    }

    // Runs of one font: [start, length, font name].
    function runsOf(range) {
      var characters = range.characters;
      var runs = [];
      var run = null;
      for (var i = 0; i < characters.length; i++) {
        var name;
        try {
          name = characters[i].characterAttributes.textFont.name;
        } catch (e) {
          name = run ? run[2] : null;
        }
        if (run && run[2] === name) {
          run[1]++;
        } else {
          run = [i, 1, name];
          runs.push(run);
        }
      }
      return runs;
    }

    function storyLength(range) {
      return range.story.textRange.characters.length;
    }

    // Typing or deleting moves every character after it: runs recorded by position no
    // longer name the right characters.
    function lengthChanged(target) {
      return storyLength(target.range) !== target.length;
    }

    function snapshotIntact() {
      for (var i = 0; i < snap.t.length; i++) {
        try {
          var characters = snap.t[i].range.characters;
          var runs = snap.t[i].runs;
          for (var j = 0; j < runs.length; j++) {
            if (characters[runs[j][0]].characterAttributes.textFont.name !== runs[j][2]) return false;
          }
        } catch (e) {
          return false;
        }
      }
      return true;
    }

    // Whether every character of the targets still holds the font of the try-out step.
    function holdsTrialFont() {
      for (var i = 0; i < snap.t.length; i++) {
        try {
          var characters = snap.t[i].range.characters;
          for (var j = 0; j < characters.length; j++) {
            if (characters[j].characterAttributes.textFont.name !== snap.font) return false;
          }
        } catch (e) {
          return false;
        }
      }
      return true;
    }

    function tried(name) {
      return snap.tried.hasOwnProperty('k' + name);
    }

    // Gives the characters that hold a font of the try-out their fonts from the
    // snapshot; the others carry changes of the user's own. A target whose story
    // changed length is left as it is.
    function restoreRuns() {
      for (var i = 0; i < snap.t.length; i++) {
        var characters;
        try {
          if (lengthChanged(snap.t[i])) continue;
          characters = snap.t[i].range.characters;
        } catch (e) {
          continue;
        }
        var runs = snap.t[i].runs;
        for (var j = 0; j < runs.length; j++) {
          var font = findFont(runs[j][2]);
          if (!font) continue;
          var end = runs[j][0] + runs[j][1];
          for (var k = runs[j][0]; k < end && k < characters.length; k++) {
            try {
              var attributes = characters[k].characterAttributes;
              if (tried(attributes.textFont.name)) attributes.textFont = font;
            } catch (e) {}
          }
        }
      }
    }

    // Whether a character holds a font that the try-out put there instead of the one
    // the snapshot recorded. A target that cannot be read any more holds nothing.
    function leftOver() {
      for (var i = 0; i < snap.t.length; i++) {
        try {
          var characters = snap.t[i].range.characters;
          var runs = snap.t[i].runs;
          for (var j = 0; j < runs.length; j++) {
            for (var k = runs[j][0]; k < runs[j][0] + runs[j][1] && k < characters.length; k++) {
              var name = characters[k].characterAttributes.textFont.name;
              if (name !== runs[j][2] && tried(name)) return true;
            }
          }
        } catch (e) {}
      }
      return false;
    }

    function inTrialDocument() {
      return app.documents.length > 0 && app.activeDocument == snap.doc;
    }

    function takeSnapshot(list, lost) {
      var saved = [];
      for (var j = 0; j < list.length; j++) {
        saved.push({ range: list[j], runs: runsOf(list[j]), length: storyLength(list[j]) });
      }
      snap = { doc: app.activeDocument, t: saved, applied: false, font: null, tried: {}, lost: lost };
    }

    // The targets of a try-out, at most TRIAL_LIMIT characters in all.
    function trialTargets() {
      var list = targets();
      if (!list.length) throw new Error('先选中要试字的文字对象。');
      var total = 0;
      for (var i = 0; i < list.length; i++) {
        total += list[i].characters.length;
        if (total > TRIAL_LIMIT) {
          throw new Error('选中的文字太多（超过 5000 字），试字只支持少量文字。');
        }
      }
      return list;
    }

    // Undo the try-out step, then check it against the snapshot and repair the
    // runs that the undo did not bring back. Illustrator names no undo steps, so
    // the undo is made only while the targets hold just the step's font and the
    // step changed them, and it is redone when it left them so: then it took a
    // change of the user's own, made after the step. Only in the try-out's own
    // document: elsewhere the undo would take back the user's work.
    function back() {
      if (!snap.applied || !inTrialDocument()) return;
      snap.applied = false;
      if (!snapshotIntact()) undoStep();
    }

    function undoStep() {
      if (holdsTrialFont()) {
        var undone = false;
        try {
          app.undo();
          undone = true;
        } catch (e) {}
        if (undone && holdsTrialFont()) {
          try {
            app.redo();
          } catch (e) {}
        } else if (snapshotIntact()) {
          return;
        }
      }
      restoreRuns();
    }

    return {
      apply: function (ps, trial) {
        return LMJ.run(function () {
          var font = findFont(ps);
          if (!font) throw new Error('Illustrator 里找不到这个字体（' + ps + '）。');
          // In another document a try-out step starts a try-out of its own there;
          // what the first one left in its document stays.
          if (trial && snap && !inTrialDocument()) {
            takeSnapshot(trialTargets(), snap.lost || snap.applied || leftOver());
          }
          if (trial && snap) {
            back();
            var ranges = [];
            for (var i = 0; i < snap.t.length; i++) ranges.push(snap.t[i].range);
            var count = setFont(ranges, font);
            snap.applied = true;
            snap.font = font.name;
            snap.tried['k' + font.name] = true;
            app.redraw();
            return { count: count, unit: UNIT };
          }
          var list = targets();
          if (!list.length) throw new Error('先选中文字对象，或在文字里选中一段。');
          setFont(list, font);
          app.redraw();
          return { count: list.length, unit: UNIT };
        });
      },

      trialStart: function () {
        return LMJ.run(function () {
          var list = trialTargets();
          takeSnapshot(list, false);
          return list.length;
        });
      },

      // True when nothing of the try-out stays on the text.
      trialEnd: function (keep) {
        return LMJ.run(function () {
          var clean = true;
          if (snap && !keep) {
            back();
            clean = !snap.applied && !snap.lost && !leftOver();
            app.redraw();
          }
          snap = null;
          return clean;
        });
      },

      docFonts: function () {
        return LMJ.run(function () {
          if (!app.documents.length) return [];
          var names = LMJ.nameList();
          var frames = app.activeDocument.textFrames;
          for (var i = 0; i < frames.length && i < 3000; i++) {
            try {
              var ranges = frames[i].textRanges;
              for (var j = 0; j < ranges.length && j < 400; j++) {
                names.add(ranges[j].characterAttributes.textFont.name);
              }
            } catch (e) {}
          }
          return names.list;
        });
      }
    };
  })();
  LM.__cv = 'c41d7a9e36';
}

// The name under which Illustrator knows a font; fonts that cannot be read are passed over.
function LMR(ps, hint) {
  try {
    app.textFonts.getByName(ps);
    return ps;
  } catch (e) {}
  if (!LMJ.hasHint(hint)) return null;
  var fonts = app.textFonts;
  for (var i = 0; i < fonts.length; i++) {
    try {
      if (LMJ.fitsHint(hint, fonts[i].family, fonts[i].style)) return fonts[i].name;
    } catch (e) {}
  }
  return null;
}

// Reads back a reply of LM; the text is always LM's own JSON output.
function LMA(text) {
  var reply = eval('(' + text + ')');
  if (!reply.ok) throw new Error(reply.error);
  return reply.data;
}

var LMH = {
  has: function (ps, hint) {
    return LMR(ps, hint) !== null;
  },
  apply: function (ps, trial, hint) {
    return LMA(LM.apply(LMR(ps, hint) || ps, trial));
  },
  trialStart: function () {
    return LMA(LM.trialStart());
  },
  trialEnd: function (keep) {
    return LMA(LM.trialEnd(keep));
  },
  docFonts: function () {
    return LMA(LM.docFonts());
  }
};
