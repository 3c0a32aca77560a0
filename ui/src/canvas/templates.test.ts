import { describe, expect, it } from 'vitest';
import {
  BUILTIN_TEMPLATES,
  DEVICE_SIZES,
  createBackground,
  createImage,
  createShape,
  createText,
  generateId,
  sizeKey,
} from './templates';

describe('factories', () => {
  it('set every default field and overlay the given ones', () => {
    expect(createBackground().props).toEqual({ fill: '#0a0a0a', image: null, opacity: 1, gradient: null });
    expect(createText({ content: 'Hi', x: 5 }).props).toEqual({
      content: 'Hi', x: 5, y: 0, width: 400, height: 80, fontSize: 56, fontFamily: 'Inter, system-ui, sans-serif',
      fontWeight: 'bold', fontStyle: 'normal', color: '#ffffff', textAlign: 'center', opacity: 1, rotation: 0,
      letterSpacing: 0, lineHeight: 1.2, textDecoration: 'none', shadow: false, shadowColor: 'rgba(0,0,0,0.5)',
      shadowBlur: 10, shadowOffsetX: 0, shadowOffsetY: 4,
    });
    expect(createImage().props).toEqual({
      src: '', x: 0, y: 0, width: 400, height: 600, objectFit: 'cover', opacity: 1, rotation: 0, borderRadius: 16,
      borderWidth: 0, borderColor: '#000000', shadow: false, shadowColor: 'rgba(0,0,0,0.3)', shadowBlur: 20,
      shadowOffsetX: 0, shadowOffsetY: 10,
    });
    expect(createShape().props).toEqual({
      shape: 'rounded-rect', x: 0, y: 0, width: 300, height: 300, fill: '#333333', opacity: 1, rotation: 0,
      borderRadius: 16, borderWidth: 0, borderColor: '#000000', shadow: false, shadowColor: 'rgba(0,0,0,0.3)',
      shadowBlur: 20,
    });
    expect(createText().type).toBe('text');
    expect(createShape().type).toBe('shape');
  });

  it('give fresh ids of the form el_<n>_<base-36 time>', () => {
    const a = generateId();
    const b = createImage().id;
    const [, n, t] = /^el_(\d+)_([0-9a-z]+)$/.exec(a)!;
    expect(Number(/^el_(\d+)_/.exec(b)![1])).toBe(Number(n) + 1);
    expect(Math.abs(parseInt(t, 36) - Date.now())).toBeLessThan(60_000);
  });
});

describe('device sizes', () => {
  it('lists the eight export sizes with their keys and labels', () => {
    expect(DEVICE_SIZES.map((s) => `${sizeKey(s)} ${s.label} ${s.group}`)).toEqual([
      '1242x2208 iPhones 5.5" apple',
      '1170x2532 iPhones 6.1" apple',
      '1206x2622 iPhones 6.3" apple',
      '1284x2778 iPhones 6.5" apple',
      '1320x2868 iPhones 6.9" apple',
      '2048x2732 iPad Pro (2nd) 12.9" apple',
      '2064x2752 iPad 13" apple',
      '2160x3840 Android (16:9) android',
    ]);
  });
});

describe('built-in templates', () => {
  it('are 18 design-size slides, each with one background first and ids unique within it', () => {
    expect(BUILTIN_TEMPLATES).toHaveLength(18);
    for (const slide of BUILTIN_TEMPLATES) {
      expect([slide.width, slide.height]).toEqual([1290, 2796]);
      expect(slide.elements[0].type).toBe('background');
      expect(slide.elements.filter((e) => e.type === 'background')).toHaveLength(1);
      expect(new Set(slide.elements.map((e) => e.id)).size).toBe(slide.elements.length);
      for (const el of slide.elements) {
        for (const run of el.props.styledRuns ?? []) {
          expect(run.end).toBeGreaterThan(run.start);
          expect(run.end).toBeLessThanOrEqual(el.props.content.length);
        }
      }
    }
    expect(BUILTIN_TEMPLATES.map((s) => s.name)).toEqual([
      'Minimal Dark', 'Minimal Light', 'Sunset Glow', 'Deep Purple', 'Ocean Depth', 'Emerald Forest', 'Split Noir',
      'Coral Breeze', 'Neon Glow', 'Editorial Clean', 'Duo Screens', 'Midnight Teal', 'Warm Tilt', 'Dark Editorial',
      'Olive Fresh', 'Navy Split', 'Aurora Tilt', 'Rose Duo',
    ]);
  });

  it('start new projects with Minimal Dark as described', () => {
    const [bg, head, sub, img] = BUILTIN_TEMPLATES[0].elements;
    expect(bg.props).toMatchObject({ fill: '#09090b' });
    expect(head.props).toMatchObject({
      content: 'Your headline here', x: 645, y: 300, width: 1100, height: 140, fontSize: 108, color: '#fafafa',
      textAlign: 'center', letterSpacing: -2, fontWeight: 'bold', anchorX: 'center', anchorY: 'top',
    });
    expect(sub.props).toMatchObject({
      content: 'One line that sells the feature', x: 645, y: 460, width: 1000, height: 80, fontSize: 56,
      fontWeight: 'normal', color: '#71717a', anchorX: 'center', anchorY: 'top',
    });
    expect(img.type).toBe('image');
    expect(img.props).toMatchObject({
      src: '', x: 645, y: 1550, width: 900, height: 1900, borderRadius: 40, shadow: true,
      shadowColor: 'rgba(255,255,255,0.06)', shadowBlur: 60, shadowOffsetY: 0, scaleSize: 'scale',
      anchorX: 'center', anchorY: 'bottom',
    });
  });
});
