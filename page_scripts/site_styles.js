// Site styles: hides the page's root scroll bar, styles the window drag strip and carries small
// CSS fixes for a few well-known sites (their own controls moved out from under the window's
// buttons, promotional clutter hidden).
(function siteStylesScript() {
  'use strict';
  const reserved = window.__VEKK__;
  if (!reserved || reserved.started.siteStyles) return;
  reserved.started.siteStyles = true;
  const config = reserved.config;
  // The style injector runs before this script in the main frame, the only frame it runs in.
  const injectStyle = reserved.injectStyle;

  const GLOBAL_CONTENT_CSS = 'html::-webkit-scrollbar { display: none !important; }';

  const DRAG_STRIP_CSS = `
#vekk-top-dom {
  position: fixed;
  background: transparent;
  top: 0;
  width: 100%;
  height: 20px;
  cursor: grab;
  -webkit-app-region: drag;
  user-select: none;
  -webkit-user-select: none;
  z-index: 99999;
}
#vekk-top-dom:active {
  cursor: grabbing;
  cursor: -webkit-grabbing;
}`;

  const siteStyles = [
    {
      // AI chat assistant
      hosts: ['chatgpt.com', 'chat.openai.com'],
      immersive: 'nav[aria-label=\'Chat history\'] { padding-top: 24px !important; }',
    },
    {
      // Microblogging network
      hosts: ['x.com', 'twitter.com'],
      content: `
div[data-testid="placementTracking"] { display: none !important; }
article:has(a[href*="/i/promoted"]) { display: none !important; }
a[href="/i/premium_sign_up"] { display: none !important; }
a[href="/i/verified-choose"] { display: none !important; }
a[href*="/i/grok"] { display: none !important; }
a[href="/jobs"] { display: none !important; }
div[data-testid="GrokDrawer"] { display: none !important; }
div[data-testid="chat-drawer-root"] { display: none !important; }
div[data-testid="sidebarColumn"] { display: none !important; }
aside[aria-label="Who to follow"] { display: none !important; }
@media (min-width: 1000px) {
  main[role="main"] { align-items: center !important; }
  div[data-testid="primaryColumn"] { width: 700px !important; max-width: 700px !important; margin: 0 auto !important; }
  div[data-testid="primaryColumn"] > div:first-child { border-left: 0 !important; border-right: 0 !important; }
  header[role="banner"] { position: fixed !important; left: 0 !important; }
  header[role="banner"] > div:first-child { align-items: flex-start !important; }
  form[role="search"] { position: fixed !important; top: 6px !important; right: 16px !important; width: 182px !important; z-index: 1000 !important; }
  form[role="search"] > div:first-child { width: 100% !important; }
  form[role="search"] input { width: 100% !important; }
  div[data-testid="DMDrawer"] { visibility: hidden !important; }
  div[role="dialog"][aria-labelledby="modal-header"] { visibility: visible !important; }
  div[data-testid="primaryColumn"] section { max-width: 700px !important; }
  div[aria-label="Home timeline"] > div:first-child { position: sticky !important; }
}
@media (min-width: 1000px) and (max-width: 1264px) {
  form[role="search"]:focus-within { width: 280px !important; }
  form[role="search"] div[role="listbox"] { max-width: 280px !important; }
}
@media (min-width: 1265px) {
  form[role="search"]:focus-within { width: 374px !important; }
  form[role="search"] div[role="listbox"] { max-width: 374px !important; }
}
div[data-testid="sheetDialog"] a[href*="premium"] { visibility: hidden !important; }
div[data-testid="super-upsell-UpsellCardRenderProperties"] { display: none !important; }`,
    },
    {
      // AI chat assistant
      hosts: ['claude.ai'],
      immersive: `
div.flex.min-h-screen.w-full { padding-top: 20px !important; }
nav[data-testid="menu-sidebar"] { padding-top: 24px !important; }`,
    },
    {
      // AI chat assistant
      hosts: ['gemini.google.com'],
      immersive: `
body:not(.rtl) .side-nav-menu-button { margin-left: 84px !important; }
.top-bar-actions { padding-top: 16px !important; }`,
    },
    {
      // AI chat assistant
      hosts: ['chat.deepseek.com'],
      immersive:
          'div[role=\'button\'][aria-label=\'Open sidebar\'] { margin-left: 76px !important; }',
    },
    {
      // Note-taking workspace
      hosts: ['notion.so', 'notion.site'],
      immersive: `
.notion-sidebar { padding-top: 20px !important; box-sizing: content-box !important; }
.notion-topbar { padding-top: 20px !important; box-sizing: content-box !important; }`,
    },
    {
      // Whiteboard drawing tool
      hosts: ['excalidraw.com'],
      immersive: '.App-menu_top { margin-top: 15px !important; }',
    },
    {
      // Video site
      hosts: ['youtube.com'],
      content: '#masthead-ad { display: none !important; }',
      immersive: `
#masthead-container #masthead { padding-top: 20px !important; }
ytd-mini-guide-renderer #header { padding-top: 12px !important; }
#masthead-container #background { height: 68px !important; }`,
    },
    {
      // Lifestyle-sharing community
      hosts: ['xiaohongshu.com'],
      content: `
.header-container .channel-list { display: none !important; }
.side-bar .divider { display: none !important; }
.header-container .dropdown-container { display: none !important; }
.side-bar .user .avatar { opacity: 0; transition: opacity 0.3s; }
.side-bar .user .avatar:hover { opacity: 1; }`,
      immersive: `
.header-container { padding-top: 10px !important; }
.side-bar { padding-top: 20px !important; }
.mask-paper .close-box { padding-top: 20px !important; }`,
    },
    {
      // Web messaging client
      hosts: ['wx.qq.com', 'web.wechat.com'],
      content: `
.download_entry { display: none !important; }
.lang_switch { display: none !important; }
.copyright { display: none !important; }
.nav_view { top: 164px !important; }`,
      immersive: '.panel .header { padding-top: 30px !important; }',
    },
    {
      // Memo app
      hosts: ['flomoapp.com'],
      content: '.footer { display: none !important; }',
    },
    {
      // Typing-practice site
      hosts: ['qwerty.kaiyi.cool'],
      content: 'footer { display: none !important; }',
    },
    {
      // Web application
      hosts: ['app.mindmeister.com', 'mindmeister.com'],
      content: '.fixed-sidebar a:nth-of-type(3) { visibility: hidden !important; }',
    },
  ];

  function applies(entry, hostname) {
    return entry.hosts.some((host) => hostname === host || hostname.endsWith('.' + host));
  }

  function apply() {
    const hostname = window.location.hostname;
    const matched = siteStyles.filter((entry) => applies(entry, hostname));
    const siteCss = (key) => matched.map((entry) => entry[key] || '').join('\n');
    injectStyle(GLOBAL_CONTENT_CSS + '\n' + siteCss('content'), 'vekk-content-style');
    const immersive =
        typeof reserved.hasImmersiveHeader === 'function' && reserved.hasImmersiveHeader(config);
    if (immersive) {
      const css = /mac/i.test(navigator.userAgent) ? siteCss('immersive') + '\n' + DRAG_STRIP_CSS :
                                                     DRAG_STRIP_CSS;
      injectStyle(css, 'vekk-top-padding-style');
    }
  }

  window.addEventListener('DOMContentLoaded', reserved.helpers.guard(apply), {once: true});
})();
