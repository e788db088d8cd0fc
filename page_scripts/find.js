// Find in page: a small panel at the top right that searches the page's text without regard to
// letter case, highlights every match and the active one, counts them and steps through them.
// Custom highlights leave the page's DOM untouched; `mark` elements are the fallback where the
// engine has no highlight registry.
(function findScript() {
  'use strict';
  if (window.__VEKK_FIND_SCRIPT__) return;
  window.__VEKK_FIND_SCRIPT__ = true;
  const reserved = window.__VEKK__;
  const config = reserved ? reserved.config : window.vekkConfig || {};
  const guard = reserved ? reserved.helpers.guard : function(listener) {
    return listener;
  };
  // The style injector runs before this script in the main frame, the only frame it runs in.
  const injectStyle = reserved && reserved.injectStyle;

  const PANEL_ID = 'vekk-find-panel';
  const STYLE_ID = 'vekk-find-style';
  const MARK_ATTR = 'data-vekk-find';
  const ACTIVE_ATTR = 'data-vekk-find-active';
  const MATCH_HIGHLIGHT = 'vekk-find-match';
  const ACTIVE_HIGHLIGHT = 'vekk-find-active';
  const MAX_MATCHES = 1000;
  const SEARCH_DEBOUNCE_MS = 120;
  const SKIPPED_TAGS =
      new Set(['script', 'style', 'noscript', 'input', 'textarea', 'select', 'option']);

  const MATCH_CSS = `
::highlight(${MATCH_HIGHLIGHT}) { background-color: rgba(255, 214, 10, 0.58); color: inherit; }
mark[${MARK_ATTR}] { background: rgba(255, 214, 10, 0.58); color: inherit; padding: 0; }
::highlight(${ACTIVE_HIGHLIGHT}) { background-color: rgba(255, 149, 0, 0.9); color: inherit; }
mark[${MARK_ATTR}][${ACTIVE_ATTR}] { background: rgba(255, 149, 0, 0.9); color: inherit; }
`;
  const FONT_STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif';
  // The style sheet's lines are kept as written.
  // clang-format off
  const CSS = `
#${PANEL_ID} {
  position: fixed; top: 14px; right: 14px; z-index: 2147483647; display: none;
  box-sizing: border-box; min-width: 278px; max-width: min(420px, calc(100vw - 28px));
  padding: 8px; border: 1px solid rgba(0, 0, 0, 0.14); border-radius: 8px;
  background: rgba(255, 255, 255, 0.96); color: #1f2328;
  box-shadow: 0 10px 26px rgba(0, 0, 0, 0.18);
  font: 13px/1.4 ${FONT_STACK};
  backdrop-filter: blur(16px); -webkit-backdrop-filter: blur(16px);
}
#${PANEL_ID}[data-visible="true"] { display: flex; flex-direction: row; align-items: center; gap: 6px; }
#${PANEL_ID} input {
  min-width: 0; flex: 1 1 auto; height: 28px; box-sizing: border-box;
  border: 1px solid rgba(0, 0, 0, 0.16); border-radius: 6px; padding: 0 8px;
  background: #fff; color: #1f2328; font: inherit; outline: none;
}
#${PANEL_ID} input:focus { border-color: #3b82f6; box-shadow: 0 0 0 2px rgba(59, 130, 246, 0.16); }
#${PANEL_ID} [data-vekk-find-counter] {
  flex: none; min-width: 42px; color: #5f6b7a; text-align: center; font-size: 12px; white-space: nowrap;
}
#${PANEL_ID} button {
  flex: none; width: 28px; height: 28px; border: none; border-radius: 6px; background: transparent;
  color: #30363d; font: 15px/1 ${FONT_STACK}; cursor: pointer;
}
#${PANEL_ID} button:hover { background: rgba(0, 0, 0, 0.08); }
#${PANEL_ID} [data-vekk-find-status] {
  position: absolute; left: 10px; top: calc(100% + 4px); color: #d1242f; font-size: 12px; white-space: nowrap;
}
@media (prefers-color-scheme: dark) {
  #${PANEL_ID} {
    border-color: rgba(255, 255, 255, 0.16); background: rgba(31, 35, 40, 0.94); color: #f0f3f6;
    box-shadow: 0 10px 26px rgba(0, 0, 0, 0.36);
  }
  #${PANEL_ID} input { border-color: rgba(255, 255, 255, 0.18); background: rgba(255, 255, 255, 0.08); color: #f0f3f6; }
  #${PANEL_ID} [data-vekk-find-counter] { color: #b7c0cc; }
  #${PANEL_ID} button { color: #f0f3f6; }
  #${PANEL_ID} button:hover { background: rgba(255, 255, 255, 0.12); }
}
${MATCH_CSS}`;
  // clang-format on

  const state = {
    enabled: !!config && config.enable_find === true,
    panel: null,
    input: null,
    counter: null,
    status: null,
    matches: [],
    activeIndex: -1,
    query: '',
    truncated: false,
    domMarks: [],
    observer: null,
    searchTimer: null,
    isOpen: false,
  };

  function getState() {
    return {
      enabled: state.enabled,
      isOpen: state.isOpen,
      query: state.query,
      matchCount: state.matches.length,
      activeIndex: state.activeIndex,
      truncated: state.truncated,
    };
  }

  function isMac() {
    return /macintosh|mac os x/i.test(navigator.userAgent || '');
  }

  function getFindShortcutAction(event) {
    if (!state.enabled || isMac()) return '';
    if (!event || !event.ctrlKey || event.metaKey || event.altKey) return '';
    const key = String(event.key || '').toLowerCase();
    if (key === 'f') return event.shiftKey ? '' : 'open';
    if (key === 'g') return event.shiftKey ? 'previous' : 'next';
    return '';
  }

  function highlightsSupported() {
    return typeof CSS_HIGHLIGHTS() !== 'undefined' && typeof window.Highlight === 'function';
  }

  function CSS_HIGHLIGHTS() {
    return window.CSS && window.CSS.highlights;
  }

  // ---- Panel ----------------------------------------------------------------------------------

  function button(text, label, action) {
    const element = document.createElement('button');
    element.type = 'button';
    element.textContent = text;
    element.title = label;
    element.setAttribute('aria-label', label);
    element.addEventListener('click', guard((event) => {
      event.preventDefault();
      action();
    }));
    return element;
  }

  function ensurePanel() {
    if (state.panel) return;
    injectStyle(CSS, STYLE_ID);
    const panel = document.createElement('div');
    panel.id = PANEL_ID;
    panel.setAttribute('role', 'search');
    panel.setAttribute('aria-label', 'Find in page');

    const input = document.createElement('input');
    input.type = 'search';
    input.setAttribute('autocomplete', 'off');
    input.spellcheck = false;
    input.placeholder = 'Find';
    input.setAttribute('aria-label', 'Find in page');

    // The count is a polite live region, so a screen reader says it as it changes.
    const counter = document.createElement('span');
    counter.setAttribute('data-vekk-find-counter', '');
    counter.setAttribute('role', 'status');
    counter.setAttribute('aria-live', 'polite');
    counter.setAttribute('aria-atomic', 'true');
    counter.textContent = '0/0';

    const status = document.createElement('span');
    status.setAttribute('data-vekk-find-status', '');

    panel.append(input, counter, button('<', 'Find Previous', previous),
        button('>', 'Find Next', next), button('x', 'Close Find', close), status);

    (document.body || document.documentElement).appendChild(panel);
    state.panel = panel;
    state.input = input;
    state.counter = counter;
    state.status = status;
  }

  // The keys and the text typed into the panel are the panel's, and the page's own listeners
  // never see them, in any phase: the window's first capturing listener (this script runs before
  // the site's) acts on them and stops them there.
  const PANEL_INPUT_EVENTS = [
    'keydown',
    'keypress',
    'keyup',
    'beforeinput',
    'input',
    'compositionstart',
    'compositionupdate',
    'compositionend',
  ];

  function keepPanelEvent(event) {
    const panel = state.panel;
    if (!panel || !(event.target instanceof Node) || !panel.contains(event.target)) return;
    event.stopImmediatePropagation();
    if (event.type === 'input' && event.target === state.input) {
      scheduleSearch(state.input.value);
    } else if (event.type === 'keydown') {
      handlePanelKey(event);
    }
  }

  function handlePanelKey(event) {
    const action = getFindShortcutAction(event);
    if (action) {
      event.preventDefault();
      api[action]();
    } else if (event.key === 'Enter' && event.target === state.input) {
      event.preventDefault();
      if (event.shiftKey) {
        previous();
      } else {
        next();
      }
    } else if (event.key === 'Escape' && event.target === state.input) {
      event.preventDefault();
      close();
    }
  }

  function updateCounter() {
    if (!state.counter) return;
    const position = state.activeIndex >= 0 ? state.activeIndex + 1 : 0;
    state.counter.textContent =
        position + '/' + state.matches.length + (state.truncated ? '+' : '');
    state.status.textContent = state.query && state.matches.length === 0 ? 'No results' : '';
  }

  // ---- Searching --------------------------------------------------------------------------------

  function isExcluded(element) {
    if (element.id === PANEL_ID) return true;
    if (SKIPPED_TAGS.has(element.tagName.toLowerCase())) return true;
    if (element.isContentEditable || element.getAttribute('contenteditable') === 'true')
      return true;
    if (element.hidden || element.getAttribute('aria-hidden') === 'true') return true;
    return false;
  }

  // The element above a node, across the boundary of a shadow root: a node at the top of a
  // shadow tree belongs to the tree's host.
  function parentElementOf(node) {
    if (node.parentElement) return node.parentElement;
    const parent = node.parentNode;
    return parent && parent.nodeType === Node.DOCUMENT_FRAGMENT_NODE && parent.host ? parent.host :
                                                                                      null;
  }

  // Yields the searchable text nodes in document order, lazily, so a search that reaches its
  // limit stops walking. The open shadow roots of web components are walked where their hosts
  // stand. Excluded ancestors are looked up once per element, since most text nodes share
  // parents.
  function* searchableTextNodes() {
    const body = document.body;
    if (!body || typeof document.createTreeWalker !== 'function') return;
    const verdicts = new Map();
    const excluded = (element) => {
      if (!element || element === document.documentElement) return false;
      let verdict = verdicts.get(element);
      if (verdict === undefined) {
        verdict = isExcluded(element) || excluded(parentElementOf(element));
        verdicts.set(element, verdict);
      }
      return verdict;
    };
    function* walk(root) {
      const walker =
          document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.nodeType === Node.TEXT_NODE) {
          if (node.data && !excluded(parentElementOf(node))) yield node;
        } else if (node.shadowRoot) {
          yield* walk(node.shadowRoot);
        }
      }
    }
    yield* walk(body);
  }

  // Lower-casing can change a text's length (a dotted capital I becomes two code units), which
  // would shift every later offset; such characters are then compared as they stand.
  function lowerKeepingOffsets(text) {
    const lowered = text.toLocaleLowerCase();
    if (lowered.length === text.length) return lowered;
    let result = '';
    for (const character of text) {
      const lower = character.toLocaleLowerCase();
      result += lower.length === character.length ? lower : character;
    }
    return result;
  }

  function collectMatches(query) {
    const needle = String(query).toLocaleLowerCase();
    const matches = [];
    if (!needle) return {matches: matches, truncated: false};
    const step = Math.max(needle.length, 1);
    for (const node of searchableTextNodes()) {
      const haystack = lowerKeepingOffsets(node.data);
      let at = haystack.indexOf(needle);
      while (at !== -1) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + needle.length);
        matches.push({node: node, start: at, end: at + needle.length, range: range, mark: null});
        if (matches.length >= MAX_MATCHES) return {matches: matches, truncated: true};
        at = haystack.indexOf(needle, at + step);
      }
    }
    return {matches: matches, truncated: false};
  }

  function clearHighlights() {
    const registry = CSS_HIGHLIGHTS();
    if (highlightsSupported()) {
      registry.delete(MATCH_HIGHLIGHT);
      registry.delete(ACTIVE_HIGHLIGHT);
    }
    // The document's marks, and those made inside shadow roots, which it cannot query.
    let marks;
    try {
      marks = new Set(document.querySelectorAll('mark[' + MARK_ATTR + ']'));
      for (const mark of state.domMarks) marks.add(mark);
    } catch (e) {
      marks = state.domMarks.slice();
    }
    for (const mark of marks) {
      const parent = mark.parentNode;
      if (!parent) continue;
      parent.replaceChild(document.createTextNode(mark.textContent), mark);
      parent.normalize();
    }
    state.domMarks = [];
  }

  function markActive() {
    const active = state.matches[state.activeIndex] || null;
    if (highlightsSupported()) {
      const registry = CSS_HIGHLIGHTS();
      registry.delete(ACTIVE_HIGHLIGHT);
      if (active) registry.set(ACTIVE_HIGHLIGHT, new Highlight(active.range));
      return;
    }
    for (const match of state.matches) {
      if (!match.mark) continue;
      if (match === active) {
        match.mark.setAttribute(ACTIVE_ATTR, '');
      } else {
        match.mark.removeAttribute(ACTIVE_ATTR);
      }
    }
  }

  // The document's style sheets do not reach into shadow trees: a tree with matches adopts the
  // match styles as a sheet of its own.
  let shadowMatchSheet = null;

  function styleShadowMatches() {
    for (const match of state.matches) {
      const root = match.node.getRootNode();
      if (root === document || !Array.isArray(root.adoptedStyleSheets)) continue;
      if (!shadowMatchSheet) {
        shadowMatchSheet = new CSSStyleSheet();
        shadowMatchSheet.replaceSync(MATCH_CSS);
      }
      if (!root.adoptedStyleSheets.includes(shadowMatchSheet)) {
        root.adoptedStyleSheets = root.adoptedStyleSheets.concat(shadowMatchSheet);
      }
    }
  }

  function highlight() {
    styleShadowMatches();
    if (highlightsSupported()) {
      CSS_HIGHLIGHTS().set(MATCH_HIGHLIGHT, new Highlight(...state.matches.map((m) => m.range)));
      markActive();
      return;
    }
    const byNode = new Map();
    for (const match of state.matches) {
      if (!byNode.has(match.node)) byNode.set(match.node, []);
      byNode.get(match.node).push(match);
    }
    for (const group of byNode.values()) {
      // From the last to the first, so the earlier offsets of the node stay valid.
      for (let i = group.length - 1; i >= 0; i--) {
        const match = group[i];
        try {
          const range = document.createRange();
          range.setStart(match.node, match.start);
          range.setEnd(match.node, match.end);
          const mark = document.createElement('mark');
          mark.setAttribute(MARK_ATTR, '');
          range.surroundContents(mark);
          match.mark = mark;
          state.domMarks.push(mark);
        } catch (e) {
          match.mark = null;
        }
      }
    }
    markActive();
  }

  function scrollToActive() {
    const active = state.matches[state.activeIndex];
    if (!active) return;
    const target = active.mark || parentElementOf(active.range.startContainer);
    if (target && typeof target.scrollIntoView === 'function') {
      target.scrollIntoView({block: 'center', inline: 'nearest'});
    }
  }

  function observe() {
    if (!state.isOpen || state.observer || !document.body) return;
    state.observer = new MutationObserver(guard((records) => {
      if (!state.isOpen || !state.query) return;
      const panel = state.panel;
      if (panel && records.every((record) => panel.contains(record.target))) return;
      scheduleSearch(state.query);
    }));
    state.observer.observe(document.body, {childList: true, characterData: true, subtree: true});
  }

  function stopObserving() {
    if (!state.observer) return;
    state.observer.disconnect();
    state.observer = null;
  }

  function cancelPendingSearch() {
    if (state.searchTimer === null) return;
    clearTimeout(state.searchTimer);
    state.searchTimer = null;
  }

  function scheduleSearch(query) {
    cancelPendingSearch();
    state.searchTimer = setTimeout(guard(() => {
      state.searchTimer = null;
      runSearch(query);
    }),
        SEARCH_DEBOUNCE_MS);
  }

  function runSearch(query) {
    const text = query === undefined ? state.query : String(query);
    cancelPendingSearch();
    state.query = text;
    stopObserving();
    try {
      clearHighlights();
      if (!text) {
        state.matches = [];
        state.activeIndex = -1;
        state.truncated = false;
        updateCounter();
        return getState();
      }
      const found = collectMatches(text);
      state.matches = found.matches;
      state.truncated = found.truncated;
      state.activeIndex = state.matches.length ? 0 : -1;
      highlight();
      updateCounter();
      scrollToActive();
      return getState();
    } finally {
      // The marks of this run must not start another search, so watching resumes only now.
      if (state.isOpen) observe();
    }
  }

  // ---- Operations -------------------------------------------------------------------------------

  function step(delta) {
    if (!state.enabled) return getState();
    if (!state.query && state.input && state.input.value) runSearch(state.input.value);
    const count = state.matches.length;
    if (!count) return getState();
    state.activeIndex = (state.activeIndex + delta + count) % count;
    markActive();
    updateCounter();
    scrollToActive();
    return getState();
  }

  function next() {
    return step(1);
  }

  function previous() {
    return step(-1);
  }

  function open() {
    if (!state.enabled) return getState();
    ensurePanel();
    state.panel.setAttribute('data-visible', 'true');
    state.isOpen = true;
    observe();
    const input = state.input;
    requestAnimationFrame(guard(() => {
      input.focus();
      input.select();
    }));
    if (input.value) return runSearch(input.value);
    updateCounter();
    return getState();
  }

  function close() {
    if (!state.enabled) return getState();
    cancelPendingSearch();
    state.isOpen = false;
    if (state.panel) state.panel.removeAttribute('data-visible');
    clearHighlights();
    stopObserving();
    state.matches = [];
    state.activeIndex = -1;
    state.truncated = false;
    updateCounter();
    return getState();
  }

  function search(query) {
    if (!state.enabled) return getState();
    const text = query === undefined || query === null ? '' : String(query);
    if (state.input) state.input.value = text;
    return runSearch(text);
  }

  const api = {
    open: open,
    close: close,
    next: next,
    previous: previous,
    search: search,
    getState: getState,
    getFindShortcutAction: getFindShortcutAction,
  };
  window.vekkFind = api;
  // The menu's find items reach the panel through the reserved object.
  if (reserved) reserved.find = api;

  if (!state.enabled) return;
  for (const type of PANEL_INPUT_EVENTS) window.addEventListener(type, guard(keepPanelEvent), true);
  document.addEventListener('keydown', guard((event) => {
    // A key the page cancelled is the page's.
    if (event.defaultPrevented) return;
    const action = getFindShortcutAction(event);
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    api[action]();
  }),
      true);
})();
