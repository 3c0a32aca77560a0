// CanvasEngine, the editor's drawing: the render page's rules with the editor's options (per-size
// pictures, cover crop by objectPosition). Pictures come from the caller's
// cache; drawing never loads one, and a picture missing from the cache is left out.
import * as draw from './draw';
import type { ImageMap, Props, Slide, SlideElement } from './types';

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

const SHADOW_X = new Set<PropertyKey>(['shadowOffsetX']);
const SHADOW_Y = new Set<PropertyKey>(['shadowOffsetY']);
const SHADOW_BLUR = new Set<PropertyKey>(['shadowBlur']);

// A canvas draws shadows in its own pixels whatever the transform: under a context scaled by
// (kx, ky) their lengths are scaled here, so they keep their size against what casts them.
function scaledShadows(ctx: CanvasRenderingContext2D, kx: number, ky: number): CanvasRenderingContext2D {
  const factor = (key: PropertyKey) =>
    SHADOW_X.has(key) ? kx : SHADOW_Y.has(key) ? ky : SHADOW_BLUR.has(key) ? Math.min(kx, ky) : 1;
  return new Proxy(ctx, {
    get(target, key) {
      const v = Reflect.get(target, key, target);
      if (typeof v === 'function') return v.bind(target);
      return typeof v === 'number' ? v / factor(key) : v;
    },
    set(target, key, value) {
      return Reflect.set(target, key, typeof value === 'number' ? value * factor(key) : value, target);
    },
  });
}

/**
 * The slide as exported at width x height, drawn into the context's canvas of shownWidth x
 * shownHeight pixels. The context is scaled, not a full-size picture: a picture drawn at the
 * export size and then scaled down loses strokes thinner than its sampling step (thin letters
 * vanish), while drawn at the pixels it is shown at every letter stays. The context's state is
 * left as it was.
 */
export function renderPreview(
  ctx: CanvasRenderingContext2D,
  slide: Slide,
  width: number,
  height: number,
  shownWidth: number,
  shownHeight: number,
  cache: ImageMap,
): void {
  const kx = shownWidth / width;
  const ky = shownHeight / height;
  ctx.save();
  ctx.setTransform(kx, 0, 0, ky, 0, 0);
  draw.renderTemplateScaled(kx === 1 && ky === 1 ? ctx : scaledShadows(ctx, kx, ky), slide, width, height, cache, OPTIONS);
  ctx.restore();
}

// The canvas font family text the editor sets for a fontFamily.
export function fontFamily(family: string): string {
  return draw.fontFamilyText(family);
}

// Family texts for CSS are quoted as the drawing quotes them, so that the page takes every name it draws.
export const fontFamilyText = draw.fontFamilyText;
export const quoteFamilyName = draw.quoteFamilyName;

// The source text an image element is drawn from at a target size.
export function imageSource(props: Props, width: number, height: number): string {
  return draw.imageSource(props, width, height, OPTIONS);
}



// ---------------------------------------------------------------------------------------------
// Editor geometry, in design pixels.

export interface Point {
  x: number;
  y: number;
}

export type Hit = { kind: 'none' } | { kind: 'element'; id: string } | { kind: 'handle'; index: number } | { kind: 'rotate' };

export interface SnapGuide {
  type: 'snap-center' | 'snap-edge' | 'distance';
  axis: 'x' | 'y';
  from: number;
  to: number;
  at: number;
  label?: string;
  color: string;
}

export interface SnapResult {
  snapX: number | null;
  snapY: number | null;
  guides: SnapGuide[];
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

let measureCtx: CanvasRenderingContext2D | null = null;

/** Measures with the given context from now on (tests without a canvas). */
export function setMeasuringContext(ctx: CanvasRenderingContext2D | null): void {
  measureCtx = ctx;
}

function measuringContext(): CanvasRenderingContext2D {
  if (!measureCtx) {
    const canvas =
      typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(1, 1) : (document.createElement('canvas') as HTMLCanvasElement);
    measureCtx = canvas.getContext('2d') as unknown as CanvasRenderingContext2D;
  }
  return measureCtx;
}

/** Height of the text's lines as drawing breaks them; styled runs are not measured apart. */
export function measureTextHeight(
  content: string,
  fontSize: number,
  family: string,
  fontWeight: string,
  fontStyle: string,
  width: number,
  lineHeight: number,
): number {
  const style = { fontSize, fontFamily: family, fontWeight, fontStyle, color: '', lineHeight, width, textAlign: 'center', textDecoration: '' };
  const lines = draw.layoutText(measuringContext(), content, style).lines.length;
  return Math.round(Math.max(1, lines) * fontSize * lineHeight);
}

function textHeightOf(p: Props): number {
  return measureTextHeight(
    typeof p.content === 'string' ? p.content : '',
    p.fontSize || 48,
    p.fontFamily || 'Inter, system-ui, sans-serif',
    p.fontWeight || 'bold',
    p.fontStyle || 'normal',
    p.width || 1000,
    p.lineHeight || 1.2,
  );
}

/** Restacks the texts after their content changed, keeping the vertical gaps of the reference. */
export function relayoutTexts(elements: SlideElement[], reference: SlideElement[] = elements): SlideElement[] {
  const byY = (a: SlideElement, b: SlideElement) => (a.props.y || 0) - (b.props.y || 0);
  const texts = elements.map((el, i) => ({ el, i })).filter(({ el }) => el.type === 'text');
  if (texts.length < 2) return elements;
  texts.sort((a, b) => byY(a.el, b.el));
  const refTexts = reference.filter((el) => el.type === 'text').sort(byY);
  const heightOf = (el: SlideElement) => el.props.height || textHeightOf(el.props);
  const gaps: number[] = [];
  for (let k = 0; k + 1 < refTexts.length; k++) {
    const a = refTexts[k].props;
    const b = refTexts[k + 1].props;
    const gap = ((b.y || 0) - heightOf(refTexts[k + 1]) / 2) - ((a.y || 0) + heightOf(refTexts[k]) / 2);
    gaps.push(Math.max(10, gap));
  }
  while (gaps.length < texts.length - 1) gaps.push(gaps.length ? gaps[gaps.length - 1] : 30);
  const out = [...elements];
  let cursor = 0;
  texts.forEach(({ el, i }, k) => {
    const h = textHeightOf(el.props);
    let y: number;
    if (k === 0) {
      const y0 = el.props.y || 300;
      const top = Math.max(150, y0 - (el.props.height || h) / 2);
      y = Math.round(top + h / 2);
      cursor = top + h;
    } else {
      y = Math.round(cursor + gaps[k - 1] + h / 2);
      cursor = y + h / 2;
    }
    out[i] = { ...el, props: { ...el.props, y, height: h } };
  });
  return out;
}

/** A client position in canvas pixels. */
export function canvasPoint(clientX: number, clientY: number, canvas: HTMLCanvasElement): Point {
  const r = canvas.getBoundingClientRect();
  return { x: ((clientX - r.left) * canvas.width) / r.width, y: ((clientY - r.top) * canvas.height) / r.height };
}

const DEG = Math.PI / 180;

function turn(px: number, py: number, cx: number, cy: number, degrees: number): Point {
  const a = degrees * DEG;
  const dx = px - cx;
  const dy = py - cy;
  return { x: cx + dx * Math.cos(a) - dy * Math.sin(a), y: cy + dx * Math.sin(a) + dy * Math.cos(a) };
}

const hasX = (el: SlideElement) => el.props && el.props.x !== undefined && el.props.x !== null;

/** The eight handle points of a box, unturned: corners and side middles, top row first. */
export function handlePoints(p: Props): Point[] {
  const { x, y } = p;
  const w = (p.width || 0) / 2;
  const h = (p.height || 0) / 2;
  return [
    { x: x - w, y: y - h },
    { x, y: y - h },
    { x: x + w, y: y - h },
    { x: x - w, y },
    { x: x + w, y },
    { x: x - w, y: y + h },
    { x, y: y + h },
    { x: x + w, y: y + h },
  ];
}

export function hitTest(px: number, py: number, slide: Slide, primaryId: string | null): Hit {
  const primary = primaryId ? slide.elements.find((el) => el.id === primaryId) : undefined;
  if (primary && primary.type !== 'background' && hasX(primary)) {
    const p = primary.props;
    const rot = p.rotation || 0;
    const handles = handlePoints(p).map((pt) => turn(pt.x, pt.y, p.x, p.y, rot));
    for (let i = 7; i >= 0; i--) {
      if (Math.abs(px - handles[i].x) < 40 && Math.abs(py - handles[i].y) < 40) return { kind: 'handle', index: i };
    }
    const knob = turn(p.x, p.y - (p.height || 0) / 2 - 60, p.x, p.y, rot);
    if (Math.abs(px - knob.x) < 60 && Math.abs(py - knob.y) < 60) return { kind: 'rotate' };
  }
  for (let i = slide.elements.length - 1; i >= 0; i--) {
    const el = slide.elements[i];
    if (el.type === 'background' || !hasX(el)) continue;
    const p = el.props;
    const q = turn(px, py, p.x, p.y, -(p.rotation || 0));
    const w = (p.width || 0) / 2;
    const h = (p.height || 0) / 2;
    if (q.x >= p.x - w && q.x <= p.x + w && q.y >= p.y - h && q.y <= p.y + h) return { kind: 'element', id: el.id };
  }
  const bg = slide.elements.find((el) => el.type === 'background');
  if (bg && px >= 0 && px <= slide.width && py >= 0 && py <= slide.height) return { kind: 'element', id: bg.id };
  return { kind: 'none' };
}

const SELECT = '#10b981';

export function drawSelection(ctx: CanvasRenderingContext2D, el: SlideElement): void {
  if (el.type === 'background' || !hasX(el)) return;
  const p = el.props;
  const w = p.width || 0;
  const h = p.height || 0;
  ctx.save();
  ctx.translate(p.x, p.y);
  if (p.rotation) ctx.rotate(p.rotation * DEG);
  const rx = (p.rotateX || 0) * DEG;
  const ry = (p.rotateY || 0) * DEG;
  if (Math.abs(rx) > 0.01 || Math.abs(ry) > 0.01) {
    ctx.transform(Math.cos(ry), Math.sin(rx) * 0.5, -Math.sin(ry) * 0.5, Math.cos(rx), 0, 0);
  }
  ctx.strokeStyle = SELECT;
  ctx.lineWidth = 6;
  ctx.setLineDash([20, 10]);
  ctx.strokeRect(-w / 2, -h / 2, w, h);
  ctx.setLineDash([]);
  for (const pt of handlePoints({ x: 0, y: 0, width: w, height: h })) {
    draw.roundRect(ctx, pt.x - 20, pt.y - 20, 40, 40, 8);
    ctx.fillStyle = '#ffffff';
    ctx.fill();
    ctx.strokeStyle = SELECT;
    ctx.lineWidth = 4;
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.moveTo(0, -h / 2);
  ctx.lineTo(0, -h / 2 - 60);
  ctx.strokeStyle = SELECT;
  ctx.lineWidth = 4;
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(0, -h / 2 - 60, 18, 0, Math.PI * 2);
  ctx.fillStyle = SELECT;
  ctx.fill();
  ctx.strokeStyle = '#ffffff';
  ctx.lineWidth = 4;
  ctx.stroke();
  ctx.restore();
}

export function drawGuides(ctx: CanvasRenderingContext2D, guides: SnapGuide[], designWidth = 1290): void {
  const u = designWidth / 400;
  for (const g of guides) {
    ctx.save();
    ctx.globalAlpha = 0.9;
    ctx.strokeStyle = g.color;
    ctx.lineWidth = 2 * u;
    ctx.setLineDash(g.type === 'distance' ? [6 * u, 3.6 * u] : []);
    ctx.beginPath();
    if (g.axis === 'x') {
      ctx.moveTo(g.at, g.from);
      ctx.lineTo(g.at, g.to);
    } else {
      ctx.moveTo(g.from, g.at);
      ctx.lineTo(g.to, g.at);
    }
    ctx.stroke();
    if (g.label) {
      ctx.setLineDash([]);
      const size = Math.round(11 * u);
      const pad = 4 * u;
      const boxH = size + 2 * pad;
      ctx.font = `bold ${size}px sans-serif`;
      ctx.textBaseline = 'middle';
      const tw = ctx.measureText(g.label).width;
      let tx: number;
      let ty: number;
      let left: number;
      if (g.axis === 'x') {
        ctx.textAlign = 'left';
        tx = g.at + 8 * u;
        ty = (g.from + g.to) / 2;
        left = tx - pad;
      } else {
        ctx.textAlign = 'center';
        tx = (g.from + g.to) / 2;
        ty = g.at - 8 * u - boxH / 2;
        left = tx - tw / 2 - pad;
      }
      ctx.globalAlpha = 0.9;
      ctx.fillStyle = '#1a1a1a';
      ctx.fillRect(left, ty - boxH / 2, tw + 2 * pad, boxH);
      ctx.globalAlpha = 1;
      ctx.fillStyle = g.color;
      ctx.fillText(g.label, tx, ty);
    }
    ctx.restore();
  }
}

const GROWS: Record<number, [number, number]> = {
  0: [-1, -1],
  1: [0, -1],
  2: [1, -1],
  3: [-1, 0],
  4: [1, 0],
  5: [-1, 1],
  6: [0, 1],
  7: [1, 1],
};

/** The box after dragging a handle by (dx, dy) in slide axes; the least side is 20. */
export function resizeBox(handle: number, dx: number, dy: number, start: Props): Box {
  const [gx, gy] = GROWS[handle] ?? [0, 0];
  const w = start.width || 0;
  const h = start.height || 0;
  return {
    width: gx ? Math.round(Math.max(20, w + gx * dx)) : w,
    height: gy ? Math.round(Math.max(20, h + gy * dy)) : h,
    x: start.x + (gx ? dx / 2 : 0),
    y: start.y + (gy ? dy / 2 : 0),
  };
}

/** Whole degrees: 0 straight above the centre, 90 to its right. */
export function rotationAngle(cx: number, cy: number, px: number, py: number): number {
  return Math.round(Math.atan2(px - cx, -(py - cy)) / DEG);
}

const SNAP = 8;

export function snapPosition(slide: Slide, moving: string[], cx: number, cy: number, w: number, h: number): SnapResult {
  const guides: SnapGuide[] = [];
  let snapX: number | null = null;
  let snapY: number | null = null;
  const left = cx - w / 2;
  const right = cx + w / 2;
  const top = cy - h / 2;
  const bottom = cy + h / 2;
  const W = slide.width;
  const H = slide.height;
  if (Math.abs(cx - W / 2) < SNAP) {
    snapX = W / 2;
    guides.push({ type: 'snap-center', axis: 'x', at: W / 2, from: top - 0.3 * h, to: bottom + 0.3 * h, color: '#22d3ee' });
  }
  if (Math.abs(cy - H / 2) < SNAP) {
    snapY = H / 2;
    guides.push({ type: 'snap-center', axis: 'y', at: H / 2, from: left - 0.3 * w, to: right + 0.3 * w, color: '#22d3ee' });
  }
  const targets = slide.elements
    .filter((el) => el.type !== 'background' && !moving.includes(el.id) && hasX(el))
    .map((el) => {
      const p = el.props;
      const tw = p.width || 0;
      const th = p.height || 0;
      return { cx: p.x, cy: p.y || 0, w: tw, h: th, left: p.x - tw / 2, right: p.x + tw / 2, top: (p.y || 0) - th / 2, bottom: (p.y || 0) + th / 2 };
    });
  const edgeX = (at: number) => guides.push({ type: 'snap-edge', axis: 'x', at, from: 0, to: H, color: '#34d399' });
  const edgeY = (at: number) => guides.push({ type: 'snap-edge', axis: 'y', at, from: 0, to: W, color: '#34d399' });
  for (const t of targets) {
    if (snapX === null && Math.abs(cx - t.cx) < SNAP) {
      snapX = t.cx;
      edgeX(t.cx);
    }
    if (snapY === null && Math.abs(cy - t.cy) < SNAP) {
      snapY = t.cy;
      edgeY(t.cy);
    }
    if (snapX === null && Math.abs(left - t.left) < SNAP) {
      snapX = t.left + w / 2;
      edgeX(t.left);
    }
    if (snapX === null && Math.abs(right - t.right) < SNAP) {
      snapX = t.right - w / 2;
      edgeX(t.right);
    }
    if (snapY === null && Math.abs(top - t.top) < SNAP) {
      snapY = t.top + h / 2;
      edgeY(t.top);
    }
    if (snapY === null && Math.abs(bottom - t.bottom) < SNAP) {
      snapY = t.bottom - h / 2;
      edgeY(t.bottom);
    }
  }
  const distance = (axis: 'x' | 'y', at: number, from: number, to: number) =>
    guides.push({ type: 'distance', axis, at, from, to, label: String(Math.round(to - from)), color: '#f472b6' });
  for (const t of targets) {
    if (Math.abs(cx - t.cx) < 0.7 * Math.max(w, t.w)) {
      if (top > t.bottom) distance('x', (cx + t.cx) / 2, t.bottom, top);
      else if (t.top > bottom) distance('x', (cx + t.cx) / 2, bottom, t.top);
    }
    if (Math.abs(cy - t.cy) < 0.7 * Math.max(h, t.h)) {
      if (left > t.right) distance('y', (cy + t.cy) / 2, t.right, left);
      else if (t.left > right) distance('y', (cy + t.cy) / 2, right, t.left);
    }
  }
  const vertical = guides.filter((g) => g.type === 'distance' && g.axis === 'x');
  if (!vertical.some((g) => g.to <= cy) && top > 50) distance('x', cx, 0, top);
  if (!vertical.some((g) => g.from >= cy) && H - bottom > 50) distance('x', cx, bottom, H);
  return { snapX, snapY, guides };
}

export const CanvasEngine = {
  renderTemplateScaled,
  renderPreview,
  renderBackground: draw.renderBackground,
  getFillStyle: draw.getFillStyle,
  renderText,
  buildSegments: draw.buildSegments,
  drawStyledText,
  renderImage,
  roundRect: draw.roundRect,
  fontFamily,
  imageSource,
  measureTextHeight,
  relayoutTexts,
  canvasPoint,
  hitTest,
  drawSelection,
  drawGuides,
  resizeBox,
  rotationAngle,
  snapPosition,
};
