// Theme follower: tells the native side when the page declares a dark or a light theme, so that
// the window's appearance follows the site's own theme switch.
(function () {
  "use strict";
  if (window.__VEKK_THEME_SCRIPT__) return;
  window.__VEKK_THEME_SCRIPT__ = true;

  const FIRST_CHECK_MS = 500;
  const DEBOUNCE_MS = 200;

  function declares(element, theme) {
    return (
      element.classList.contains(theme) || element.getAttribute("data-theme") === theme
    );
  }

  function pageTheme() {
    const root = document.documentElement;
    const body = document.body;
    // A page without a body fails here, and the follower does nothing.
    const scheme = root.style.colorScheme;
    if (declares(root, "dark") || declares(body, "dark") || scheme === "dark") return "dark";
    if (declares(root, "light") || declares(body, "light") || scheme === "light") return "light";
    return null;
  }

  function check() {
    const theme = pageTheme();
    const shell = window.__SHELL__;
    if (!theme || !shell || typeof shell.invoke !== "function") return;
    shell.invoke("update_theme_mode", { mode: theme });
  }

  function start() {
    setTimeout(check, FIRST_CHECK_MS);
    let timer = null;
    const observer = new MutationObserver(() => {
      clearTimeout(timer);
      timer = setTimeout(check, DEBOUNCE_MS);
    });
    const options = { attributes: true, attributeFilter: ["class", "data-theme", "style"] };
    observer.observe(document.documentElement, options);
    observer.observe(document.body, options);
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    query.addEventListener("change", check);
  }

  document.addEventListener("DOMContentLoaded", start);
})();
