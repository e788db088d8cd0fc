// ---- Navigation ------------------------------------------------------------------------------

// Steps the web view natively, so that history and reload behave as the window's own; a page
// without the bridge, or a refused call, falls back to the page's own history.
function nativeNavigate(action) {
  const invoke = window.__SHELL__ && window.__SHELL__.invoke;
  if (typeof invoke !== 'function') {
    fallbackNavigate(action);
    return;
  }
  Promise.resolve()
      .then(() => invoke('webview_navigate', {action: action}))
      .catch(() => fallbackNavigate(action));
}

function fallbackNavigate(action) {
  if (action === 'reload') {
    window.location.reload();
  } else if (action === 'back') {
    window.history.back();
  } else if (action === 'forward') {
    window.history.forward();
  }
}
