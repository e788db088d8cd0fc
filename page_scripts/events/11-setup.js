
// ---- The DOMContentLoaded set-up ----
// One listener, its steps in a fixed order. Everything here needs the page bridge: without it
// nothing of the set-up is installed, so the page behaves as in a browser. A step that needs the
// document's body skips itself on a document without one (an SVG or XML document); the others run.
document.addEventListener('DOMContentLoaded', guard(function () {
  'use strict';

  // Step 1: the page bridge, the configuration and the internal-address test.
  const shellInterface = window.__SHELL__;
  if (!shellInterface || typeof shellInterface.currentWindow !== 'function') return;
  const currentWindow = shellInterface.currentWindow();
  const invoke = shellInterface.invoke;
  const links = createLinkRules(invoke);

  // Step 2: the drag strip, for windows that show no title bar.
  installDragStrip(currentWindow);

  // Step 3: the page's own shortcuts and the fullscreen key.
  installWebShortcuts();

  // Step 4: the clipboard fallbacks.
  installClipboardFallbacks();

  // Step 5: the download helpers.
  const downloads = createDownloadHelpers(invoke);

  // Step 6: mailto: and tel: links.
  installProtocolLinks(links);

  // Step 7: the anchor-click router.
  installLinkRouter(links, downloads);

  // Step 8: window.open.
  installWindowOpen(links);

  // Step 9: the frame-link opener.
  installFrameLinkOpener(links);

  // Step 10: the stored or configured zoom.
  applyStartingZoom();

  // Step 11: the input-method Enter guard.
  installInputMethodEnterGuard();

  // Step 12: the context menu over images, videos and links.
  installContextMenu(invoke, downloads);
}));
