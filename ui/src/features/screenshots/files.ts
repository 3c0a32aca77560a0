// Cleaning imported slides.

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
