// Fullscreen bridge: the page's fullscreen interface (standard and prefixed), carried out with the
// window's own fullscreen, so that a player's fullscreen button fills the screen. The element is
// stretched over the viewport instead of being shown by the engine, and goes back to its place
// when the page, the user or the window leaves fullscreen.
(function fullscreenScript() {
  'use strict';
  if (window.__VEKK_FULLSCREEN_POLYFILL__) return;
  window.__VEKK_FULLSCREEN_POLYFILL__ = true;
  const reserved = window.__VEKK__;
  const guard = reserved ? reserved.helpers.guard : function(listener) {
    return listener;
  };
  // The style injector runs before this script in the main frame, the only frame it runs in.
  const injectStyle = reserved && reserved.injectStyle;

  const STYLE_ID = 'vekk-fullscreen-style';
  const ELEMENT_CLASS = 'vekk-fullscreen-element';
  const ACTIVE_CLASS = 'vekk-fullscreen-active';
  const MONITOR_MS = 500;
  const SAVED_STYLES = [
    'position',
    'top',
    'left',
    'width',
    'height',
    'maxWidth',
    'maxHeight',
    'margin',
    'padding',
    'zIndex',
    'background',
    'objectFit',
  ];
  const CSS = [
    'body.' + ACTIVE_CLASS + ' { overflow: hidden !important; }',
    '.' + ELEMENT_CLASS + ' { position: fixed !important; top: 0 !important; left: 0 !important;' +
        ' width: 100vw !important; height: 100vh !important; max-width: 100vw !important;' +
        ' max-height: 100vh !important; margin: 0 !important; padding: 0 !important;' +
        ' z-index: 2147483647 !important; background: #000 !important;' +
        ' object-fit: contain !important; }',
    ':not(html):not(body).' + ELEMENT_CLASS + ' video { width: 100% !important;' +
        ' height: 100% !important; object-fit: contain !important; }',
  ].join('\n');

  const state = {
    fullscreenElement: null,
    actualFullscreenElement: null,
    originalStyles: null,
    originalParent: null,
    originalNextSibling: null,
    wasInBody: false,
    monitorId: null,
  };
  let currentWindow = null;

  function sendChange(element) {
    for (const type of ['fullscreenchange', 'webkitfullscreenchange']) {
      document.dispatchEvent(new Event(type, {bubbles: true}));
      if (element) element.dispatchEvent(new Event(type, {bubbles: true}));
    }
  }

  function startMonitor() {
    if (state.monitorId !== null) return;
    state.monitorId = setInterval(guard(() => {
      Promise.resolve()
          .then(() => currentWindow.isFullscreen())
          .then((isFullscreen) => {
            // The user left through the window's own controls: undo the page's side too.
            if (state.fullscreenElement && !isFullscreen) exit().catch(() => {});
          })
          .catch(() => {});
    }),
        MONITOR_MS);
  }

  function stopMonitor() {
    if (state.monitorId === null) return;
    clearInterval(state.monitorId);
    state.monitorId = null;
  }

  function enter(element) {
    return Promise.resolve().then(() => currentWindow.setFullscreen(true)).then(() => {
      if (state.fullscreenElement === element) return;
      // Another element takes over: the first one goes back to its place first, so that it
      // does not stay stretched at the end of the body.
      restorePage();
      state.fullscreenElement = element;
      state.actualFullscreenElement = element;
      state.originalStyles = {};
      for (const name of SAVED_STYLES) state.originalStyles[name] = element.style[name];
      const body = document.body;
      state.wasInBody = element === document.documentElement || element === body ||
          (!!body && element.parentNode === body);
      if (!state.wasInBody) {
        state.originalParent = element.parentNode;
        state.originalNextSibling = element.nextSibling;
      }
      element.classList.add(ELEMENT_CLASS);
      if (body) body.classList.add(ACTIVE_CLASS);
      if (!state.wasInBody && body) body.appendChild(element);
      startMonitor();
      sendChange(element);
    });
  }

  // Puts the fullscreen element back where and as it was and clears the state; the window's
  // fullscreen is left alone. Returns the element, or null when none was fullscreen.
  function restorePage() {
    const element = state.actualFullscreenElement;
    if (!element) return null;
    stopMonitor();
    element.classList.remove(ELEMENT_CLASS);
    if (document.body) document.body.classList.remove(ACTIVE_CLASS);
    const saved = state.originalStyles || {};
    for (const name of SAVED_STYLES) element.style[name] = saved[name] || '';
    if (!state.wasInBody) {
      const parent = state.originalParent;
      const sibling = state.originalNextSibling;
      if (parent && sibling && sibling.parentNode === parent) {
        parent.insertBefore(element, sibling);
      } else if (parent && parent.isConnected) {
        parent.appendChild(element);
      }
    }
    state.fullscreenElement = null;
    state.actualFullscreenElement = null;
    state.originalStyles = null;
    state.originalParent = null;
    state.originalNextSibling = null;
    state.wasInBody = false;
    return element;
  }

  function exit() {
    const element = restorePage();
    if (!element) return Promise.resolve();
    return Promise.resolve()
        .then(() => currentWindow.setFullscreen(false))
        .then(() => sendChange(element));
  }

  function defineGetter(name, get) {
    Object.defineProperty(document, name, {configurable: true, get: get});
  }

  function install() {
    currentWindow = window.__SHELL__.currentWindow();
    injectStyle(CSS, STYLE_ID);
    defineGetter('fullscreenEnabled', () => true);
    defineGetter('webkitFullscreenEnabled', () => true);
    for (const name of ['fullscreenElement',
             'webkitFullscreenElement',
             'webkitCurrentFullScreenElement',
    ]) {
      defineGetter(name, () => state.fullscreenElement);
    }
    const request = function() {
      return enter(this);
    };
    for (const name
             of ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen']) {
      Element.prototype[name] = request;
    }
    for (const name of ['exitFullscreen', 'webkitExitFullscreen', 'webkitCancelFullScreen']) {
      document[name] = () => exit();
    }
    document.addEventListener('keydown', guard((event) => {
      if (event.key === 'Escape' && state.fullscreenElement) exit().catch(() => {});
    }),
        true);
  }

  // The bridge and the head both exist only a moment after document start. Besides the 100 ms
  // retries, the parsed document is a moment to try, so that a page that loads within the first
  // 100 ms already sees the interface in its own load handlers. A document that has no head once
  // it is parsed (an SVG or XML document) never gets one, so from then on the root element will do.
  let installed = false;
  let parsed = false;
  function tryInstall() {
    if (installed || !window.__SHELL__ || !(document.head || parsed)) return false;
    installed = true;
    install();
    return true;
  }
  function start() {
    if (!tryInstall() && !installed) setTimeout(guard(start), 100);
  }
  document.addEventListener('DOMContentLoaded', guard(() => {
    parsed = true;
    tryInstall();
  }),
      {once: true});
  start();
})();
