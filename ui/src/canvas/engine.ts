// CanvasEngine, the editor's drawing: the render page's rules with the editor's options (per-size
// pictures, cover crop by objectPosition, quoted font names). Pictures come from the caller's
// cache; drawing never loads one, and a picture missing from the cache is left out.
import * as draw from './draw';
import type { ImageMap, Props, Slide } from './types';

export { buildSegments, getFillStyle, renderBackground, roundRect } from './draw';
export type { DrawOptions, Segment, TextStyle } from './draw';

const OPTIONS = draw.EDITOR_OPTIONS;

export function renderTemplateScaled(
  ctx: CanvasRenderingContext2D,
  slide: Slide,
  width: number,
  height: number,
  cache: ImageMap,
): void {
  draw.renderTemplateScaled(ctx, slide, width, height, cache, OPTIONS);
}

export function renderText(ctx: CanvasRenderingContext2D, props: Props): void {
  draw.renderText(ctx, props, OPTIONS);
}

export function drawStyledText(
  ctx: CanvasRenderingContext2D,
  content: string,
  x: number,
  y: number,
  style: draw.TextStyle,
): void {
  draw.drawStyledText(ctx, content, x, y, style, OPTIONS);
}

export function renderImage(
  ctx: CanvasRenderingContext2D,
  props: Props,
  cache: ImageMap,
  width: number,
  height: number,
): void {
  draw.renderImage(ctx, props, cache, width, height, OPTIONS);
}

// The canvas font family text the editor sets for a fontFamily.
export function fontFamily(family: string): string {
  return draw.fontFamilyText(family, OPTIONS);
}

// The source text an image element is drawn from at a target size.
export function imageSource(props: Props, width: number, height: number): string {
  return draw.imageSource(props, width, height, OPTIONS);
}

export const CanvasEngine = {
  renderTemplateScaled,
  renderBackground: draw.renderBackground,
  getFillStyle: draw.getFillStyle,
  renderText,
  buildSegments: draw.buildSegments,
  drawStyledText,
  renderImage,
  roundRect: draw.roundRect,
  fontFamily,
  imageSource,
};
