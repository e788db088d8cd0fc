
// ---- Context menu ------------------------------------------------------------------------------
// Over images, videos, audio and links the page's context menu is replaced by the program's own:
// download the file, copy its address, open it in the user's browser. Elsewhere the engine's
// menu stays.

var MENU_THEMES = {
  dark: {
    background: '#2d2d2d',
    border: '1px solid #404040',
    color: '#ffffff',
    shadow: '0 4px 16px rgba(0, 0, 0, 0.4)',
    hoverBg: '#404040',
  },
  light: {
    background: '#ffffff',
    border: '1px solid #e0e0e0',
    color: '#333333',
    shadow: '0 4px 16px rgba(0, 0, 0, 0.15)',
    hoverBg: '#d0d0d0',
  },
};

var MENU_CONFIG = {
  id: 'vekk-context-menu',
  minWidth: '120px',
  borderRadius: '6px',
  fontSize: '13px',
  zIndex: '999999',
  fontFamily: '-apple-system, BlinkMacSystemFont, \'Segoe UI\', Roboto, sans-serif',
  itemPadding: '8px 16px',
  itemLineHeight: '1.2',
  itemBorderRadius: '3px',
  itemTransition: 'background-color 0.1s ease',
};

// `downloads` are the download helpers of the download section.
function installContextMenu(invoke, downloads) {
  const chinese = isChineseLanguage();
  // The Chinese texts mean the English ones; they are written as escapes, as the page scripts
  // are ASCII.
  const menuTexts = {
    downloadImage: chinese ? '\u4e0b\u8f7d\u56fe\u7247' : 'Download Image',
    downloadVideo: chinese ? '\u4e0b\u8f7d\u89c6\u9891' : 'Download Video',
    downloadFile: chinese ? '\u4e0b\u8f7d\u6587\u4ef6' : 'Download File',
    copyAddress: chinese ? '\u590d\u5236\u5730\u5740' : 'Copy Address',
    openInBrowser: chinese ? '\u6d4f\u89c8\u5668\u6253\u5f00' : 'Open in Browser',
  };
  const BACKGROUND_URL = /url\(['"]?([^'")]+)/;

  function getTheme() {
    return window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' :
                                                                                            'light';
  }

  function getMenuStyles(theme) {
    return MENU_THEMES[theme] || MENU_THEMES.light;
  }

  function backgroundAddress(element) {
    const image = element && element.style ? element.style.backgroundImage : '';
    const match = image ? BACKGROUND_URL.exec(image) : null;
    return match ? match[1] : null;
  }

  // An image or a player shows the address the engine chose (`currentSrc`: from `srcset`, a
  // `picture` or a `source` child); `src` may be empty for those, and an empty address would
  // resolve to the page itself. An element with no address is no media.
  function getMediaInfo(target) {
    if (!target || target.nodeType !== 1) return null;
    const tag = target.tagName.toLowerCase();
    if (tag === 'img' || tag === 'video' || tag === 'audio') {
      const url = target.currentSrc || target.src;
      if (!url) return null;
      return {type: tag === 'img' ? 'image' : tag, url: url};
    }
    const own = backgroundAddress(target);
    if (own) return {type: 'image', url: own};
    const styled = target.closest ? target.closest('[style*="background-image"]') : null;
    const inherited = backgroundAddress(styled);
    if (inherited) return {type: 'image', url: inherited};
    return null;
  }

  function hideContextMenu() {
    const menu = document.getElementById(MENU_CONFIG.id);
    if (menu) menu.style.display = 'none';
  }

  function createMenuItem(label, action, styles) {
    const item = document.createElement('div');
    item.textContent = label;
    item.style.cssText = 'padding:' + MENU_CONFIG.itemPadding +
        ';line-height:' + MENU_CONFIG.itemLineHeight + ';transition:' + MENU_CONFIG.itemTransition +
        ';border-radius:' + MENU_CONFIG.itemBorderRadius +
        ';cursor:pointer;font-weight:400;white-space:nowrap;user-select:none;-webkit-user-select:none;' +
        'margin:2px 4px;border-bottom:none;';
    item.addEventListener('mouseenter', guard(function() {
      item.style.backgroundColor = styles.hoverBg;
    }));
    item.addEventListener('mouseleave', guard(function() {
      item.style.backgroundColor = 'transparent';
    }));
    item.addEventListener('click', guard(function(event) {
      event.preventDefault();
      event.stopPropagation();
      action();
      hideContextMenu();
    }));
    return item;
  }

  function showContextMenu(x, y, items) {
    const old = document.getElementById(MENU_CONFIG.id);
    if (old) old.remove();
    const styles = getMenuStyles(getTheme());
    const menu = document.createElement('div');
    menu.id = MENU_CONFIG.id;
    menu.style.cssText = 'position:fixed;background:' + styles.background +
        ';border:' + styles.border + ';box-shadow:' + styles.shadow + ';color:' + styles.color +
        ';border-radius:' + MENU_CONFIG.borderRadius + ';min-width:' + MENU_CONFIG.minWidth +
        ';font-family:' + MENU_CONFIG.fontFamily + ';font-size:' + MENU_CONFIG.fontSize +
        ';z-index:' + MENU_CONFIG.zIndex +
        ';padding:4px 0;user-select:none;-webkit-user-select:none;display:none;';
    items.forEach(function(entry) {
      menu.appendChild(createMenuItem(entry.label, entry.action, styles));
    });
    document.body.appendChild(menu);
    menu.style.left = x + 'px';
    menu.style.top = y + 'px';
    menu.style.display = 'block';
    const box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth) menu.style.left = x - box.width + 'px';
    if (box.bottom > window.innerHeight) menu.style.top = y - box.height + 'px';
  }

  function absoluteAddress(url) {
    if (url.indexOf('/') === 0 && url.indexOf('//') !== 0) return window.location.origin + url;
    if (url.indexOf('./') === 0) return new URL(url, window.location.href).href;
    if (url.indexOf('http') !== 0 && url.indexOf('data:') !== 0 && url.indexOf('blob:') !== 0) {
      return new URL(url, window.location.href).href;
    }
    return url;
  }

  function downloadImage(url) {
    const address = absoluteAddress(url);
    const filename = getFilenameFromUrl(address);
    if (downloads.isSpecialDownload(address)) {
      downloads.triggerNativeDownload(address, filename);
    } else {
      downloads.downloadFile(address, filename);
    }
  }

  function commonItems(url) {
    return [
      {
        label: menuTexts.copyAddress,
        action: function() {
          Promise.resolve()
              .then(function() {
                return navigator.clipboard.writeText(url);
              })
              .catch(function(error) {
                console.warn('[Vekk] Failed to copy the address:', error);
              });
        },
      },
      {
        label: menuTexts.openInBrowser,
        action: function() {
          invoke('plugin:shell|open', {path: url}).catch(function(error) {
            console.error('Failed to open URL with shell:', url, error);
          });
        },
      },
    ];
  }

  function buildMenuItems(kind, data) {
    if (kind === 'media') {
      const labels = {image: menuTexts.downloadImage, video: menuTexts.downloadVideo};
      const label = labels[data.type] || menuTexts.downloadFile;
      return [{
        label: label,
        action: function() {
          downloadImage(data.url);
        }
      }].concat(commonItems(data.url));
    }
    const items = [];
    if (isDownloadableFile(data.url)) {
      items.push({
        label: menuTexts.downloadFile,
        action: function() {
          downloads.downloadFile(data.url, getFilenameFromUrl(data.url));
        },
      });
    }
    return items.concat(commonItems(data.url));
  }

  document.addEventListener('contextmenu', guard(function(event) {
    // A document without a body (an SVG or XML document) has nowhere to show the menu.
    if (!document.body) return;
    // The element under the pointer, inside a web component's open shadow root too.
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    const media = getMediaInfo(path.length ? path[0] : event.target);
    const read = media ? null : eventLink(event);
    const link = read && read.href ? read : null;
    if (!media && !link) return;
    event.preventDefault();
    event.stopPropagation();
    const items = media ? buildMenuItems('media', media) : buildMenuItems('link', {url: link.href});
    showContextMenu(event.clientX, event.clientY, items);
  }),
      true);
  document.addEventListener('click', guard(hideContextMenu), false);
  document.addEventListener('keydown', guard(function(event) {
    if (event.key === 'Escape') hideContextMenu();
  }));
}
