
// ---- Downloads: download links, file names, native and engine downloads -----------------------
// A link is a download when it asks to be one (its `download` text, a query hint, a download
// path) or points at a file type that a browser would not show. Downloads go through the native
// command `download_file`, which carries the page's cookies; blob: and data: addresses, and pages
// that may not call the command, are left to the engine, whose download hook saves them.

var DOWNLOADABLE_FILE_EXTENSIONS = {
  documents: [
    'pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'txt', 'rtf', 'odt', 'ods', 'odp', 'pages',
    'numbers', 'key', 'epub', 'mobi'
  ],
  archives: [
    'zip', 'rar', '7z', 'tar', 'gz', 'gzip', 'bz2', 'xz', 'lzma', 'deb', 'rpm', 'pkg', 'msi', 'exe',
    'dmg', 'apk', 'ipa'
  ],
  data: ['csv', 'sql', 'db', 'sqlite'],
  scripts: ['sh', 'bat', 'ps1'],
  fonts: ['ttf', 'otf', 'woff', 'woff2', 'eot'],
  design: ['ai', 'psd', 'sketch', 'fig', 'xd'],
  system: ['iso', 'img', 'bin', 'torrent', 'jar', 'war', 'indd', 'fla', 'swf', 'raw'],
};

var ALL_DOWNLOADABLE_EXTENSIONS =
    Object.keys(DOWNLOADABLE_FILE_EXTENSIONS).reduce(function(all, group) {
      return all.concat(DOWNLOADABLE_FILE_EXTENSIONS[group]);
    }, []);

var PREVIEWABLE_MEDIA_EXTENSIONS = [
  'png',
  'jpg',
  'jpeg',
  'gif',
  'webp',
  'svg',
  'bmp',
  'tiff',
  'tif',
  'avif',
  'heic',
  'heif',
  'mp4',
  'webm',
  'mov',
  'm4v',
  'mkv',
  'avi',
  'ogv',
  'mp3',
  'wav',
  'ogg',
  'flac',
  'aac',
  'm4a',
];

var DOWNLOAD_PATH_PATTERNS = ['/download/'];

// The transient links this script clicks for engine downloads; the link router leaves them alone.
var nativeDownloadAnchors = new WeakSet();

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

// The Chinese texts ("Download failed", "Download Error") are written as escapes: the page
// scripts are ASCII (see cmake/CheckPageScripts.cmake).
function showDownloadError(filename) {
  const chinese = isChineseLanguage();
  const message = (chinese ? '\u4e0b\u8f7d\u5931\u8d25: ' : 'Download failed: ') + filename;
  if (window.Notification && window.Notification.permission === 'granted') {
    new window.Notification(
        chinese ? '\u4e0b\u8f7d\u9519\u8bef' : 'Download Error', {body: message});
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
    if (text.indexOf('jpg') !== -1 || text.indexOf('jpeg') !== -1)
      extension = '.jpg';
    else if (text.indexOf('png') !== -1)
      extension = '.png';
    else if (text.indexOf('gif') !== -1)
      extension = '.gif';
    else if (text.indexOf('webp') !== -1)
      extension = '.webp';
    else if (text.indexOf('svg') !== -1)
      extension = '.svg';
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
    return DOWNLOAD_PATH_PATTERNS.some(function(pattern) {
      return path.indexOf(pattern) !== -1;
    });
  } catch (error) {
    return false;
  }
}

// The download helpers that need the page bridge, for the link router's download step and the
// context menu.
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
    return invoke('download_file', {params: params}).catch(function(error) {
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

  // The link router's download step: answers true when it has settled the click.
  function handleLinkClick(event, url, anchor, filename) {
    if (!isDownloadRequired(url, anchor)) return false;
    if (isSpecialDownload(url)) return true;  // the engine downloads it; its hook saves it
    event.preventDefault();
    event.stopImmediatePropagation();
    downloadFile(url, filename);
    return true;
  }

  return {
    downloadFile: downloadFile,
    triggerNativeDownload: triggerNativeDownload,
    isSpecialDownload: isSpecialDownload,
    handleLinkClick: handleLinkClick,
  };
}
