// Theme follower: tells the native side when the page declares a dark or a light theme, so that
// the window's appearance follows the site's own theme switch.
(function themeScript() {
  'use strict';
  const reserved = window.__VEKK__;
  if (!reserved || reserved.started.theme) return;
  reserved.started.theme = true;
  const guard = reserved.helpers.guard;

  const FIRST_CHECK_MS = 500;
  const DEBOUNCE_MS = 200;

  function declares(element, theme) {
    if (!element) return false;
    return (element.classList.contains(theme) || element.getAttribute('data-theme') === theme);
  }

  function pageTheme() {
    const root = document.documentElement;
    const body = document.body;
    // A document without a body (an SVG or XML document) is read by its root element alone.
    const scheme = root.style ? root.style.colorScheme : '';
    if (declares(root, 'dark') || declares(body, 'dark') || scheme === 'dark') return 'dark';
    if (declares(root, 'light') || declares(body, 'light') || scheme === 'light') return 'light';
    return null;
  }

  function check() {
    const theme = pageTheme();
    const shell = window.__SHELL__;
    if (!theme || !shell || typeof shell.invoke !== 'function') return;
    Promise.resolve()
        .then(() => shell.invoke('update_theme_mode', {mode: theme}))
        .catch((error) => console.warn('[Vekk] Failed to follow the page\'s theme:', error));
  }

  function start() {
    setTimeout(guard(check), FIRST_CHECK_MS);
    let timer = null;
    const observer = new MutationObserver(guard(() => {
      clearTimeout(timer);
      timer = setTimeout(guard(check), DEBOUNCE_MS);
    }));
    const options = {attributes: true, attributeFilter: ['class', 'data-theme', 'style']};
    observer.observe(document.documentElement, options);
    if (document.body) observer.observe(document.body, options);
    const query = window.matchMedia('(prefers-color-scheme: dark)');
    query.addEventListener('change', guard(check));
  }

  document.addEventListener('DOMContentLoaded', guard(start));
})();
