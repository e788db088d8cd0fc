
// ---- Editing helpers and clipboard fallbacks ---------------------------------------------------
// On Windows and Linux the engine can leave Control+C, X, V and A undone for some editable
// elements; these handlers do them through the document's editing commands. A paste falls back
// to the asynchronous clipboard interface, which the engine grants only to a user's gesture.

function isEditableElement(element) {
  if (!element) return false;
  const tag = (element.tagName || '').toLowerCase();
  return tag === 'input' || tag === 'textarea' || element.isContentEditable === true;
}

function hasSelectedText() {
  const selection = window.getSelection ? window.getSelection() : null;
  return !!selection && String(selection).length > 0;
}

const NON_TEXT_INPUT_TYPES = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

function isTextInputElement(element) {
  if (!element || (element.tagName || '').toLowerCase() !== 'input') return false;
  const type = (element.getAttribute('type') || 'text').toLowerCase();
  return !NON_TEXT_INPUT_TYPES.has(type);
}

function selectEditableElement(element) {
  if (typeof element.select === 'function') {
    element.select();
    return true;
  }
  if (element.isContentEditable) {
    const selection = window.getSelection ? window.getSelection() : null;
    if (!selection) return false;
    const range = document.createRange();
    range.selectNodeContents(element);
    selection.removeAllRanges();
    selection.addRange(range);
    return true;
  }
  return false;
}

function canPasteIntoEditableElement(element) {
  if (!isEditableElement(element)) return false;
  const tag = element.tagName.toLowerCase();
  if (tag === 'input') return isTextInputElement(element) && !element.disabled && !element.readOnly;
  if (tag === 'textarea') return !element.disabled && !element.readOnly;
  return true;
}

function insertTextIntoEditableElement(element, text) {
  if (!text) return;
  let inserted = false;
  try {
    inserted = document.execCommand('insertText', false, text);
  } catch (e) {
    inserted = false;
  }
  if (inserted) return;
  const tag = element.tagName.toLowerCase();
  if ((isTextInputElement(element) || tag === 'textarea') &&
      typeof element.setRangeText === 'function') {
    const end = element.value.length;
    const start = typeof element.selectionStart === 'number' ? element.selectionStart : end;
    const stop = typeof element.selectionEnd === 'number' ? element.selectionEnd : end;
    element.setRangeText(text, start, stop, 'end');
    element.dispatchEvent(new Event('input', {bubbles: true}));
  }
}

let clipboardPasteFallbackTarget = null;
let clipboardPasteFallbackArmedAt = 0;
const CLIPBOARD_PASTE_FALLBACK_TTL_MS = 5000;

function pasteClipboardText(element) {
  const clipboard = navigator.clipboard;
  if (!clipboard || typeof clipboard.readText !== 'function') return;
  clipboard.readText().then((text) => insertTextIntoEditableElement(element, text)).catch(() => {});
}

// The clipboard keys are acted on only when the page's own handlers left them alone: an editor
// keeps its own select-all, copy, cut and paste, and sees the key uncancelled. The press is
// looked at in the capture phase, and acted on at the end of its dispatch, from a listener of the
// window added meanwhile, which runs after every handler the page has on the way (a key the page
// stopped never gets there, and the engine's own editing or the menu answers it).
let clipboardShortcutPress = null;

function handleClipboardShortcut(event) {
  clipboardShortcutPress = null;
  window.removeEventListener('keydown', finishClipboardShortcut, false);
  if (!event.isTrusted || !isNonMacDesktop()) return;
  if (!event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
  const key = String(event.key || '').toLowerCase();
  if (key !== 'c' && key !== 'x' && key !== 'v' && key !== 'a') return;
  clipboardShortcutPress = event;
  window.addEventListener('keydown', finishClipboardShortcut, false);
}

const finishClipboardShortcut = guard(function(event) {
  window.removeEventListener('keydown', finishClipboardShortcut, false);
  if (clipboardShortcutPress !== event) return;
  clipboardShortcutPress = null;
  // A key the page cancelled is the page's: a field the site blocks, an editor that pasted.
  if (event.defaultPrevented) return;
  actOnClipboardShortcut(event);
});

function actOnClipboardShortcut(event) {
  const key = String(event.key || '').toLowerCase();
  const active = document.activeElement;
  if (key === 'c') {
    if (isEditableElement(active) || hasSelectedText()) {
      document.execCommand('copy');
      event.preventDefault();
    }
  } else if (key === 'x') {
    if (isEditableElement(active)) {
      document.execCommand('cut');
      event.preventDefault();
    }
  } else if (key === 'v') {
    if (!canPasteIntoEditableElement(active)) return;
    // The engine's own paste goes first; the key release pastes only when no paste event came.
    if (!event.repeat) {
      clipboardPasteFallbackTarget = active;
      clipboardPasteFallbackArmedAt = Date.now();
    } else if (clipboardPasteFallbackTarget === active) {
      clipboardPasteFallbackArmedAt = Date.now();
    }
  } else if (key === 'a') {
    if (isEditableElement(active) && selectEditableElement(active)) event.preventDefault();
  }
}

function installClipboardFallbacks() {
  document.addEventListener('keydown', guard(handleClipboardShortcut), true);
  document.addEventListener('keyup', guard(handleClipboardPasteFallback), true);
  document.addEventListener('paste', guard(handlePaste), true);
}

function handleClipboardPasteFallback(event) {
  if (!event.isTrusted || !isNonMacDesktop()) return;
  if (String(event.key || '').toLowerCase() !== 'v') return;
  const target = clipboardPasteFallbackTarget;
  const armedAt = clipboardPasteFallbackArmedAt;
  clipboardPasteFallbackTarget = null;
  if (!target) return;
  if (Date.now() - armedAt > CLIPBOARD_PASTE_FALLBACK_TTL_MS) return;
  if (document.activeElement !== target || !canPasteIntoEditableElement(target)) return;
  pasteClipboardText(target);
}

// Any paste disarms the fallback, also one that the page handles at its window and keeps from
// the document: this listener is the window's first, added when the script starts, before the
// site's own scripts run.
function installPasteFallbackDisarm() {
  window.addEventListener('paste', guard(function() {
    clipboardPasteFallbackTarget = null;
  }),
      true);
}

function handlePaste(event) {
  clipboardPasteFallbackTarget = null;
  if (!pasteAsPlainTextPending) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  const data = event.clipboardData;
  const text = data ? data.getData('text/plain') : '';
  if (text) document.execCommand('insertText', false, text);
}

// Stops the key that confirms an input-method candidate from reaching the page's own handlers
// (which would take it for a submit); the engine still uses it to commit the text.
function handleInputMethodEnter(event) {
  if ((event.key === 'Enter' && event.keyCode === 229) || event.key === 'Process') {
    event.stopPropagation();
  }
}

function installInputMethodEnterGuard() {
  document.addEventListener('keydown', guard(handleInputMethodEnter), true);
}
