
// ---- Set-up ------------------------------------------------------------------------------------
// The sections above only declare; this one installs their behaviours, in this order. Listeners
// of one event on one target run in the order they were added, so the order is part of the
// behaviour: the document's keydown listeners of the capture phase, for one, run as the badge
// clearing, the fullscreen key, the clipboard keys and the input-method guard.
//
// At document start, before any script of the site runs: the paste disarm (the window's first
// paste listener) and the frame-link receiver (a subframe can forward a link before the page's
// DOMContentLoaded); at the end the notification bridges (for the site's feature detection).
installPasteFallbackDisarm();
installFrameLinkReceiver();

// At DOMContentLoaded, with the page bridge: without it nothing of this is installed, so the page
// behaves as in a browser. A behaviour that needs the document's body leaves out a document
// without one (an SVG or XML document); the others are installed all the same.
document.addEventListener('DOMContentLoaded', guard(function() {
  'use strict';
  const shellInterface = window.__SHELL__;
  if (!shellInterface || typeof shellInterface.currentWindow !== 'function') return;
  const currentWindow = shellInterface.currentWindow();
  const invoke = shellInterface.invoke;
  // First, so that an internal-address pattern that does not compile is reported before
  // anything is installed.
  const links = createLinkRules(invoke);
  installDragStrip(currentWindow);
  installWebShortcuts();
  installClipboardFallbacks();
  const downloads = createDownloadHelpers(invoke);
  installProtocolLinks(links);
  installLinkRouter(links, downloads);
  installWindowOpen(links);
  installFrameLinkOpener(links);
  applyStartingZoom();
  installInputMethodEnterGuard();
  installContextMenu(invoke, downloads);
}));

installNotifications();
