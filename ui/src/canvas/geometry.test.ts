import { beforeAll, describe, expect, it } from 'vitest';
import {
  handlePoints,
  hitTest,
  measureTextHeight,
  relayoutTexts,
  resizeBox,
  rotationAngle,
  setMeasuringContext,
  snapPosition,
} from './engine';
import { FakeContext } from './fake-context.test-support';
import { createBackground, createImage, createText } from './templates';
import type { Slide, SlideElement } from './types';

beforeAll(() => {
  // Text is 10 pixels wide per character.
  setMeasuringContext(new FakeContext() as unknown as CanvasRenderingContext2D);
});

const slideOf = (...elements: SlideElement[]): Slide => ({ width: 1290, height: 2796, elements });

describe('measureTextHeight', () => {
  it('wraps as drawing does and rounds lines × size × line height', () => {
    expect(measureTextHeight('aaaa bbbb cccc', 50, 'Inter', 'bold', 'normal', 95, 1.2)).toBe(120);
    expect(measureTextHeight('aaaa bbbb cccc', 50, 'Inter', 'bold', 'normal', 85, 1.2)).toBe(180);
    expect(measureTextHeight('', 33, 'Inter', 'bold', 'normal', 90, 1.25)).toBe(41);
    // a word wider than the box breaks between characters, and Japanese at its words
    expect(measureTextHeight('abcdefghijklmnop', 10, 'Inter', 'bold', 'normal', 50, 1)).toBe(40);
    expect(measureTextHeight('毎日の習慣を記録して、より良い自分に。', 10, 'Inter', 'bold', 'normal', 60, 1)).toBe(40);
  });
});

describe('relayoutTexts', () => {
  const text = (y: number, height: number, content = 'x') => createText({ y, height, content, width: 1000, fontSize: 50, lineHeight: 1 });
  it('returns fewer than two texts unchanged', () => {
    const els = [createBackground(), text(100, 50)];
    expect(relayoutTexts(els)).toBe(els);
  });
  it('moves a first text above 150 down and keeps at least a gap of 10', () => {
    const ref = [text(100, 50), text(128, 2)]; // gap 128 - 1 - 125 = 2 → 10
    const out = relayoutTexts(ref, ref);
    expect(out[0].props).toMatchObject({ y: 175, height: 50 });
    expect(out[1].props).toMatchObject({ y: 200 + 10 + 25, height: 50 });
  });
  it('repeats the last gap, or 30 without a reference gap', () => {
    const els = [text(400, 50), text(500, 50), text(600, 50)];
    const out = relayoutTexts(els, [text(400, 50), text(475, 50)]); // gap 25
    expect(out.map((e) => e.props.y)).toEqual([400, 475, 550]);
    const lone = relayoutTexts(els, [text(400, 50)]);
    expect(lone.map((e) => e.props.y)).toEqual([400, 480, 560]);
  });
  it('restacks after a text grew, in the old places of the list', () => {
    const a = text(400, 50, 'short');
    const b = text(500, 50, 'below');
    const grown = { ...a, props: { ...a.props, content: 'x'.repeat(50) + ' ' + 'y'.repeat(50) + ' z' } };
    const out = relayoutTexts([b, grown], [b, a]);
    expect(out[1].props).toMatchObject({ y: 425, height: 100 });
    expect(out[0].props).toMatchObject({ y: 475 + 50 + 25 });
  });
});

describe('hitTest', () => {
  it('finds handles at their turned place, the knob, elements from the top, then the background', () => {
    const bg = createBackground();
    const a = createImage({ x: 600, y: 1000, width: 400, height: 600 });
    const b = createText({ x: 600, y: 1000, width: 200, height: 100 });
    const slide = slideOf(bg, a, b);
    expect(hitTest(600, 1000, slide, null)).toEqual({ kind: 'element', id: b.id });
    expect(hitTest(450, 800, slide, null)).toEqual({ kind: 'element', id: a.id });
    expect(hitTest(50, 50, slide, null)).toEqual({ kind: 'element', id: bg.id });
    expect(hitTest(-5, 50, slide, null)).toEqual({ kind: 'none' });
    expect(hitTest(401, 701, slide, a.id)).toEqual({ kind: 'handle', index: 0 });
    expect(hitTest(800, 1300, slide, a.id)).toEqual({ kind: 'handle', index: 7 });
    expect(hitTest(600, 640, slide, a.id)).toEqual({ kind: 'rotate' });
    // the background as primary has no handles
    expect(hitTest(0, 0, slide, bg.id)).toEqual({ kind: 'element', id: bg.id });
  });
  it('hits a rotated text inside its turned box only', () => {
    const t = createText({ x: 500, y: 500, width: 400, height: 40, rotation: 30 });
    const slide = slideOf(t);
    // 150 px along the turned long axis
    const along = { x: 500 + 150 * Math.cos(Math.PI / 6), y: 500 + 150 * Math.sin(Math.PI / 6) };
    expect(hitTest(along.x, along.y, slide, null)).toEqual({ kind: 'element', id: t.id });
    expect(hitTest(680, 500, slide, null)).toEqual({ kind: 'none' });
    // its bottom-right handle, turned by 30°
    const [, , , , , , , corner] = handlePoints(t.props);
    const a = Math.PI / 6;
    const hx = 500 + (corner.x - 500) * Math.cos(a) - (corner.y - 500) * Math.sin(a);
    const hy = 500 + (corner.x - 500) * Math.sin(a) + (corner.y - 500) * Math.cos(a);
    expect(hitTest(hx, hy, slide, t.id)).toEqual({ kind: 'handle', index: 7 });
  });
});

describe('resizeBox', () => {
  const start = { x: 500, y: 500, width: 400, height: 300 };
  it.each([
    [0, 100, 50, { width: 300, height: 250, x: 550, y: 525 }],
    [1, 100, 50, { width: 400, height: 250, x: 500, y: 525 }],
    [2, 100, 50, { width: 500, height: 250, x: 550, y: 525 }],
    [3, 100, 50, { width: 300, height: 300, x: 550, y: 500 }],
    [4, 100, 50, { width: 500, height: 300, x: 550, y: 500 }],
    [5, 100, 50, { width: 300, height: 350, x: 550, y: 525 }],
    [6, 100, 50, { width: 400, height: 350, x: 500, y: 525 }],
    [7, 100, 50, { width: 500, height: 350, x: 550, y: 525 }],
    [0, 600, 0, { width: 20, height: 300, x: 800, y: 500 }],
    [7, 0.6, 0.4, { width: 401, height: 300, x: 500.3, y: 500.2 }],
  ])('handle %i by (%d, %d)', (handle, dx, dy, box) => {
    expect(resizeBox(handle, dx, dy, start)).toEqual(box);
  });
});

describe('rotationAngle', () => {
  it('counts clockwise from straight above', () => {
    expect(rotationAngle(0, 0, 0, -10)).toBe(0);
    expect(rotationAngle(0, 0, 10, 0)).toBe(90);
    expect(rotationAngle(0, 0, -10, 0)).toBe(-90);
    expect(Math.abs(rotationAngle(0, 0, 0, 10))).toBe(180);
    expect(rotationAngle(0, 0, 10, -10)).toBe(45);
  });
});

describe('snapPosition', () => {
  it('snaps to the slide centre below 8 pixels, not at 8', () => {
    const r = snapPosition(slideOf(), ['m'], 645 + 7, 1000, 100, 100);
    expect(r.snapX).toBe(645);
    expect(r.guides[0]).toMatchObject({ type: 'snap-center', axis: 'x', at: 645, from: 920, to: 1080 });
    expect(snapPosition(slideOf(), ['m'], 645 + 8, 1000, 100, 100).snapX).toBeNull();
    expect(snapPosition(slideOf(), ['m'], 300, 1398 - 7.5, 100, 100).snapY).toBe(1398);
  });
  it('aligns like edges only, first target first, and skips moving elements', () => {
    const t = createImage({ x: 300, y: 600, width: 200, height: 200 }); // left 200, right 400, top 500, bottom 700
    const moving = createImage({ x: 0, y: 0 });
    const slide = slideOf(createBackground(), moving, t);
    // left edges: proposal left 205 → snaps to 200
    const left = snapPosition(slide, [moving.id], 255, 1500, 100, 100);
    expect(left.snapX).toBe(250);
    expect(left.guides).toContainEqual({ type: 'snap-edge', axis: 'x', at: 200, from: 0, to: 2796, color: '#34d399' });
    // proposal left 396 against target right 400: unlike edges never snap
    expect(snapPosition(slide, [moving.id], 446, 1500, 100, 100).snapX).toBeNull();
    // bottom edges: proposal bottom 695 → 700
    expect(snapPosition(slide, [moving.id], 900, 645, 100, 100).snapY).toBe(650);
    // the target itself when moving: nothing to snap to
    expect(snapPosition(slide, [moving.id, t.id], 255, 1500, 100, 100).snapX).toBeNull();
  });
  it('measures distances to neighbours and the slide margins', () => {
    const t = createImage({ x: 600, y: 600, width: 200, height: 200 }); // bottom 700
    const slide = slideOf(t);
    const r = snapPosition(slide, ['m'], 620, 1000, 100, 100); // top 950, bottom 1050
    const d = r.guides.filter((g) => g.type === 'distance');
    expect(d).toEqual([
      { type: 'distance', axis: 'x', at: 610, from: 700, to: 950, label: '250', color: '#f472b6' },
      { type: 'distance', axis: 'x', at: 620, from: 1050, to: 2796, label: '1746', color: '#f472b6' },
    ]);
    const alone = snapPosition(slideOf(), ['m'], 300, 1000, 100, 100).guides;
    expect(alone.map((g) => g.label)).toEqual(['950', '1746']);
  });
});
