// Every uploaded picture is re-encoded here: bounded to 2048 × 2732 and stored as JPEG, to keep
// projects small. Loaded on first use (its own chunk).
const MAX_W = 2048;
const MAX_H = 2732;

export function boundedSize(width: number, height: number): [number, number] {
  if (width <= MAX_W && height <= MAX_H) return [width, height];
  const k = Math.min(MAX_W / width, MAX_H / height);
  return [Math.round(width * k), Math.round(height * k)];
}

function readFile(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject('Failed to read file'));
    reader.onerror = () => reject('Failed to read file');
    reader.readAsDataURL(file);
  });
}

function loadPicture(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => reject('Failed to load image');
    img.src = src;
  });
}

/** A JPEG data URL (quality 0.85) of the picture, bounded in size. */
export async function compressImage(input: Blob | string): Promise<string> {
  const src = typeof input === 'string' ? input : await readFile(input);
  const img = await loadPicture(src);
  const [w, h] = boundedSize(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw 'Failed to load image';
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, 0, 0, w, h);
  return canvas.toDataURL('image/jpeg', 0.85);
}
