// Shared helpers of every frame. A page script is a guest in the page: it declares nothing at the
// page's top level, where a site's own `let` or `function` of the same name would clash with it.
// The helpers live in this closure and reach the later scripts of the frame through the page
// scripts' one reserved object, `window.__VEKK__` (listed with every other window name in
// page_scripts/window_names.json). Each script captures what it uses when it starts, before any
// script of the site has run. In a subframe the subframe bridge takes the object away again once
// it has captured the helpers, so frames of other sites are left without it.
(function helpersScript() {
  'use strict';

  if (window.__VEKK__) return;

  // Two-label public suffixes under which a registrable domain has three labels. Only these
  // entries are known; this is not the whole public suffix list.
  const MULTI_PART_PUBLIC_SUFFIXES = [
    'co.uk',
    'org.uk',
    'ac.uk',
    'gov.uk',
    'com.au',
    'net.au',
    'org.au',
    'co.jp',
    'ne.jp',
    'or.jp',
    'co.kr',
    'co.in',
    'com.br',
    'com.cn',
    'com.tw',
    'com.hk',
    'com.sg',
    'github.io',
    'gitlab.io',
    'netlify.app',
  ];

  // Read now, at document start, so that a site's own global of the same name changes nothing
  // of what the scripts do.
  const config = window.vekkConfig || {};

  // The shell refuses a pop-up without an address before the application's new-window handling
  // sees it, so an absent or blank address is asked for as about:blank instead.
  function normalizePopupUrl(url) {
    if (url === undefined) return 'about:blank';
    if (typeof url === 'string' && url.trim() === '') return 'about:blank';
    return url;
  }

  function getRootDomain(hostname) {
    const name = String(hostname == null ? '' : hostname).toLowerCase();
    if (name === '') return '';
    const labels = name.split('.').filter(function(label) {
      return label !== '';
    });
    if (labels.length <= 1) return name;
    const lastTwo = labels.slice(-2).join('.');
    if (labels.length >= 3 && MULTI_PART_PUBLIC_SUFFIXES.indexOf(lastTwo) !== -1) {
      return labels.slice(-3).join('.');
    }
    return lastTwo;
  }

  function createInternalUrlMatcher(pattern) {
    let regex = null;
    if (typeof pattern === 'string' && pattern !== '') {
      try {
        regex = new RegExp(pattern);
      } catch (error) {
        console.error('[Vekk] Invalid internal_url_regex pattern:', error);
        regex = null;
      }
    }
    return function(url, baseUrl) {
      if (regex) return regex.test(String(url));
      try {
        const target = new URL(url);
        const base = new URL(baseUrl);
        return (target.hostname === base.hostname ||
            getRootDomain(target.hostname) === getRootDomain(base.hostname));
      } catch (error) {
        return false;
      }
    };
  }

  const XLINK_NAMESPACE = 'http://www.w3.org/1999/xlink';

  // An HTML `a` and an SVG `a` are read alike. An SVG link's `href` and `target` are animated
  // values rather than texts, and its address may stand in `xlink:href`; its address is resolved
  // against the document's base URL, as the engine does when the link is followed.
  function readLink(anchor) {
    if (!anchor || typeof anchor.getAttribute !== 'function') return null;
    let raw = anchor.getAttribute('href');
    if (raw === null && typeof anchor.getAttributeNS === 'function') {
      raw = anchor.getAttributeNS(XLINK_NAMESPACE, 'href');
    }
    if (raw === null) return null;
    let href = '';
    if (typeof anchor.href === 'string') {
      href = anchor.href;
    } else {
      try {
        href = new URL(raw, document.baseURI).href;
      } catch (error) {
        href = '';
      }
    }
    const target =
        typeof anchor.target === 'string' ? anchor.target : anchor.getAttribute('target') || '';
    const download = typeof anchor.download === 'string' ? anchor.download : '';
    return {
      element: anchor,
      raw: raw,
      href: href,
      target: target,
      download: download,
      hasDownload: anchor.hasAttribute('download'),
    };
  }

  // The nearest link, HTML or SVG, at or above the element an event started on.
  function closestLink(start) {
    if (!start || typeof start.closest !== 'function') return null;
    let element = start.closest('a');
    while (element) {
      const link = readLink(element);
      if (link) return link;
      element = element.parentElement ? element.parentElement.closest('a') : null;
    }
    return null;
  }

  // The link an event is about. A page built of web components handles its events at the
  // document, where the target is the shadow host; the event's composed path still names the
  // elements inside open shadow roots, nearest first. Without a path (an event made before it
  // was dispatched) the nearest link above the target is taken.
  function eventLink(event) {
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    if (path.length === 0) return closestLink(event.target);
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (node && node.nodeType === 1 && node.localName === 'a') {
        const link = readLink(node);
        if (link) return link;
      }
    }
    return null;
  }

  // Whether an event is a click of a link as a user makes it: the primary button's click, or the
  // middle button's auxclick, which a browser takes as a click that opens the link elsewhere.
  function isLinkActivation(event) {
    return event.type === 'click' || (event.type === 'auxclick' && event.button === 1);
  }

  // Sets a link's target, which an SVG link keeps only as its attribute.
  function setLinkTarget(link, target) {
    if (typeof link.element.target === 'string') {
      link.element.target = target;
    } else {
      link.element.setAttribute('target', target);
    }
  }

  // A listener of the page scripts catches what it throws and reports it on the console: an
  // error of ours must never reach the site's own error handlers.
  function guard(listener) {
    const guarded = function() {
      try {
        return listener.apply(this, arguments);
      } catch (error) {
        console.error('[Vekk] A page script failed:', error);
        return undefined;
      }
    };
    // The listener's own name stays readable in the engine's tools and stack traces.
    Object.defineProperty(guarded, 'name', {value: listener.name});
    return guarded;
  }

  // Click handler body for mailto: and tel: links; the caller registers it on `window` in the
  // bubbling phase, for clicks and middle clicks, so a handler of the page that cancels the
  // click wins.
  function handleProtocolLinkClick(event, openExternal) {
    if (event.defaultPrevented || !isLinkActivation(event)) return;
    const link = eventLink(event);
    if (!link || link.hasDownload) return;
    const target = link.target;
    if (target && target !== '_blank' && target !== '_new' && target !== '_self') return;
    const href = link.href;
    if (typeof href !== 'string' || !/^(?:mailto|tel):/i.test(href)) return;
    let url;
    try {
      url = new URL(href);
    } catch (error) {
      return;
    }
    if (config.force_internal_navigation) return;
    const isInternal = createInternalUrlMatcher(config.internal_url_regex);
    if (isInternal(url.href, config.url || window.location.href)) return;
    event.preventDefault();
    openExternal(url.toString());
  }

  const reserved = {
    config: config,
    helpers: Object.freeze({
      MULTI_PART_PUBLIC_SUFFIXES: Object.freeze(MULTI_PART_PUBLIC_SUFFIXES),
      normalizePopupUrl: normalizePopupUrl,
      getRootDomain: getRootDomain,
      createInternalUrlMatcher: createInternalUrlMatcher,
      handleProtocolLinkClick: handleProtocolLinkClick,
      readLink: readLink,
      closestLink: closestLink,
      eventLink: eventLink,
      isLinkActivation: isLinkActivation,
      setLinkTarget: setLinkTarget,
      guard: guard,
    }),
    // Which scripts have started in this document, so that a second run changes nothing.
    started: {},
  };
  // Configurable, so that a site's own `let __VEKK__` is no SyntaxError; not writable, so that
  // a plain assignment of the site's leaves it alone.
  Object.defineProperty(window, '__VEKK__', {
    value: reserved,
    configurable: true,
    enumerable: false,
    writable: false,
  });
})();
