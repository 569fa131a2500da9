// Illustrator keeps its script engine between calls. The host script LM lives on
// in it, holding the try-out snapshot and the font index cache; it is defined
// again only when its version marker changes. LMH, LMR and LMA are defined anew
// by every call.
if (typeof LM === 'undefined' || LM.__cv !== '7c31e9d052') {
  LM = (function () {
    var UNIT = '个文字对象';
    var TRIAL_LIMIT = 5000;
    // The try-out: `docs`, per document it reached, the document, its targets there and
    // the text of the targets (characters and the font of each) right before the
    // try-out's latest step there and right after it (null while none of its steps is
    // on the text); and `lost`, whether a step stayed that it can no longer take back.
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

    // The text of each target: its characters and the name of the font of each, and a
    // key that is the same only for the same text. A target that cannot be read is gone.
    function textsOf(list) {
      var texts = [];
      for (var i = 0; i < list.length; i++) {
        try {
          var characters = list[i].characters;
          var fonts = [];
          for (var j = 0; j < characters.length; j++) {
            try {
              fonts.push(characters[j].characterAttributes.textFont.name);
            } catch (e) {
              fonts.push('');
            }
          }
          var contents = list[i].contents;
          texts.push({ fonts: fonts, key: contents.length + ':' + contents + '|' + fonts.join('|') });
        } catch (e) {
          texts.push({ fonts: null, key: '' });
        }
      }
      return texts;
    }

    function same(a, b) {
      return a.key === b.key;
    }

    function allSame(a, b) {
      for (var i = 0; i < a.length; i++) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }

    function isFront(doc) {
      return app.documents.length > 0 && app.activeDocument == doc;
    }

    function isOpen(doc) {
      for (var i = 0; i < app.documents.length; i++) {
        if (app.documents[i] == doc) return true;
      }
      return false;
    }

    function bringToFront(doc) {
      return LMJ.attempt(function () {
        if (app.activeDocument != doc) app.activeDocument = doc;
      });
    }

    // The try-out's part in the document in front, or null.
    function frontPart() {
      for (var i = 0; i < snap.docs.length; i++) {
        if (isFront(snap.docs[i].doc)) return snap.docs[i];
      }
      return null;
    }

    function addPart(list) {
      var part = { doc: app.activeDocument, t: list, pre: textsOf(list), post: null };
      snap.docs.push(part);
      return part;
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

    function undo() {
      app.undo();
    }

    function redo() {
      app.redo();
    }

    // Takes the try-out's latest step in a document off the text, and tells whether none
    // of its steps is on it. Illustrator names no undo steps and tells nothing of what an
    // undo would take: the step is undone only while the targets are exactly as it left
    // them, and an undo counts as the step's only while it brings targets back to the
    // text from before the step and touches no other text of theirs. Anything else means
    // the user has moved on: what the undo took is redone and nothing changes. Only with
    // that document in front: in another one the undo would take the user's work.
    function back(part) {
      if (!part.post) return true;
      if (!isFront(part.doc)) return false;
      var now = textsOf(part.t);
      if (allSame(now, part.pre)) {
        part.post = null;
        return true;
      }
      if (!allSame(now, part.post)) return false;
      // A step may be one undo step per target: each undo must bring some back.
      for (var undos = 0; ; undos++) {
        if (!LMJ.attempt(undo)) return undos > 0 && restoreRest(part);
        var after = textsOf(part.t);
        var returned = 0;
        var foreign = false;
        for (var i = 0; i < after.length; i++) {
          if (same(after[i], now[i])) continue;
          if (same(after[i], part.pre[i]) && same(now[i], part.post[i])) returned++;
          else foreign = true;
        }
        if (foreign || !returned) {
          LMJ.attempt(redo);
          return undos > 0 && restoreRest(part);
        }
        now = after;
        if (allSame(now, part.pre)) {
          part.post = null;
          return true;
        }
      }
    }

    // Gives the targets that still hold the step's text exactly the fonts they had
    // before it, character by character: the same characters are in the same places.
    function restoreRest(part) {
      var now = textsOf(part.t);
      var found = {};
      for (var i = 0; i < part.t.length; i++) {
        if (!same(now[i], part.post[i])) continue;
        var fonts = part.pre[i].fonts;
        var characters = part.t[i].characters;
        for (var j = 0; j < fonts.length; j++) {
          var key = 'k' + fonts[j];
          if (!found.hasOwnProperty(key)) found[key] = findFont(fonts[j]);
          var font = found[key];
          if (!font) continue;
          try {
            characters[j].characterAttributes.textFont = font;
          } catch (e) {}
        }
      }
      if (!allSame(textsOf(part.t), part.pre)) return false;
      part.post = null;
      return true;
    }

    return {
      apply: function (ps, trial) {
        return LMJ.run(function () {
          var font = findFont(ps);
          if (!font) throw new Error('Illustrator 里找不到这个字体（' + ps + '）。');
          if (trial) {
            if (!snap) throw new Error(LMJ.NO_TRIAL);
            // In another document the try-out goes on there, on what is selected there;
            // what it left in the first one stays there until the end.
            var part = frontPart();
            var taken = null;
            if (!part) {
              part = addPart(trialTargets());
            } else {
              taken = part.post;
              if (!back(part)) {
                snap.lost = true;
                taken = null;
              }
            }
            part.pre = textsOf(part.t);
            var count = setFont(part.t, font);
            var post = textsOf(part.t);
            // A step that changed nothing leaves the one it took off the step to take
            // off, should the user redo it.
            part.post = allSame(post, part.pre) ? taken : post;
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
          snap = { docs: [], lost: false };
          addPart(list);
          return list.length;
        });
      },

      // True when nothing of the try-out stays on the text; LMJ.CLOSED when that holds
      // for the open documents, but one with a step in it was closed since. Its step
      // comes off in each document it reached, brought to the front for it; the one in
      // front before comes back.
      trialEnd: function (keep) {
        return LMJ.run(function () {
          var clean = true;
          var closed = false;
          if (snap && !keep) {
            clean = !snap.lost;
            var front = app.documents.length ? app.activeDocument : null;
            for (var i = 0; i < snap.docs.length; i++) {
              var part = snap.docs[i];
              if (!part.post) continue;
              if (!isOpen(part.doc)) closed = true;
              else if (!bringToFront(part.doc) || !back(part)) clean = false;
            }
            if (front !== null && !bringToFront(front)) clean = false;
            app.redraw();
          }
          snap = null;
          return clean && closed ? LMJ.CLOSED : clean;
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
  LM.__cv = '7c31e9d052';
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
