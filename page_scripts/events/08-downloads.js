
// ---- Downloads: download links, file names, native and engine downloads, the context menu ----
// A link is a download when it asks to be one (its `download` text, a query hint, a download
// path) or points at a file type that a browser would not show. Downloads go through the native
// command `download_file`, which carries the page's cookies; blob: and data: addresses, and pages
// that may not call the command, are left to the engine, whose download hook saves them.

var DOWNLOADABLE_FILE_EXTENSIONS = {
  documents: ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'rtf', 'odt', 'ods', 'odp',
    'pages', 'numbers', 'key', 'epub', 'mobi'],
  archives: ['zip', 'rar', '7z', 'tar', 'gz', 'gzip', 'bz2', 'xz', 'lzma', 'deb', 'rpm', 'pkg', 'msi',
    'exe', 'dmg', 'apk', 'ipa'],
  data: ['csv', 'sql', 'db', 'sqlite'],
  scripts: ['sh', 'bat', 'ps1'],
  fonts: ['ttf', 'otf', 'woff', 'woff2', 'eot'],
  design: ['ai', 'psd', 'sketch', 'fig', 'xd'],
  system: ['iso', 'img', 'bin', 'torrent', 'jar', 'war', 'indd', 'fla', 'swf', 'raw'],
};

var ALL_DOWNLOADABLE_EXTENSIONS = Object.keys(DOWNLOADABLE_FILE_EXTENSIONS).reduce(function (all, group) {
  return all.concat(DOWNLOADABLE_FILE_EXTENSIONS[group]);
}, []);

var PREVIEWABLE_MEDIA_EXTENSIONS = [
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'tiff', 'tif', 'avif', 'heic', 'heif',
  'mp4', 'webm', 'mov', 'm4v', 'mkv', 'avi', 'ogv',
  'mp3', 'wav', 'ogg', 'flac', 'aac', 'm4a',
];

var DOWNLOAD_PATH_PATTERNS = ['/download/'];

// The transient links this script clicks for engine downloads; the link router leaves them alone.
var nativeDownloadAnchors = new WeakSet();

// Set by the DOMContentLoaded set-up, where the page bridge is at hand: the download step of the
// link router (answers true when it has settled the click).
var handleDownloadLinkClick;

function getUserLanguage() {
  return navigator.language || navigator.userLanguage;
}

function isChineseLanguage(language) {
  const text = language === undefined ? getUserLanguage() : language;
  if (!text) return false;
  const tag = String(text);
  return tag.indexOf('zh') === 0 || tag.indexOf('CN') !== -1 || tag.indexOf('TW') !== -1 ||
    tag.indexOf('HK') !== -1;
}

function showDownloadError(filename) {
  const chinese = isChineseLanguage();
  const message = (chinese ? '下载失败: ' : 'Download failed: ') + filename;
  if (window.Notification && window.Notification.permission === 'granted') {
    new window.Notification(chinese ? '下载错误' : 'Download Error', { body: message });
  } else {
    console.error(message);
  }
}

// The text after the last "." of the path (anywhere in it), lower case; "" when there is none.
function getExtension(url) {
  try {
    const path = new URL(url).pathname.toLowerCase();
    const dot = path.lastIndexOf('.');
    return dot === -1 ? '' : path.slice(dot + 1);
  } catch (error) {
    return '';
  }
}

// The last path segment when it looks like a file name, else a generated image name.
function getFilenameFromUrl(url) {
  const stamp = new Date().toISOString().replace(/[:.]/g, '-');
  try {
    const path = new URL(url).pathname;
    const last = path.slice(path.lastIndexOf('/') + 1);
    if (last !== '' && last.indexOf('.') !== -1) return last;
    const text = String(url);
    if (text.indexOf('data:image/') === 0) {
      const rest = text.slice(11);
      let end = rest.length;
      const semicolon = rest.indexOf(';');
      const comma = rest.indexOf(',');
      if (semicolon !== -1) end = Math.min(end, semicolon);
      if (comma !== -1) end = Math.min(end, comma);
      let extension = rest.slice(0, end).split('+')[0];
      if (extension === 'jpeg') extension = 'jpg';
      return 'image-' + stamp + '.' + extension;
    }
    let extension = '.png';
    if (text.indexOf('jpg') !== -1 || text.indexOf('jpeg') !== -1) extension = '.jpg';
    else if (text.indexOf('png') !== -1) extension = '.png';
    else if (text.indexOf('gif') !== -1) extension = '.gif';
    else if (text.indexOf('webp') !== -1) extension = '.webp';
    else if (text.indexOf('svg') !== -1) extension = '.svg';
    return 'image-' + stamp + extension;
  } catch (error) {
    return 'image-' + stamp + '.png';
  }
}

function isPreviewableMedia(url) {
  return PREVIEWABLE_MEDIA_EXTENSIONS.indexOf(getExtension(url)) !== -1;
}

function isDownloadableFile(url) {
  try {
    if (isPreviewableMedia(url)) return false;
    const parsed = new URL(url);
    if (parsed.searchParams.has('download') || parsed.searchParams.has('attachment')) return true;
    if (ALL_DOWNLOADABLE_EXTENSIONS.indexOf(getExtension(url)) !== -1) return true;
    const path = parsed.pathname.toLowerCase();
    return DOWNLOAD_PATH_PATTERNS.some(function (pattern) {
      return path.indexOf(pattern) !== -1;
    });
  } catch (error) {
    return false;
  }
}

// The download half of the set-up: the download helpers that need the page bridge, the link
// router's download step, and (with `installContextMenu`) the context menu.
function createDownloadHelpers(invoke) {
  function triggerNativeDownload(url, filename) {
    const link = document.createElement('a');
    link.href = url;
    link.download = filename || '';
    link.style.display = 'none';
    nativeDownloadAnchors.add(link);
    const parent = document.body || document.documentElement;
    parent.appendChild(link);
    link.click();
    parent.removeChild(link);
  }

  function isSpecialDownload(url) {
    const text = String(url);
    return text.indexOf('blob') === 0 || text.indexOf('data') === 0;
  }

  function isDownloadRequired(url, anchor) {
    const wanted = anchor && typeof anchor.download === 'string' && anchor.download !== '';
    return wanted || isDownloadableFile(url);
  }

  function downloadFile(url, filename) {
    const params = {
      url: url,
      filename: filename,
      language: getUserLanguage(),
      user_agent: navigator.userAgent,
      page_url: window.location.href,
    };
    return invoke('download_file', { params: params }).catch(function (error) {
      const text = typeof error === 'string' ? error : String(error);
      // The permission check refused the command: the engine downloads the file instead.
      if (/^(Command )?download_file not allowed\b/.test(text)) {
        triggerNativeDownload(url, filename);
        return;
      }
      console.error('Failed to download file:', filename, error);
      showDownloadError(filename);
    });
  }

  handleDownloadLinkClick = function (event, url, anchor, filename) {
    if (!isDownloadRequired(url, anchor)) return false;
    if (isSpecialDownload(url)) return true;  // the engine downloads it; its hook saves it
    event.preventDefault();
    event.stopImmediatePropagation();
    downloadFile(url, filename);
    return true;
  };

  return {
    downloadFile: downloadFile,
    triggerNativeDownload: triggerNativeDownload,
    isSpecialDownload: isSpecialDownload,
  };
}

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
  fontFamily: "-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif",
  itemPadding: '8px 16px',
  itemLineHeight: '1.2',
  itemBorderRadius: '3px',
  itemTransition: 'background-color 0.1s ease',
};

// The custom context menu over images, videos and links: the last step of the set-up.
function installContextMenu(invoke, downloads) {
  const chinese = isChineseLanguage();
  const menuTexts = {
    downloadImage: chinese ? '下载图片' : 'Download Image',
    downloadVideo: chinese ? '下载视频' : 'Download Video',
    downloadFile: chinese ? '下载文件' : 'Download File',
    copyAddress: chinese ? '复制地址' : 'Copy Address',
    openInBrowser: chinese ? '浏览器打开' : 'Open in Browser',
  };
  const BACKGROUND_URL = /url\(['"]?([^'")]+)/;

  function getTheme() {
    return window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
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
      return { type: tag === 'img' ? 'image' : tag, url: url };
    }
    const own = backgroundAddress(target);
    if (own) return { type: 'image', url: own };
    const styled = target.closest ? target.closest('[style*="background-image"]') : null;
    const inherited = backgroundAddress(styled);
    if (inherited) return { type: 'image', url: inherited };
    return null;
  }

  function hideContextMenu() {
    const menu = document.getElementById(MENU_CONFIG.id);
    if (menu) menu.style.display = 'none';
  }

  function createMenuItem(label, action, styles) {
    const item = document.createElement('div');
    item.textContent = label;
    item.style.cssText =
      'padding:' + MENU_CONFIG.itemPadding + ';line-height:' + MENU_CONFIG.itemLineHeight +
      ';transition:' + MENU_CONFIG.itemTransition + ';border-radius:' + MENU_CONFIG.itemBorderRadius +
      ';cursor:pointer;font-weight:400;white-space:nowrap;user-select:none;-webkit-user-select:none;' +
      'margin:2px 4px;border-bottom:none;';
    item.addEventListener('mouseenter', guard(function () {
      item.style.backgroundColor = styles.hoverBg;
    }));
    item.addEventListener('mouseleave', guard(function () {
      item.style.backgroundColor = 'transparent';
    }));
    item.addEventListener('click', guard(function (event) {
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
    menu.style.cssText =
      'position:fixed;background:' + styles.background + ';border:' + styles.border +
      ';box-shadow:' + styles.shadow + ';color:' + styles.color + ';border-radius:' +
      MENU_CONFIG.borderRadius + ';min-width:' + MENU_CONFIG.minWidth + ';font-family:' +
      MENU_CONFIG.fontFamily + ';font-size:' + MENU_CONFIG.fontSize + ';z-index:' +
      MENU_CONFIG.zIndex + ';padding:4px 0;user-select:none;-webkit-user-select:none;display:none;';
    items.forEach(function (entry) {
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
        action: function () {
          Promise.resolve()
            .then(function () {
              return navigator.clipboard.writeText(url);
            })
            .catch(function (error) {
              console.warn('[Vekk] Failed to copy the address:', error);
            });
        },
      },
      {
        label: menuTexts.openInBrowser,
        action: function () {
          invoke('plugin:shell|open', { path: url }).catch(function (error) {
            console.error('Failed to open URL with shell:', url, error);
          });
        },
      },
    ];
  }

  function buildMenuItems(kind, data) {
    if (kind === 'media') {
      const labels = { image: menuTexts.downloadImage, video: menuTexts.downloadVideo };
      const label = labels[data.type] || menuTexts.downloadFile;
      return [{ label: label, action: function () { downloadImage(data.url); } }].concat(commonItems(data.url));
    }
    const items = [];
    if (isDownloadableFile(data.url)) {
      items.push({
        label: menuTexts.downloadFile,
        action: function () {
          downloads.downloadFile(data.url, getFilenameFromUrl(data.url));
        },
      });
    }
    return items.concat(commonItems(data.url));
  }

  document.addEventListener('contextmenu', guard(function (event) {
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
    const items = media ? buildMenuItems('media', media) : buildMenuItems('link', { url: link.href });
    showContextMenu(event.clientX, event.clientY, items);
  }), true);
  document.addEventListener('click', guard(hideContextMenu), false);
  document.addEventListener('keydown', guard(function (event) {
    if (event.key === 'Escape') hideContextMenu();
  }));
}
