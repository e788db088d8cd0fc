// A short message at the bottom right of the page, for native code (download results). The
// function exists from DOMContentLoaded on, when the body it appends to exists.
document.addEventListener('DOMContentLoaded', function () {
  'use strict';

  const TOAST_STYLE =
    'max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);' +
    'line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;' +
    'right: 28px;z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;';

  window.vekkToast = function (msg) {
    const box = document.createElement('div');
    box.innerHTML = msg;
    box.style.cssText = TOAST_STYLE;
    document.body.appendChild(box);
    setTimeout(function () {
      const duration = 0.5;
      box.style.transition = 'transform ' + duration + 's ease-in, opacity ' + duration + 's ease-in';
      box.style.opacity = '0';
      setTimeout(function () {
        if (box.parentNode === document.body) document.body.removeChild(box);
      }, 500);
    }, 3000);
  };
});
