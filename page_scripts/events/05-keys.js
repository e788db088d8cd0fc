
// ---- Keys, fullscreen and the platform ---------------------------------------------------------

function handleShortcut(event) {
  const action =
      Object.prototype.hasOwnProperty.call(shortcuts, event.key) ? shortcuts[event.key] : null;
  if (!action) return;
  event.preventDefault();
  action();
}

// On Windows and Linux every Control shortcut of the table is the page's; on a Mac the menu's
// key equivalents answer all but the two scroll keys.
// A document without an origin of its own (the engine's error page) can neither store a zoom nor
// reach the native side, so its keys are left to the menu.
function isWebShortcut(event) {
  if (window.origin === 'null') return false;
  if (!Object.prototype.hasOwnProperty.call(shortcuts, event.key)) return false;
  if (isNonMacDesktop()) return event.ctrlKey;
  return (/mac/i.test(getDesktopPlatform()) && event.metaKey &&
      (event.key === 'ArrowUp' || event.key === 'ArrowDown'));
}

// A shortcut acts on its key's release, and only when the page's own handlers left its key
// press alone. Such a press is claimed (cancelled) at the end of its dispatch, which tells the
// engine that the page took the key, so the window's menu does not answer it as well; a press
// the page cancelled itself stays the page's (an editor's Control+[ outdents, and the release
// must not then go back in history). The scroll keys have no menu item, and their press keeps
// its default (a text field moves the caret).
let webShortcutPress = null;

function watchWebShortcut(event) {
  webShortcutPress = null;
  window.removeEventListener('keydown', claimWebShortcut, false);
  if (!event.isTrusted || !isWebShortcut(event)) return;
  webShortcutPress = {event: event, claimed: false};
  // Added during the dispatch, so it runs after every handler the page has on the way.
  window.addEventListener('keydown', claimWebShortcut, false);
}

const claimWebShortcut = guard(function(event) {
  window.removeEventListener('keydown', claimWebShortcut, false);
  const press = webShortcutPress;
  if (!press || press.event !== event || event.defaultPrevented) return;
  if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') event.preventDefault();
  press.claimed = true;
});

// Key release: the release of a claimed press, also when the modifier was let go first.
function handleWebShortcut(event) {
  const press = webShortcutPress;
  if (!press || !press.claimed || press.event.code !== event.code) return;
  webShortcutPress = null;
  event.preventDefault();
  handleShortcut(press.event);
}

// Leaves element fullscreen when the page shows one (the fullscreen bridge then takes the window
// out of fullscreen too); otherwise flips the window's own fullscreen.
function toggleNativeFullscreen(currentWindow) {
  Promise.resolve()
      .then(() => currentWindow.isFullscreen())
      .then((isFullscreen) => {
        if (document.fullscreenElement && typeof document.exitFullscreen === 'function') {
          return document.exitFullscreen();
        }
        return currentWindow.setFullscreen(!isFullscreen);
      })
      .catch((error) => {
        console.warn('[Vekk] Failed to toggle native fullscreen:', error);
      });
}

function handleWindowFullscreenShortcut(event) {
  if (!event.isTrusted || event.repeat || event.key !== 'F11' || !isNonMacDesktop()) return;
  // A key the page cancelled is the page's; a document without an origin (the engine's error
  // page) cannot reach the window, so the menu's item answers there.
  if (event.defaultPrevented || window.origin === 'null') return;
  const shell = window.__SHELL__;
  const currentWindow =
      shell && typeof shell.currentWindow === 'function' ? shell.currentWindow() : null;
  if (!currentWindow) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  toggleNativeFullscreen(currentWindow);
}

// The page shortcuts and the fullscreen key, unless the configuration turns them off.
function installWebShortcuts() {
  if (pageConfig.disabled_web_shortcuts === true) return;
  document.addEventListener('keydown', guard(handleWindowFullscreenShortcut), true);
  window.addEventListener('keydown', guard(watchWebShortcut), true);
  document.addEventListener('keyup', guard(handleWebShortcut), false);
}

function getDesktopPlatform() {
  const data = navigator.userAgentData;
  if (data && data.platform) return data.platform;
  if (navigator.platform) return navigator.platform;
  return navigator.userAgent || '';
}

function isNonMacDesktop() {
  return /win|linux/i.test(getDesktopPlatform());
}

// Whether the window shows no title bar, so the page needs a strip to drag the window by.
function hasImmersiveHeader(config) {
  const cfg = config || pageConfig;
  if (/mac/i.test(getDesktopPlatform())) return cfg.hide_title_bar === true;
  return cfg.hide_window_decorations === true;
}
