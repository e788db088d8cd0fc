
// ---- Names called from outside the closure ----
// Native code calls the zoom and paste functions (the menu's items), the site styles ask about the
// immersive header; all through the reserved object, never by bare names that a site may own.
reserved.zoomIn = zoomIn;
reserved.zoomOut = zoomOut;
reserved.setZoom = setZoom;
reserved.triggerPasteAsPlainText = triggerPasteAsPlainText;
reserved.hasImmersiveHeader = hasImmersiveHeader;
})();
