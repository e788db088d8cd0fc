// A short message at the bottom right of the page, for native code (download results). The
// function exists from DOMContentLoaded on, when the body it appends to exists. The message is
// set as text: the messages are the program's own, and a site that enforces Trusted Types
// refuses HTML.
(function toastScript() {
  'use strict';
  const reserved = window.__VEKK__;
  const guard = reserved ? reserved.helpers.guard : function(listener) {
    return listener;
  };

  const TOAST_STYLE =
      'max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);' +
      'line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;' +
      'right: 28px;z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;';

  // Screen readers announce a change inside a live region that they already know, not a region
  // that arrives with its text. So the messages are also written into one polite status region
  // per document, visually hidden, made with the first message, which it receives a moment after
  // the region is in place. The visible boxes are hidden from screen readers, which would
  // otherwise find each message twice.
  const LIVE_REGION_STYLE =
      'position:fixed;width:1px;height:1px;margin:-1px;padding:0;border:0;overflow:hidden;' +
      'clip-path:inset(50%);white-space:nowrap;';
  const LIVE_REGION_SETTLE_MS = 100;
  let liveRegion = null;
  // The latest message, which a region still settling receives when it is ready.
  let latestMessage = '';
  let regionSettling = false;

  function announce(body, msg) {
    latestMessage = msg;
    if (liveRegion && liveRegion.isConnected) {
      if (!regionSettling) liveRegion.textContent = msg;
      return;
    }
    liveRegion = document.createElement('div');
    liveRegion.setAttribute('role', 'status');
    liveRegion.setAttribute('aria-live', 'polite');
    liveRegion.setAttribute('aria-atomic', 'true');
    regionSettling = true;
    liveRegion.style.cssText = LIVE_REGION_STYLE;
    body.appendChild(liveRegion);
    const region = liveRegion;
    setTimeout(guard(function() {
      regionSettling = false;
      region.textContent = latestMessage;
    }),
        LIVE_REGION_SETTLE_MS);
  }

  function toast(msg) {
    // A document without a body (an SVG or XML document) has nowhere to show the box.
    const body = document.body;
    if (!body) return;
    const box = document.createElement('div');
    box.textContent = msg;
    box.style.cssText = TOAST_STYLE;
    box.setAttribute('aria-hidden', 'true');
    body.appendChild(box);
    announce(body, String(msg));
    setTimeout(guard(function() {
      const duration = 0.5;
      box.style.transition =
          'transform ' + duration + 's ease-in, opacity ' + duration + 's ease-in';
      box.style.opacity = '0';
      setTimeout(guard(function() {
        if (box.parentNode === body) body.removeChild(box);
        // The region keeps a message only as long as its box shows.
        if (liveRegion && liveRegion.textContent === String(msg)) liveRegion.textContent = '';
      }),
          500);
    }),
        3000);
  }

  document.addEventListener('DOMContentLoaded', function() {
    window.vekkToast = toast;
    if (reserved) reserved.toast = toast;
  });
})();
