
// ---- Zoom --------------------------------------------------------------------------------------
// The zoom is kept in the origin's local storage as a percentage text, so each site keeps its own
// across reloads and restarts; the native side applies it and holds it to its limits. A document
// starts at the stored zoom, else at the configured one.

const ZOOM_STORAGE_KEY = 'htmlZoom';

function readStoredZoom() {
  try {
    return window.localStorage.getItem(ZOOM_STORAGE_KEY);
  } catch (e) {
    return null;  // storage refused (sandboxed or opaque origin)
  }
}

function setZoom(zoom) {
  const percent = normalizeZoomPercent(zoom);
  const invoke = window.__SHELL__ && window.__SHELL__.invoke;
  if (typeof invoke === 'function') {
    Promise.resolve().then(() => invoke('set_zoom', {percent: percent})).catch(() => {});
  }
  try {
    window.localStorage.setItem(ZOOM_STORAGE_KEY, percent + '%');
  } catch (e) {
    // The zoom still applies to this document.
  }
}

function zoomCommon(change) {
  const current = normalizeZoomPercent(readStoredZoom() || '100%');
  setZoom(change(current));
}

function zoomIn() {
  zoomCommon((current) => Math.min(current + 10, 200));
}

function zoomOut() {
  zoomCommon((current) => Math.max(current - 10, 30));
}

// The leading decimal number of a value: "120%" and 120 both give 120; anything else gives 100.
function normalizeZoomPercent(zoom) {
  const match = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+))/.exec(String(zoom));
  if (!match) return 100;
  const value = parseFloat(match[1]);
  return Number.isFinite(value) ? value : 100;
}

// A zoom the user chose on this origin wins over the configured one; with neither, the web view
// keeps its own default and nothing is sent.
function applyStartingZoom() {
  try {
    const stored = readStoredZoom();
    if (stored) {
      setZoom(stored);
      return;
    }
    const configured = pageConfig.zoom;
    if (configured && configured !== 100) setZoom(configured + '%');
  } catch (error) {
    console.log('[Vekk] Could not apply the starting zoom:', error);
  }
}
