// The shell's page interface. The web-process extension evaluates this file in every frame as
// soon as the frame has a new window object, before any script of the page, and calls the
// function it yields with the frame's native call function. The native function is kept in this
// closure only, so the page reaches it through `window.__SHELL__` and nothing else.
(function (nativeInvoke) {
  'use strict';

  // A window object keeps the interface it was first given: the extension may run this file
  // again on a window object that is reused for a new document of the same origin.
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) {
    return;
  }

  // Taken now, before any page script can replace them.
  const PromiseType = Promise;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;

  // Calls a native command. The promise resolves with the command's value, or is rejected with
  // the error text as a string.
  function invoke(key, args) {
    return new PromiseType(function (resolve, reject) {
      nativeInvoke(key, args, resolve, reject);
    });
  }

  // The window that shows this frame. Each operation answers with a promise.
  const currentWindowObject = freeze({
    isFullscreen: function () {
      return invoke('plugin:window|is_fullscreen', {});
    },
    setFullscreen: function (on) {
      return invoke('plugin:window|set_fullscreen', { value: on });
    },
    startDragging: function () {
      return invoke('plugin:window|start_dragging', {});
    },
    toggleMaximize: function () {
      return invoke('plugin:window|toggle_maximize', {});
    },
    maximize: function () {
      return invoke('plugin:window|maximize', {});
    },
    minimize: function () {
      return invoke('plugin:window|minimize', {});
    },
    close: function () {
      return invoke('plugin:window|close', {});
    },
    setResizable: function (value) {
      return invoke('plugin:window|set_resizable', { value: value });
    },
    requestUserAttention: function (value) {
      return invoke('plugin:window|request_user_attention', { value: value });
    },
    setAlwaysOnTop: function (value) {
      return invoke('plugin:window|set_always_on_top', { value: value });
    },
    isAlwaysOnTop: function () {
      return invoke('plugin:window|is_always_on_top', {});
    },
    theme: function () {
      return invoke('plugin:window|theme', {});
    },
  });

  function currentWindow() {
    return currentWindowObject;
  }

  defineProperty(window, '__SHELL__', {
    value: freeze({ invoke: invoke, currentWindow: currentWindow }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
