
// ---- Drag strip ---------------------------------------------------------------------------------
// A window that shows no title bar gets a strip at the top of the page (styled by the site
// styles) to drag the window by; a double click on it flips the window's fullscreen. A strip the
// page made itself gets the same behaviour, and no second one is made. A document without a body
// (an SVG or XML document) gets no strip.

function installDragStrip(currentWindow) {
  'use strict';
  if (!document.getElementById('vekk-top-dom') && document.body && hasImmersiveHeader()) {
    const strip = document.createElement('div');
    strip.id = 'vekk-top-dom';
    document.body.appendChild(strip);
  }
  const dragStrip = document.getElementById('vekk-top-dom');
  if (dragStrip) {
    const startDragging = function() {
      Promise.resolve()
          .then(function() {
            return currentWindow.startDragging();
          })
          .catch(function() {});
    };
    dragStrip.addEventListener('touchstart', guard(startDragging));
    dragStrip.addEventListener('mousedown', guard(function(event) {
      event.preventDefault();
      if (event.buttons === 1 && event.detail !== 2) startDragging();
    }));
    dragStrip.addEventListener('dblclick', guard(function() {
      toggleNativeFullscreen(currentWindow);
    }));
  }
}
