// A short message at the bottom right of the page, for native code (download results). The
// function exists from DOMContentLoaded on, when the body it appends to exists. The message is
// set as text: the messages are the program's own, and a site that enforces Trusted Types
// refuses HTML.
(function () {
  'use strict';
  const reserved = window.__VEKK__;
  const guard = reserved
    ? reserved.helpers.guard
    : function (listener) {
        return listener;
      };

  const TOAST_STYLE =
    'max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);' +
    'line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;' +
    'right: 28px;z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;';

  function toast(msg) {
    // A document without a body (an SVG or XML document) has nowhere to show the box.
    const body = document.body;
    if (!body) return;
    const box = document.createElement('div');
    box.textContent = msg;
    box.style.cssText = TOAST_STYLE;
    body.appendChild(box);
    setTimeout(guard(function () {
      const duration = 0.5;
      box.style.transition = 'transform ' + duration + 's ease-in, opacity ' + duration + 's ease-in';
      box.style.opacity = '0';
      setTimeout(guard(function () {
        if (box.parentNode === body) body.removeChild(box);
      }), 500);
    }), 3000);
  }

  document.addEventListener('DOMContentLoaded', function () {
    window.vekkToast = toast;
    if (reserved) reserved.toast = toast;
  });
})();
