// The script of the render page that the program runs in headless Chrome: the drawing functions
// as plain globals and renderSlide, the page's entry point.
import {
  RENDER_PAGE_OPTIONS,
  buildSegments,
  drawStyledText,
  getFillStyle,
  renderBackground,
  renderImage,
  renderTemplateScaled,
  renderText,
  roundRect,
} from './draw';
import './fonts.css';
import { loadFonts } from './fonts';
import type { ImageMap, Slide } from './types';

// Every picture with a src, loaded in parallel; one that fails is left out.
export async function loadImages(slide: Slide): Promise<ImageMap> {
  const images: ImageMap = new Map();
  const requested = new Set<string>();
  const pending: Promise<void>[] = [];
  for (const el of slide.elements) {
    const src = el?.type === 'image' ? el.props?.src : undefined;
    if (typeof src !== 'string' || !src || requested.has(src)) continue;
    requested.add(src);
    const img = new Image();
    img.crossOrigin = 'anonymous';
    pending.push(
      new Promise<void>((resolve) => {
        img.onload = () => {
          images.set(src, img);
          resolve();
        };
        img.onerror = () => resolve();
      }),
    );
    img.src = src;
  }
  await Promise.all(pending);
  return images;
}

export async function renderSlide(slide: Slide, width: number, height: number, format?: string): Promise<string> {
  const canvas = document.getElementById('c') as HTMLCanvasElement;
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
  const [images] = await Promise.all([loadImages(slide), loadFonts()]);
  renderTemplateScaled(ctx, slide, width, height, images, RENDER_PAGE_OPTIONS);
  return format === 'jpeg' ? canvas.toDataURL('image/jpeg', 0.95) : canvas.toDataURL('image/png');
}

Object.assign(globalThis, {
  roundRect,
  getFillStyle,
  renderBackground,
  buildSegments,
  drawStyledText,
  renderText,
  renderImage,
  renderTemplateScaled,
  loadImages,
  renderSlide,
});
