
// ---- File names of addresses ----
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
