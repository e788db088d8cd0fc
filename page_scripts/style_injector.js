// Adds CSS to the main frame for the find panel, the fullscreen bridge and the site styles.
// A page whose content security policy refuses inline styles still gets the CSS, through a
// constructed style sheet adopted by the document.
(function styleInjectorScript() {
  'use strict';

  const INJECT_STYLE_KEY = '__VEKK_INJECT_STYLE__';
  if (typeof window[INJECT_STYLE_KEY] === 'function') return;

  // Style id -> the constructed sheet adopted for it, so that a second call with the same id
  // finds the carrier when there is no element of that id.
  const adoptedSheetsById = new Map();

  function isHexDigit(ch) {
    return /^[0-9a-fA-F]$/.test(ch);
  }

  function isWhiteSpace(ch) {
    return ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r' || ch === '\f';
  }

  function isNameChar(ch) {
    if (/^[A-Za-z0-9_-]$/.test(ch)) return true;
    const code = ch.charCodeAt(0);
    return code >= 0x80 && code <= 0xffff;
  }

  // Reads the escape that begins at `start` (a backslash). Returns its decoded text and the
  // index after it, or null when the backslash does not begin an escape (before a line break or
  // at the end of the text).
  function readEscape(css, start) {
    const next = css.charAt(start + 1);
    if (next === '' || next === '\n' || next === '\r' || next === '\f') return null;
    if (isHexDigit(next)) {
      let end = start + 1;
      while (end < css.length && end - start - 1 < 6 && isHexDigit(css.charAt(end))) end++;
      const code = parseInt(css.slice(start + 1, end), 16);
      if (end < css.length && isWhiteSpace(css.charAt(end))) {
        // A CR LF pair counts as one white-space character after an escape.
        end += css.charAt(end) === '\r' && css.charAt(end + 1) === '\n' ? 2 : 1;
      }
      const text = code >= 1 && code <= 0x10ffff ? String.fromCodePoint(code) : '\ufffd';
      return {text: text, end: end};
    }
    return {text: next, end: start + 2};
  }

  // Whether the CSS holds an @import rule anywhere: a synchronously replaced constructed sheet
  // drops import rules, so such CSS must keep its style element.
  function containsImport(css) {
    let i = 0;
    while (i < css.length) {
      const ch = css.charAt(i);
      if (ch === '/' && css.charAt(i + 1) === '*') {
        const close = css.indexOf('*/', i + 2);
        i = close === -1 ? css.length : close + 2;
      } else if (ch === '"' || ch === '\'') {
        i++;
        while (i < css.length && css.charAt(i) !== ch) {
          i += css.charAt(i) === '\\' ? 2 : 1;
        }
        i++;
      } else if (ch === '\\') {
        const escape = readEscape(css, i);
        i = escape ? escape.end : i + 1;
      } else if (ch === '@') {
        let keyword = '';
        let j = i + 1;
        while (j < css.length) {
          const c = css.charAt(j);
          if (c === '\\') {
            const escape = readEscape(css, j);
            if (!escape) break;
            keyword += escape.text;
            j = escape.end;
          } else if (isNameChar(c)) {
            keyword += c;
            j++;
          } else {
            break;
          }
        }
        if (keyword.toLowerCase() === 'import') return true;
        i = j > i + 1 ? j : i + 1;
      } else {
        i++;
      }
    }
    return false;
  }

  function injectWithAdoptedStyleSheet(css, id) {
    try {
      if (typeof CSSStyleSheet !== 'function' || !('adoptedStyleSheets' in document)) return null;
      if (!CSSStyleSheet.prototype || typeof CSSStyleSheet.prototype.replaceSync !== 'function') {
        return null;
      }
      if (containsImport(css)) return null;
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
      document.adoptedStyleSheets = Array.from(document.adoptedStyleSheets).concat([sheet]);
      if (Array.from(document.adoptedStyleSheets).indexOf(sheet) === -1) return null;
      if (id) adoptedSheetsById.set(id, sheet);
      return sheet;
    } catch (error) {
      return null;
    }
  }

  const injectStyle = function(css, id) {
    if (id) {
      const existing = document.getElementById(id);
      if (existing) return existing;
      if (adoptedSheetsById.has(id)) {
        const sheet = adoptedSheetsById.get(id);
        let adopted = false;
        try {
          adopted = Array.from(document.adoptedStyleSheets).indexOf(sheet) !== -1;
        } catch (error) {
          adopted = false;
        }
        if (adopted) return sheet;
        adoptedSheetsById.delete(id);
      }
    }
    const style = document.createElement('style');
    if (id) style.id = id;
    style.textContent = css;
    const parent = document.head || document.body || document.documentElement;
    if (parent) parent.appendChild(style);
    if (!style.sheet) {
      const sheet = injectWithAdoptedStyleSheet(css, id);
      if (sheet) {
        if (style.parentNode) style.parentNode.removeChild(style);
        return sheet;
      }
    }
    return style;
  };
  window[INJECT_STYLE_KEY] = injectStyle;
  // The other scripts call the injector through the reserved object, so that a site's own global
  // of the same name changes nothing of what they do.
  if (window.__VEKK__) window.__VEKK__.injectStyle = injectStyle;
})();
