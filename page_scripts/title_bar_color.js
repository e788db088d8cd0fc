// Title-bar colour: paints the window's transparent title bar with the colour along the page's
// top edge. Three points of the top row are sampled; two that agree win, else the middle one.
(function titleBarColorScript() {
  'use strict';
  const reserved = window.__VEKK__;
  if (reserved) {
    if (reserved.started.titleBarColor) return;
    reserved.started.titleBarColor = true;
  }
  const guard = reserved ? reserved.helpers.guard : function(listener) {
    return listener;
  };

  const SAMPLE_POINTS = [0.25, 0.5, 0.75];
  const MIN_ALPHA = 128;
  const SCHEDULE_DELAY_MS = 150;
  const PERIOD_MS = 1500;

  let probe = null;
  let lastSent = '';
  let pending = 0;
  let warned = false;

  function getProbe() {
    if (probe) return probe;
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    probe = canvas.getContext('2d', {willReadFrequently: true});
    return probe;
  }

  // Any colour syntax the engine knows is resolved by painting it onto one pixel. A page has
  // few distinct background values, and reading the pixel back is the dearest step of an update,
  // so each value is painted once; the cache starts afresh when it grows large.
  const MAX_CACHED = 256;
  const resolved = new Map();

  function colorOf(value) {
    if (!value || value === 'transparent') return null;
    if (resolved.has(value)) return resolved.get(value);
    const context = getProbe();
    if (!context) return null;
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = 'rgba(0, 0, 0, 0)';
    context.fillStyle = value;
    context.fillRect(0, 0, 1, 1);
    const data = context.getImageData(0, 0, 1, 1).data;
    const color = data[3] < MIN_ALPHA ? null : [data[0], data[1], data[2]];
    if (resolved.size >= MAX_CACHED) resolved.clear();
    resolved.set(value, color);
    return color;
  }

  function backgroundAt(x) {
    for (let element = document.elementFromPoint(x, 0); element; element = element.parentElement) {
      const color = colorOf(getComputedStyle(element).backgroundColor);
      if (color) return color;
    }
    return null;
  }

  function same(a, b) {
    return !!a && !!b && a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
  }

  function pageTopColor() {
    const width = window.innerWidth;
    if (!width) return null;
    const samples = SAMPLE_POINTS.map((share) => backgroundAt(Math.floor(width * share)));
    for (let i = 0; i < samples.length; i++) {
      for (let j = i + 1; j < samples.length; j++) {
        if (same(samples[i], samples[j])) return samples[i];
      }
    }
    return samples[1];
  }

  function update() {
    pending = 0;
    const color = pageTopColor();
    if (!color) return;
    const key = color.join(',');
    if (key === lastSent) return;
    const shell = window.__SHELL__;
    if (!shell || typeof shell.invoke !== 'function') return;
    lastSent = key;
    Promise.resolve()
        .then(() => shell.invoke(
                  'set_title_bar_color', {red: color[0], green: color[1], blue: color[2]}))
        .catch((error) => {
          if (warned) return;
          warned = true;
          console.warn('[Vekk] Failed to color the title bar:', error);
        });
  }

  function schedule() {
    if (pending) return;
    pending = setTimeout(guardedUpdate, SCHEDULE_DELAY_MS);
  }

  const guardedUpdate = guard(update);
  const guardedSchedule = guard(schedule);

  // The first sample waits for the page's first frame: sampling reads the layout (the element at
  // a point, its computed style), and read at DOMContentLoaded it would make the engine lay the
  // whole page out there and then, before the load, on a large page for a few hundred ms. Read
  // after a frame, the layout is already done.
  function afterFirstFrame(callback) {
    if (typeof requestAnimationFrame !== 'function') return setTimeout(callback, 0);
    requestAnimationFrame(() => setTimeout(callback, 0));
  }

  function start() {
    afterFirstFrame(guardedUpdate);
    const observer = new MutationObserver(guardedSchedule);
    const options = {attributes: true, attributeFilter: ['class', 'style', 'data-theme']};
    observer.observe(document.documentElement, options);
    if (document.body) observer.observe(document.body, options);
    window.addEventListener('load', guardedSchedule);
    window.addEventListener('resize', guardedSchedule);
    window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', guardedSchedule);
    setInterval(guardedSchedule, PERIOD_MS);
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', guard(start), {once: true});
  } else {
    guard(start)();
  }
})();
