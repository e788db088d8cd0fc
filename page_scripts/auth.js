// Sign-in detection, in every frame. Sign-in flows must stay inside the application, so the
// routing scripts ask these functions before they send an address to the browser.
(function authScript() {
  'use strict';

  // Only the host and the path are looked at: a query or a fragment that merely mentions a
  // sign-in address must not turn an ordinary link into a sign-in link.
  const IDENTITY_PROVIDER_HOSTS = [
    /^accounts\.google\.(?:com|[a-z]{2}|com?\.[a-z]{2})$/,
    /^login\.microsoftonline\.com$/,
    /^appleid\.apple\.com$/,
  ];
  const SIGN_IN_PATH = /\/(?:oauth2?|auth|authorize|signin|login|servicelogin)(?:\/|$)/;
  const SOCIAL_NETWORK_HOST = /^(?:www\.)?facebook\.com$/;
  const SOCIAL_NETWORK_DIALOG_PATH = /^\/(?:[^/]+\/)?dialog(?:\/|$)/;
  const ENTERPRISE_SSO_HOSTS = [/(?:^|\.)okta\.com$/, /(?:^|\.)onelogin\.com$/];
  const ENTERPRISE_SSO_PATHS = [
    /\/saml2?\/(sso|acs|login|metadata|consume|redirect|callback|continue)/,
    /\/sso\/(saml|oidc|oauth|login|authorize|redirect|callback|acs|start|continue|metadata)/,
    /\/adfs\/ls\b/,
  ];
  const SIGN_IN_WINDOW_NAMES = [
    'AppleAuthentication',
    'oauth2',
    'oauth',
    'google-auth',
    'auth-popup',
    'signin',
    'login',
  ];

  function anyMatches(patterns, text) {
    return patterns.some(function(pattern) {
      return pattern.test(text);
    });
  }

  function matchesAuthUrl(url, baseUrl) {
    let parsed;
    try {
      parsed = new URL(url, baseUrl == null ? window.location.href : baseUrl);
    } catch (error) {
      return false;
    }
    const host = parsed.hostname.toLowerCase();
    const path = parsed.pathname.toLowerCase();
    const matched = anyMatches(IDENTITY_PROVIDER_HOSTS, host) || SIGN_IN_PATH.test(path) ||
        (SOCIAL_NETWORK_HOST.test(host) && SOCIAL_NETWORK_DIALOG_PATH.test(path)) ||
        anyMatches(ENTERPRISE_SSO_HOSTS, host) || anyMatches(ENTERPRISE_SSO_PATHS, path);
    if (matched) console.info('[Vekk] OAuth URL detected:', url);
    return matched;
  }

  function isAuthLink(url) {
    return matchesAuthUrl(url, window.location.href);
  }

  function isAuthPopup(url, name) {
    if (SIGN_IN_WINDOW_NAMES.indexOf(name) !== -1) return true;
    return matchesAuthUrl(url);
  }

  // The routing scripts call these through the reserved object, so that a site's own functions
  // of the same names change nothing of the routing; the window names are for the page.
  const reserved = window.__VEKK__;
  if (reserved && !reserved.auth) {
    reserved.auth = Object.freeze({
      matchesAuthUrl: matchesAuthUrl,
      isAuthLink: isAuthLink,
      isAuthPopup: isAuthPopup,
    });
  }
  window.matchesAuthUrl = matchesAuthUrl;
  window.isAuthLink = isAuthLink;
  window.isAuthPopup = isAuthPopup;
})();
