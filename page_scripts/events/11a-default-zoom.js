
// ---- Starting zoom -------------------------------------------------------------------------------

// A zoom the user chose on this origin wins over the configured one; with neither, the web view
// keeps its own default and nothing is sent.
function setDefaultZoom() {
  const stored = readStoredZoom();
  if (stored) {
    setZoom(stored);
    return;
  }
  const configured = pageConfig.zoom;
  if (configured && configured !== 100) setZoom(configured + "%");
}
