
// ---- Link routing: link helpers and the frame-link receiver ----
// Sign-in flows stay in the application, internal addresses stay in the window, external ones
// go to the user's browser. The set-up below installs the click router and window.open; the
// frame-link receiver is installed right now, because a subframe can forward a link before the
// page's DOMContentLoaded.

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

function vekkPlatformText() {
  if (typeof getDesktopPlatform === 'function') return String(getDesktopPlatform() || '');
  const data = navigator.userAgentData;
  return String((data && data.platform) || navigator.platform || navigator.userAgent || '');
}

// On these platforms a sign-in address is navigated in place instead of opened as a pop-up.
function shouldNavigateAuthInCurrentWindow() {
  return /mac|linux/i.test(vekkPlatformText());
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
// The frame-link opener; the set-up creates it.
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
    if (typeof openFrameLink === 'function') {
      openFrameLink(parsed.href);
    } else {
      pendingFrameLinks.push({ source: source, url: parsed.href });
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

window.addEventListener('message', guard(function (event) {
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

window.addEventListener('pagehide', guard(function () {
  pendingFrameLinks.length = 0;
}));
