
// ---- Link routing ------------------------------------------------------------------------------
// Sign-in flows stay in the application, internal addresses stay in the window, external ones
// go to the user's browser: for links the user clicks (the click router), for mailto: and tel:
// links, for window.open, and for links that subframes forward. The frame-link receiver is
// installed at document start, because a subframe can forward a link before the page's
// DOMContentLoaded; the rest needs the page bridge and is installed at DOMContentLoaded, in strict
// mode as the set-up itself.

var VEKK_AUTH_POPUP_FEATURES = 'width=1200,height=800,scrollbars=yes,resizable=yes';
var VEKK_FRAME_LINK_TYPE = 'vekk:frame-external-link';
var VEKK_FRAME_LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
// Apple's account sign-in host, the same one the sign-in detection knows.
var VEKK_APPLE_SIGN_IN_HOST = 'appleid.apple.com';

function normalizeAnchorHref(value) {
  return typeof value === 'string' ? value.trim() : '';
}

// Script links and in-page anchors belong to the page.
function shouldBypassVekkLinkHandling(rawUrl) {
  const text = normalizeAnchorHref(rawUrl).toLowerCase();
  if (text === '') return false;
  return text.indexOf('javascript:') === 0 || text.charAt(0) === '#';
}

// On these platforms a sign-in address is navigated in place instead of opened as a pop-up.
function shouldNavigateAuthInCurrentWindow() {
  return /mac|linux/i.test(getDesktopPlatform());
}

function canNavigateAuthUrl(url) {
  const text = normalizeAnchorHref(url).toLowerCase();
  return text !== '' && text !== 'about:blank';
}

function isAppleAuthPopup(url, name) {
  if (name === 'AppleAuthentication') return true;
  try {
    return new URL(url, window.location.href).hostname.toLowerCase() === VEKK_APPLE_SIGN_IN_HOST;
  } catch (error) {
    return false;
  }
}

function navigateInCurrentWindow(url) {
  window.location.href = url;
  return window;
}

function openAuthNavigation(openWindow, url, name, features) {
  if (isAppleAuthPopup(url, name)) {
    const popup = openWindow.call(window, url, name, features);
    if (popup) return popup;
  }
  if (shouldNavigateAuthInCurrentWindow() && canNavigateAuthUrl(url)) {
    return navigateInCurrentWindow(url);
  }
  const popup = openWindow.call(window, url, name, features);
  if (!popup) return navigateInCurrentWindow(url);
  return popup;
}

// Frame links that arrived before the set-up made the opener: the sending frame and the address.
var pendingFrameLinks = [];
// The frame-link opener; `installFrameLinkOpener` makes it.
var openFrameLink = null;

function isDescendantFrame(root, candidate) {
  const frames = root.frames;
  for (let i = 0; i < frames.length; i++) {
    const frame = frames[i];
    if (frame === candidate) return true;
    if (isDescendantFrame(frame, candidate)) return true;
  }
  return false;
}

// The sender is checked on every delivery: only a frame inside this page may forward, and the
// frame may be gone by the time a waiting link is delivered.
function routeFrameLink(source, url) {
  try {
    if (!isDescendantFrame(window, source)) return;
    const parsed = new URL(url);
    if (VEKK_FRAME_LINK_SCHEMES.indexOf(parsed.protocol) === -1) return;
    if (openFrameLink !== null) {
      openFrameLink(parsed.href);
    } else {
      pendingFrameLinks.push({source: source, url: parsed.href});
    }
  } catch (error) {
    console.error('[Vekk] Failed to route frame link:', error);
  }
}

// A frame of another site (an advertisement, a widget) must not drive the user's browser on
// its own: a forwarded link is taken only while this page has a transient user activation (a
// click or key in a frame activates this page too), and only one per activation. Once one is
// taken, the next must wait until this activation has run out and a new one comes.
var frameLinkActivationSpent = false;

function watchFrameLinkActivationEnd() {
  if (navigator.userActivation.isActive) {
    setTimeout(watchFrameLinkActivationEnd, 100);
  } else {
    frameLinkActivationSpent = false;
  }
}

function takeFrameLinkActivation() {
  const activation = navigator.userActivation;
  if (!activation || !activation.isActive || frameLinkActivationSpent) return false;
  frameLinkActivationSpent = true;
  setTimeout(watchFrameLinkActivationEnd, 100);
  return true;
}

// The frame-link receiver: the links that subframes forward, and the waiting ones dropped when the
// page goes.
function installFrameLinkReceiver() {
  window.addEventListener('message', guard(function(event) {
    const data = event.data;
    if (!data || typeof data !== 'object') return;
    if (data.type !== VEKK_FRAME_LINK_TYPE || typeof data.url !== 'string') return;
    if (!event.source || event.source === window) return;
    if (!isDescendantFrame(window, event.source)) return;
    if (!takeFrameLinkActivation()) {
      console.warn('[Vekk] Ignored a frame link without a user action:', data.url.slice(0, 200));
      return;
    }
    routeFrameLink(event.source, data.url);
  }));

  window.addEventListener('pagehide', guard(function() {
    pendingFrameLinks.length = 0;
  }));
}

// The page's routing rules, made when the set-up starts: whether the configuration keeps every
// address in the window, the internal-address test, and opening an address in the user's browser.
function createLinkRules(invoke) {
  'use strict';
  const forceInternalNavigation = pageConfig.force_internal_navigation === true;
  const internalUrlMatcher = createInternalUrlMatcher(pageConfig.internal_url_regex);

  function isInternalUrl(url) {
    return internalUrlMatcher(url, window.location.href);
  }

  // `new_window` is read at each decision rather than once.
  function newWindowEnabled() {
    return Boolean(pageConfig.new_window);
  }

  function handleExternalLink(url) {
    const text = String(url);
    if (text.indexOf('blob') === 0 || text.indexOf('data') === 0) {
      console.warn('Cannot open special URL with shell:', url);
      return;
    }
    invoke('plugin:shell|open', {path: url}).catch(function(error) {
      console.error('Failed to open URL with shell:', url, error);
    });
  }

  return {
    forceInternalNavigation: forceInternalNavigation,
    isInternalUrl: isInternalUrl,
    newWindowEnabled: newWindowEnabled,
    handleExternalLink: handleExternalLink,
  };
}

// mailto: and tel: links, on the window in the bubbling phase. A middle click (auxclick) is routed
// as a click: the engine would otherwise follow the link in this window.
function installProtocolLinks(links) {
  'use strict';
  const protocolLinkClick = guard(function(event) {
    handleProtocolLinkClick(event, links.handleExternalLink);
  });
  window.addEventListener('click', protocolLinkClick, false);
  window.addEventListener('auxclick', protocolLinkClick, false);
}

// The window.open that the replacement wraps, kept when `installWindowOpen` replaces it; the click
// router opens sign-in pop-ups with it.
var originalWindowOpen = null;

// The click router: runs in the capture phase of the document, before the site's own pop-up
// handlers, for clicks and middle clicks alike. The link is found through the event's composed
// path, so a link inside a web component's open shadow root is routed as any other. `downloads`
// are the download helpers of the download section.
function installLinkRouter(links, downloads) {
  'use strict';
  const forceInternalNavigation = links.forceInternalNavigation;
  const isInternalUrl = links.isInternalUrl;
  const newWindowEnabled = links.newWindowEnabled;
  const handleExternalLink = links.handleExternalLink;

  function cancelClick(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  function detectAnchorElementClick(event) {
    if (!isLinkActivation(event)) return;
    // HTML and SVG links alike: an SVG link's address is an animated value, not a text.
    const link = eventLink(event);
    // The transient links of the download section's engine downloads are left alone.
    if (link && nativeDownloadAnchors.has(link.element)) return;
    if (!link || !link.href) return;
    if (shouldBypassVekkLinkHandling(normalizeAnchorHref(link.raw))) return;
    const parsed = new URL(link.href);
    if (parsed.protocol === 'mailto:' || parsed.protocol === 'tel:') return;

    const url = parsed.href;
    // In the main frame the top and the parent browsing context are this window.
    const target = /^_(?:top|parent)$/i.test(link.target) ? '_self' : link.target;
    const filename = link.download || getFilenameFromUrl(url);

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

    // The download step answers true when it has settled the click (handled it, or left it to
    // the engine on purpose).
    if (downloads.handleLinkClick(event, url, link.element, filename)) return;

    if (target === '' || target === '_self') {
      if (isPreviewableMedia(url)) return;
      if (!isInternalUrl(url) && !forceInternalNavigation) {
        cancelClick(event);
        handleExternalLink(url);
      }
    }
  }

  document.addEventListener('click', guard(detectAnchorElementClick), true);
  document.addEventListener('auxclick', guard(detectAnchorElementClick), true);
}

// Replaces window.open: the same routing for the pop-ups the page opens.
function installWindowOpen(links) {
  'use strict';
  const forceInternalNavigation = links.forceInternalNavigation;
  const isInternalUrl = links.isInternalUrl;
  const newWindowEnabled = links.newWindowEnabled;
  const handleExternalLink = links.handleExternalLink;

  originalWindowOpen = window.open;
  window.open = function(url, name, features) {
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
}

// The frame-link opener, and the links that waited for it. The sending frame is not trusted even
// when it belongs to this page, so this path only ever hands external addresses to the browser.
function installFrameLinkOpener(links) {
  'use strict';
  openFrameLink = function(url) {
    if (links.forceInternalNavigation) return;
    if (links.isInternalUrl(url)) return;
    if (isAuthLink(url)) return;
    links.handleExternalLink(url);
  };
  const waitingFrameLinks = pendingFrameLinks.splice(0, pendingFrameLinks.length);
  waitingFrameLinks.forEach(function(entry) {
    routeFrameLink(entry.source, entry.url);
  });
}
