// Does the page's Chinese text get real glyphs? Without a CJK font every character is
// drawn as the same empty box, so two different characters come out pixel for pixel equal.

const SAMPLES = ['写', '频'];
const SIZE = 32;

function drawn(context, text) {
  context.clearRect(0, 0, SIZE * 2, SIZE * 2);
  context.fillText(text, 4, 4);
  return context.getImageData(0, 0, SIZE * 2, SIZE * 2).data;
}

function inked(pixels) {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) return true;
  return false;
}

function equalPixels(a, b) {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

export function chineseRenders(fontFamily = getComputedStyle(document.body).fontFamily) {
  const canvas = document.createElement('canvas');
  canvas.width = SIZE * 2;
  canvas.height = SIZE * 2;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) return true;
  context.font = `${SIZE}px ${fontFamily}`;
  context.textBaseline = 'top';
  const [first, second] = SAMPLES.map((text) => drawn(context, text));
  return inked(first) && !equalPixels(first, second);
}

// Marks the result on the document (the GTK window logs it) and returns it.
export function checkChineseGlyphs() {
  const ok = chineseRenders();
  document.documentElement.dataset.chineseGlyphs = ok ? 'ok' : 'missing';
  return ok;
}
