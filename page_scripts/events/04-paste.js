
// ---- Paste as plain text
// ------------------------------------------------------------------------- While the flag is up,
// the next paste event inserts only the clipboard's plain text. The engine performs the paste
// itself and decides whether this page may read the clipboard at all.

let pasteAsPlainTextPending = false;

function triggerPasteAsPlainText() {
  pasteAsPlainTextPending = true;
  try {
    document.execCommand('paste');
  } finally {
    setTimeout(guard(() => {
      pasteAsPlainTextPending = false;
    }),
        100);
  }
}
