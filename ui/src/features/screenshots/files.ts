// Saving files from the page through a temporary object URL.
export function saveBlob(blob: Blob, name: string): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function canvasBlob(canvas: HTMLCanvasElement, type = 'image/png'): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject('Failed to encode image')), type));
}

/** Only data: pictures may enter a slide; anything else is dropped to "". */
export function keepDataImages<T extends { elements?: any[] }>(slide: T): T {
  for (const el of slide.elements ?? []) {
    const p = el?.props;
    if (!p || typeof p !== 'object') continue;
    if (typeof p.src === 'string' && p.src && !p.src.startsWith('data:')) p.src = '';
    if (typeof p.image === 'string' && p.image && !p.image.startsWith('data:')) p.image = null;
    if (p.responsiveSrc && typeof p.responsiveSrc === 'object') {
      for (const [k, v] of Object.entries(p.responsiveSrc)) if (typeof v !== 'string' || !v.startsWith('data:')) delete p.responsiveSrc[k];
      if (Object.keys(p.responsiveSrc).length === 0) delete p.responsiveSrc;
    }
  }
  return slide;
}
