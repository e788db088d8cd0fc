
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
  const config = pageConfig;
  const forceInternalNavigation = config.force_internal_navigation === true;
  const internalUrlMatcher = createInternalUrlMatcher(config.internal_url_regex);

  function isInternalUrl(url) {
    return internalUrlMatcher(url, window.location.href);
  }

  // Step 2: the drag strip, for windows that show no title bar.
  installDragStrip(currentWindow);

  // Step 3: the page's own shortcuts and the fullscreen key.
  installWebShortcuts();

  // Step 4: the clipboard fallbacks.
  installClipboardFallbacks();

  // `new_window` is read at each decision rather than once.
  function newWindowEnabled() {
    return Boolean(pageConfig.new_window);
  }

  // Step 5: opening in the browser, the download helpers and the anchor-click router.
  const downloads = createDownloadHelpers(invoke);
  function handleExternalLink(url) {
    const text = String(url);
    if (text.indexOf('blob') === 0 || text.indexOf('data') === 0) {
      console.warn('Cannot open special URL with shell:', url);
      return;
    }
    invoke('plugin:shell|open', { path: url }).catch(function (error) {
      console.error('Failed to open URL with shell:', url, error);
    });
  }

  // The download step, when this page script has one, is
  // `handleDownloadLinkClick(event, url, anchor, filename)`; it answers true when it has
  // settled the click (handled it, or left it to the engine on purpose).
  function runDownloadStep(event, url, anchor, filename) {
    if (typeof handleDownloadLinkClick !== 'function') return false;
    return handleDownloadLinkClick(event, url, anchor, filename) === true;
  }

  function isOwnDownloadAnchor(anchor) {
    return typeof nativeDownloadAnchors !== 'undefined' && nativeDownloadAnchors.has(anchor);
  }

  function cancelClick(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // Runs in the capture phase of the document, before the site's own pop-up handlers, for
  // clicks and middle clicks alike. The link is found through the event's composed path, so a
  // link inside a web component's open shadow root is routed as any other.
  function detectAnchorElementClick(event) {
    if (!isLinkActivation(event)) return;
    // HTML and SVG links alike: an SVG link's address is an animated value, not a text.
    const link = eventLink(event);
    if (link && isOwnDownloadAnchor(link.element)) return;
    if (!link || !link.href) return;
    if (shouldBypassVekkLinkHandling(normalizeAnchorHref(link.raw))) return;
    const parsed = new URL(link.href);
    if (parsed.protocol === 'mailto:' || parsed.protocol === 'tel:') return;

    const url = parsed.href;
    // In the main frame the top and the parent browsing context are this window.
    const target = /^_(?:top|parent)$/i.test(link.target) ? '_self' : link.target;
    const filename =
      link.download ||
      (typeof getFilenameFromUrl === 'function' ? getFilenameFromUrl(url) : '');

    if (isAuthLink(url)) {
      console.log('[Vekk] Handling OAuth navigation in-app:', url);
      cancelClick(event);
      if (newWindowEnabled()) {
        openAuthNavigation(originalWindowOpen, url, '_blank', VEKK_AUTH_POPUP_FEATURES);
      } else {
        window.location.href = url;
      }
      return;
    }

    if (target === '_blank') {
      if (forceInternalNavigation) {
        cancelClick(event);
        window.location.href = url;
      } else if (isInternalUrl(url)) {
        // Not cancelled: the site's own client-side routing still sees the click, and if nothing
        // takes it the link opens in this window. With new_window the engine asks for a window.
        if (!newWindowEnabled()) setLinkTarget(link, '_self');
      } else {
        cancelClick(event);
        handleExternalLink(url);
      }
      return;
    }

    if (target === '_new') {
      if (forceInternalNavigation) {
        cancelClick(event);
        window.location.href = url;
      } else {
        event.preventDefault();
        handleExternalLink(url);
      }
      return;
    }

    if (runDownloadStep(event, url, link.element, filename)) return;

    if (target === '' || target === '_self') {
      if (typeof isPreviewableMedia === 'function' && isPreviewableMedia(url)) return;
      if (!isInternalUrl(url) && !forceInternalNavigation) {
        cancelClick(event);
        handleExternalLink(url);
      }
    }
  }

  // Step 6: mailto: and tel: links, on the window in the bubbling phase. A middle click
  // (auxclick) is routed as a click: the engine would otherwise follow the link in this window.
  const protocolLinkClick = guard(function (event) {
    handleProtocolLinkClick(event, handleExternalLink);
  });
  window.addEventListener('click', protocolLinkClick, false);
  window.addEventListener('auxclick', protocolLinkClick, false);

  // Step 7: the anchor-click router.
  document.addEventListener('click', guard(detectAnchorElementClick), true);
  document.addEventListener('auxclick', guard(detectAnchorElementClick), true);

  // Step 8: window.open.
  const originalWindowOpen = window.open;
  window.open = function (url, name, features) {
    const address = normalizePopupUrl(url);
    const text = typeof address === 'string' ? address.trim() : '';
    // A two-stage pop-up needs a window of its own: returning this page's window would let a
    // later assignment to the pop-up's location navigate the application away.
    if (/^about:blank(?:[?#][\s\S]*)?$/i.test(text)) {
      return originalWindowOpen.call(window, address, name, features);
    }
    if (text.charAt(0) === '#') {
      return navigateInCurrentWindow(new URL(text, window.location.href).href);
    }
    if (shouldBypassVekkLinkHandling(address)) {
      return originalWindowOpen.call(window, address, name, features);
    }
    const base = window.location.origin + window.location.pathname;
    if (isAuthPopup(address, name)) {
      let resolved = address;
      try {
        resolved = new URL(address, base).href;
      } catch (error) {
        resolved = address;
      }
      return openAuthNavigation(originalWindowOpen, resolved, name, features);
    }
    let resolved;
    try {
      resolved = new URL(address, base).href;
    } catch (error) {
      return originalWindowOpen.call(window, url, name, features);
    }
    if (!isInternalUrl(resolved)) {
      if (forceInternalNavigation) return originalWindowOpen.call(window, resolved, name, features);
      handleExternalLink(resolved);
      return null;
    }
    if (!newWindowEnabled()) return navigateInCurrentWindow(resolved);
    return originalWindowOpen.call(window, resolved, name, features);
  };

  // Step 9: the frame-link opener. The sending frame is not trusted even when it belongs to this
  // page, so this path only ever hands external addresses to the browser.
  openFrameLink = function (url) {
    if (forceInternalNavigation) return;
    if (isInternalUrl(url)) return;
    if (isAuthLink(url)) return;
    handleExternalLink(url);
  };
  const waitingFrameLinks = pendingFrameLinks.splice(0, pendingFrameLinks.length);
  waitingFrameLinks.forEach(function (entry) {
    routeFrameLink(entry.source, entry.url);
  });

  // Step 10: the stored or configured zoom.
  applyStartingZoom();

  // Step 11: the input-method Enter guard.
  installInputMethodEnterGuard();

  // Step 12: the context menu over images, videos and links.
  installContextMenu(invoke, downloads);
}));
