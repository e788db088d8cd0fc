
// ---- Keys, fullscreen and the platform ---------------------------------------------------------

function handleShortcut(event) {
  const action = Object.prototype.hasOwnProperty.call(shortcuts, event.key)
    ? shortcuts[event.key]
    : null;
  if (!action) return;
  event.preventDefault();
  action();
}

// Key release: on Windows and Linux every Control shortcut of the table is the page's; on a Mac
// the menu's key equivalents answer all but the two scroll keys.
function handleWebShortcut(event) {
  const platform = getDesktopPlatform();
  if (isNonMacDesktop() && event.ctrlKey) {
    handleShortcut(event);
  } else if (
    /mac/i.test(platform) &&
    event.metaKey &&
    (event.key === "ArrowUp" || event.key === "ArrowDown")
  ) {
    handleShortcut(event);
  }
}

// Leaves element fullscreen when the page shows one (the fullscreen bridge then takes the window
// out of fullscreen too); otherwise flips the window's own fullscreen.
function toggleNativeFullscreen(currentWindow) {
  Promise.resolve()
    .then(() => currentWindow.isFullscreen())
    .then((isFullscreen) => {
      if (document.fullscreenElement && typeof document.exitFullscreen === "function") {
        return document.exitFullscreen();
      }
      return currentWindow.setFullscreen(!isFullscreen);
    })
    .catch((error) => {
      console.warn("[Vekk] Failed to toggle native fullscreen:", error);
    });
}

function handleWindowFullscreenShortcut(event) {
  if (!event.isTrusted || event.repeat || event.key !== "F11" || !isNonMacDesktop()) return;
  const shell = window.__SHELL__;
  const currentWindow =
    shell && typeof shell.currentWindow === "function" ? shell.currentWindow() : null;
  if (!currentWindow) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  toggleNativeFullscreen(currentWindow);
}

function getDesktopPlatform() {
  const data = navigator.userAgentData;
  if (data && data.platform) return data.platform;
  if (navigator.platform) return navigator.platform;
  return navigator.userAgent || "";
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
