// External links of subframes. A frame cannot open the user's browser itself and must not
// navigate the application's page, so it forwards external addresses to the top page, which
// checks the sending frame and opens them in the browser. The top-level frame is left alone.
(function subframeBridgeScript() {
  'use strict';

  if (window.top === window) return;
  // The shared helpers are taken out of the frame's global scope: a subframe may belong to any
  // site, and nothing of the page scripts is left there but the sign-in functions that every
  // frame has. Without the reserved object the bridge has already run in this document.
  const reserved = window.__VEKK__;
  if (!reserved) return;
  delete window.__VEKK__;
  const helpers = reserved.helpers;
  const auth = reserved.auth || {};
  const guard = helpers.guard;

  const config = reserved.config;
  const isInternal = helpers.createInternalUrlMatcher(config.internal_url_regex);
  const savedWindowOpen = window.open;
  const FORWARDED_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function externalDestination(rawUrl, windowName) {
    if (config.force_internal_navigation === true) return null;
    if (typeof rawUrl !== 'string') return null;
    const trimmed = rawUrl.trim();
    if (trimmed === '' || trimmed.charAt(0) === '#') return null;
    let absolute;
    try {
      absolute = new URL(rawUrl, document.baseURI);
    } catch (error) {
      return null;
    }
    if (FORWARDED_SCHEMES.indexOf(absolute.protocol) === -1) return null;
    const href = absolute.href;
    if (typeof auth.isAuthPopup === 'function' && auth.isAuthPopup(href, windowName)) {
      return null;
    }
    if (isInternal(href, config.url)) return null;
    return href;
  }

  function forward(url) {
    window.top.postMessage({type: 'vekk:frame-external-link', url: url}, '*');
  }

  window.open = function(url, name, features) {
    const address = helpers.normalizePopupUrl(url);
    // A named target may be a frame of the page's own layout, which the engine resolves.
    if (name && String(name).toLowerCase() !== '_blank') {
      return savedWindowOpen.call(window, address, name, features);
    }
    const destination = externalDestination(address, name);
    if (!destination) return savedWindowOpen.call(window, address, name, features);
    forward(destination);
    return null;
  };

  // Clicks and middle clicks (auxclick) alike: the engine follows a middle-clicked link too.
  const protocolLinkClick = guard(function(event) {
    helpers.handleProtocolLinkClick(event, forward);
  });
  window.addEventListener('click', protocolLinkClick, false);
  window.addEventListener('auxclick', protocolLinkClick, false);

  // The link is found through the event's composed path, inside open shadow roots too. A link
  // that targets the top or the parent window would load another site in the application's
  // window or in the page's own frame, so it is forwarded like one without a target.
  const linkClick = guard(function(event) {
    if (!helpers.isLinkActivation(event)) return;
    const link = helpers.eventLink(event);
    if (!link || link.hasDownload) return;
    const target = link.target;
    const own = /^(?:_blank|_new|_self)$/.test(target) || /^_(?:top|parent)$/i.test(target);
    if (target && !own) return;
    const destination = externalDestination(link.raw, '');
    // mailto: and tel: are the bubbling listener's, so that a page that cancels them wins.
    if (!destination || /^(?:mailto|tel):/i.test(destination)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    forward(destination);
  });
  document.addEventListener('click', linkClick, true);
  document.addEventListener('auxclick', linkClick, true);
})();
