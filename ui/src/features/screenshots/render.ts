// Slides as pictures: every preview, thumbnail and export draws through the shared engine.
import { renderTemplateScaled, type ImageMap, type Slide } from '../../canvas';

export function slideCanvas(slide: Slide, width: number, height: number, cache: ImageMap): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (ctx) renderTemplateScaled(ctx, slide, width, height, cache);
  return canvas;
}

/** A PNG data URL of the slide at width × height. */
export function slideDataUrl(slide: Slide, width: number, height: number, cache: ImageMap): string {
  return slideCanvas(slide, width, height, cache).toDataURL('image/png');
}

/** A PNG data URL at the given width, the height keeping the slide's aspect. */
export function slideThumbnail(slide: Slide, width: number, cache: ImageMap): string {
  const w = slide.width || 1290;
  const h = slide.height || 2796;
  return slideDataUrl(slide, width, Math.round((width * h) / w), cache);
}
