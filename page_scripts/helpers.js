// Shared helpers of every frame. They are top-level declarations of a classic script on purpose:
// the scripts injected after this one in the same frame call them by their bare names.

// Two-label public suffixes under which a registrable domain has three labels. Only these
// entries are known; this is not the whole public suffix list.
var MULTI_PART_PUBLIC_SUFFIXES = [
  'co.uk', 'org.uk', 'ac.uk', 'gov.uk',
  'com.au', 'net.au', 'org.au',
  'co.jp', 'ne.jp', 'or.jp',
  'co.kr',
  'co.in',
  'com.br',
  'com.cn',
  'com.tw',
  'com.hk',
  'com.sg',
  'github.io', 'gitlab.io', 'netlify.app',
];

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
  const labels = name.split('.').filter(function (label) {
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
  return function (url, baseUrl) {
    if (regex) return regex.test(String(url));
    try {
      const target = new URL(url);
      const base = new URL(baseUrl);
      return (
        target.hostname === base.hostname ||
        getRootDomain(target.hostname) === getRootDomain(base.hostname)
      );
    } catch (error) {
      return false;
    }
  };
}

// Click handler body for mailto: and tel: links; the caller registers it on `window` in the
// bubbling phase, so a handler of the page that cancels the click wins.
function handleProtocolLinkClick(event, openExternal) {
  if (event.defaultPrevented) return;
  const start = event.target;
  if (!start || typeof start.closest !== 'function') return;
  const anchor = start.closest('a[href]');
  if (!anchor || anchor.hasAttribute('download')) return;
  const target = anchor.target;
  if (target && target !== '_blank' && target !== '_new' && target !== '_self') return;
  const href = anchor.href;
  if (typeof href !== 'string' || !/^(?:mailto|tel):/i.test(href)) return;
  let url;
  try {
    url = new URL(href);
  } catch (error) {
    return;
  }
  const config = window.vekkConfig || {};
  if (config.force_internal_navigation) return;
  const isInternal = createInternalUrlMatcher(config.internal_url_regex);
  if (isInternal(url.href, config.url || window.location.href)) return;
  event.preventDefault();
  openExternal(url.toString());
}
