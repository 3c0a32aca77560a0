// The templates module: element factories, ids, export sizes and the built-in slides.
import type { ExportSize, Props, Slide, SlideElement, StyledRun } from './types';

let idCounter = 0;

export function generateId(): string {
  idCounter += 1;
  return `el_${idCounter}_${Date.now().toString(36)}`;
}

function element(type: SlideElement['type'], defaults: Props, fields: Props): SlideElement {
  return { id: generateId(), type, props: { ...defaults, ...fields } };
}

export function createBackground(fields: Props = {}): SlideElement {
  return element('background', { fill: '#0a0a0a', image: null, opacity: 1, gradient: null }, fields);
}

export function createText(fields: Props = {}): SlideElement {
  return element(
    'text',
    {
      content: 'Your Text',
      x: 0,
      y: 0,
      width: 400,
      height: 80,
      fontSize: 56,
      fontFamily: 'Inter, system-ui, sans-serif',
      fontWeight: 'bold',
      fontStyle: 'normal',
      color: '#ffffff',
      textAlign: 'center',
      opacity: 1,
      rotation: 0,
      letterSpacing: 0,
      lineHeight: 1.2,
      textDecoration: 'none',
      shadow: false,
      shadowColor: 'rgba(0,0,0,0.5)',
      shadowBlur: 10,
      shadowOffsetX: 0,
      shadowOffsetY: 4,
    },
    fields,
  );
}

// What images and shapes share: a framed box with a border and a soft shadow.
const FRAME_DEFAULTS = {
  opacity: 1,
  rotation: 0,
  borderRadius: 16,
  borderWidth: 0,
  borderColor: '#000000',
  shadow: false,
  shadowColor: 'rgba(0,0,0,0.3)',
  shadowBlur: 20,
};

export function createImage(fields: Props = {}): SlideElement {
  return element(
    'image',
    {
      src: '',
      x: 0,
      y: 0,
      width: 400,
      height: 600,
      objectFit: 'cover',
      ...FRAME_DEFAULTS,
      shadowOffsetX: 0,
      shadowOffsetY: 10,
    },
    fields,
  );
}

export function createShape(fields: Props = {}): SlideElement {
  return element(
    'shape',
    {
      shape: 'rounded-rect',
      x: 0,
      y: 0,
      width: 300,
      height: 300,
      fill: '#333333',
      ...FRAME_DEFAULTS,
    },
    fields,
  );
}

export const DEVICE_SIZES: ExportSize[] = [
  { width: 1242, height: 2208, label: 'iPhones 5.5"', group: 'apple' },
  { width: 1170, height: 2532, label: 'iPhones 6.1"', group: 'apple' },
  { width: 1206, height: 2622, label: 'iPhones 6.3"', group: 'apple' },
  { width: 1284, height: 2778, label: 'iPhones 6.5"', group: 'apple' },
  { width: 1320, height: 2868, label: 'iPhones 6.9"', group: 'apple' },
  { width: 2048, height: 2732, label: 'iPad Pro (2nd) 12.9"', group: 'apple' },
  { width: 2064, height: 2752, label: 'iPad 13"', group: 'apple' },
  { width: 2160, height: 3840, label: 'Android (16:9)', group: 'android' },
];

export function sizeKey(size: { width: number; height: number }): string {
  return `${size.width}x${size.height}`;
}

// ---------------------------------------------------------------------------------------------
// Built-in slides, all at the design size.

const W = 1290;
const H = 2796;
const CX = W / 2;

function linear(angle: number, colors: string[]): Props {
  return { type: 'linear', angle, stops: stopsOf(colors) };
}

function stopsOf(colors: string[]) {
  return colors.map((color, i) => ({ color, position: Math.round((100 * i) / (colors.length - 1)) }));
}

// A run over the first occurrence of `part` in `content`, in UTF-16 offsets.
function runOver(content: string, part: string, style: Omit<StyledRun, 'start' | 'end'>): StyledRun[] {
  const start = content.indexOf(part);
  return start < 0 ? [] : [{ start, end: start + part.length, ...style }];
}

const TOP = { anchorX: 'center', anchorY: 'top' };
const BOTTOM = { anchorX: 'center', anchorY: 'bottom' };

function headline(content: string, fields: Props = {}): SlideElement {
  return createText({ content, x: CX, y: 300, width: 1100, height: 140, fontSize: 108, letterSpacing: -2, ...TOP, ...fields });
}

function subtitle(content: string, fields: Props = {}): SlideElement {
  return createText({
    content,
    x: CX,
    y: 460,
    width: 1000,
    height: 80,
    fontSize: 56,
    fontWeight: 'normal',
    color: '#71717a',
    ...TOP,
    ...fields,
  });
}

function phone(fields: Props = {}): SlideElement {
  return createImage({ x: CX, y: 1550, width: 900, height: 1900, borderRadius: 40, scaleSize: 'scale', ...BOTTOM, ...fields });
}

function slide(name: string, elements: SlideElement[]): Slide {
  return { name, width: W, height: H, elements };
}

function accented(content: string, part: string, fill: string, fields: Props = {}, run: Props = {}): SlideElement {
  return headline(content, { styledRuns: runOver(content, part, { fill, ...run }), ...fields });
}

export const BUILTIN_TEMPLATES: Slide[] = [
  slide('Minimal Dark', [
    createBackground({ fill: '#09090b' }),
    headline('Your headline here', { color: '#fafafa' }),
    subtitle('One line that sells the feature'),
    phone({ shadow: true, shadowColor: 'rgba(255,255,255,0.06)', shadowBlur: 60, shadowOffsetY: 0 }),
  ]),
  slide('Minimal Light', [
    createBackground({ fill: '#ffffff' }),
    headline('Your headline here', { color: '#09090b' }),
    subtitle('One line that sells the feature', { color: '#52525b' }),
    phone({ shadow: true, shadowColor: 'rgba(0,0,0,0.12)', shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Sunset Glow', [
    createBackground({ gradient: linear(160, ['#ff7e5f', '#feb47b', '#ffcc70']) }),
    headline('Make every day count', { fontWeight: '900', shadow: true, shadowColor: 'rgba(0,0,0,0.25)', shadowBlur: 20 }),
    subtitle('Plan less, live more', { color: '#fff7ed', y: 470 }),
    phone({ shadow: true, shadowBlur: 60, shadowOffsetY: 30 }),
  ]),
  slide('Deep Purple', [
    createBackground({ gradient: linear(150, ['#1e1b4b', '#4c1d95', '#7c3aed']) }),
    headline('Focus on what matters'),
    subtitle('All your tasks in one calm place', { color: '#c4b5fd' }),
    phone({ shadow: true, shadowColor: 'rgba(0,0,0,0.4)', shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Ocean Depth', [
    createBackground({ gradient: linear(170, ['#0ea5e9', '#0369a1', '#082f49']) }),
    headline('Dive deeper', { y: 320 }),
    phone({ y: 1500, height: 2000, shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Emerald Forest', [
    createBackground({ gradient: linear(155, ['#064e3b', '#047857', '#34d399']) }),
    headline('Grow every day', { y: 320 }),
    phone({ y: 1500, height: 2000, shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Split Noir', [
    createBackground({
      fillStack: {
        direction: 'vertical',
        segments: [
          { percent: 40, type: 'solid', color: '#09090b', opacity: 1 },
          { percent: 60, type: 'linear', angle: 180, stops: stopsOf(['#27272a', '#52525b']), opacity: 1 },
        ],
      },
    }),
    headline('Bold by design'),
    subtitle('Every detail, in focus', { color: '#a1a1aa' }),
    phone({ shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Coral Breeze', [
    createBackground({
      fillStack: {
        direction: 'vertical',
        segments: [
          { percent: 50, type: 'linear', angle: 180, stops: stopsOf(['#fb7185', '#fda4af']), opacity: 1 },
          { percent: 50, type: 'linear', angle: 180, stops: stopsOf(['#fda4af', '#fecdd3']), opacity: 1 },
        ],
      },
    }),
    headline('Light and easy'),
    subtitle('Your day, beautifully simple', { color: '#fff1f2' }),
    phone({ shadow: true, shadowColor: 'rgba(136,19,55,0.25)', shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Neon Glow', [
    createBackground({ fill: '#09090b' }),
    accented('Light up your nights', 'nights', '#22d3ee', { fontFamily: 'Helvetica Neue' }),
    subtitle('Glow in the dark mode', { fontFamily: 'Helvetica Neue', color: '#a1a1aa' }),
    phone({ rotateX: 3, rotateY: -5, shadow: true, shadowColor: 'rgba(34,211,238,0.35)', shadowBlur: 80, shadowOffsetY: 0 }),
  ]),
  slide('Editorial Clean', [
    createBackground({ fill: '#f5f0eb' }),
    accented('Read between the lines', 'lines', '#b45309', {
      x: 600,
      width: 1000,
      height: 240,
      fontFamily: 'Georgia',
      fontStyle: 'italic',
      lineHeight: 1.1,
      textAlign: 'left',
      color: '#1c1917',
      y: 330,
    }),
    subtitle('Stories worth your time', { x: 600, y: 560, fontFamily: 'Georgia', textAlign: 'left', color: '#57534e' }),
    phone({ x: 850, y: 1650, width: 820, height: 1720, shadow: true, shadowColor: 'rgba(0,0,0,0.15)', shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Duo Screens', [
    createBackground({ gradient: linear(160, ['#312e81', '#4338ca', '#6366f1']) }),
    accented('Twice the power', 'power', '#fde047'),
    subtitle('Side by side, in sync', { color: '#c7d2fe' }),
    phone({ x: 400, y: 1650, width: 620, height: 1340, rotateY: 6, shadow: true, shadowBlur: 50, shadowOffsetY: 20 }),
    phone({ x: 900, y: 1700, width: 620, height: 1340, shadow: true, shadowBlur: 50, shadowOffsetY: 20 }),
  ]),
  slide('Midnight Teal', [
    createBackground({ gradient: linear(160, ['#042f2e', '#115e59', '#0f766e']) }),
    accented('Calm, at last', 'at last', '#5eead4'),
    subtitle('Sleep better tonight', { color: '#ffffff', opacity: 0.6 }),
    phone({ shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Warm Tilt', [
    createBackground({ gradient: linear(150, ['#7c2d12', '#c2410c', '#fb923c']) }),
    accented('Turn up the heat', 'heat', '#fde68a', {
      y: 320,
      fontFamily: 'Arial',
      shadow: true,
      shadowColor: 'rgba(0,0,0,0.3)',
      shadowBlur: 20,
    }),
    phone({ y: 1550, rotateX: 4, rotateY: -6, shadow: true, shadowBlur: 70, shadowOffsetY: 30 }),
  ]),
  slide('Dark Editorial', [
    createBackground({ fill: '#0f172a' }),
    accented('Think in chapters', 'chapters', '#fbbf24', {
      x: 600,
      width: 1000,
      height: 240,
      fontFamily: 'Georgia',
      textAlign: 'left',
      lineHeight: 1.1,
      y: 330,
    }, { fontStyle: 'italic' }),
    subtitle('Notes that read like a book', { x: 600, y: 560, fontFamily: 'Georgia', textAlign: 'left', color: '#94a3b8' }),
    phone({ x: 900, y: 1650, width: 820, height: 1720, shadow: true, shadowColor: 'rgba(0,0,0,0.5)', shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Olive Fresh', [
    createBackground({ gradient: linear(140, ['#365314', '#4d7c0f', '#a3e635']) }),
    accented('Fresh every morning', 'Fresh', '#ecfccb'),
    subtitle('Recipes from the garden', { color: '#d9f99d' }),
    phone({ shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Navy Split', [
    createBackground({
      fillStack: {
        direction: 'vertical',
        segments: [
          { percent: 45, type: 'linear', angle: 180, stops: stopsOf(['#0b1120', '#1e293b']), opacity: 1 },
          { percent: 55, type: 'linear', angle: 180, stops: stopsOf(['#1e3a8a', '#1d4ed8']), opacity: 1 },
        ],
      },
    }),
    accented('Money, made simple', 'simple', '#60a5fa', { fontFamily: 'Helvetica Neue' }),
    subtitle('Every account, one view', { fontFamily: 'Helvetica Neue', color: '#ffffff', opacity: 0.6 }),
    phone({ shadow: true, shadowBlur: 60, shadowOffsetY: 20 }),
  ]),
  slide('Aurora Tilt', [
    createBackground({ gradient: { type: 'radial', stops: stopsOf(['#a855f7', '#3b0764', '#020617']) } }),
    accented('See the northern lights', 'lights', '#86efac'),
    subtitle('Forecasts for every sky', { color: '#e9d5ff' }),
    phone({ rotateX: 3, rotateY: 5, shadow: true, shadowColor: 'rgba(134,239,172,0.3)', shadowBlur: 80, shadowOffsetY: 0 }),
  ]),
  slide('Rose Duo', [
    createBackground({ gradient: linear(155, ['#881337', '#be123c', '#fb7185']) }),
    accented('Love every moment', 'every', '#ffe4e6', {}, { fontWeight: '900' }),
    subtitle('Share it with the ones who matter', { color: '#fecdd3' }),
    phone({ x: 400, y: 1650, width: 620, height: 1340, rotateY: 5, shadow: true, shadowBlur: 50, shadowOffsetY: 20 }),
    phone({ x: 900, y: 1700, width: 620, height: 1340, shadow: true, shadowBlur: 50, shadowOffsetY: 20 }),
  ]),
];
