
// ---- Page shortcuts, looked up by the key event's `key` ---------------------------------------

const shortcuts = {
  '[': () => nativeNavigate('back'),
  ']': () => nativeNavigate('forward'),
  '-': () => zoomOut(),
  '=': () => zoomIn(),
  '+': () => zoomIn(),
  '0': () => setZoom('100%'),
  r: () => nativeNavigate('reload'),
  ArrowUp: () => window.scrollTo(0, 0),
  ArrowDown: () => window.scrollTo(0, document.body ? document.body.scrollHeight : 0),
};
