// Fonts in Chromium: the render page draws with the editor's font files from its first slide on,
// and headlines in the scripts that the design fonts lack draw real glyphs on both paths.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createText } from '../../src/canvas/templates';
import { editorEngineScript, editorRender, launchChromium, openEditorPage, openRenderPage, pageRender, renderPageHtml } from './support';

let browser: Browser;
let html: string;
let editorStyle: string;
let editorPage: Page;
let renderPage: Page;

beforeAll(async () => {
  const [page, engine] = await Promise.all([renderPageHtml(), editorEngineScript()]);
  html = page;
  editorStyle = engine.style;
  browser = await launchChromium();
  editorPage = await openEditorPage(browser, engine);
  renderPage = await openRenderPage(browser, html);
});

afterAll(async () => {
  await browser?.close();
});

// Of a picture's drawn pixels: the bands of rows that hold any, top to bottom (one per line of
// text), the size of the box around them and their summed coverage.
interface Ink {
  bands: number;
  width: number;
  height: number;
  coverage: number;
}

async function ink(page: Page, dataUrl: string): Promise<Ink> {
  return page.evaluate(async (dataUrl) => {
    const img = new Image();
    img.src = dataUrl;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d')!;
    ctx.drawImage(img, 0, 0);
    const { data, width, height } = ctx.getImageData(0, 0, c.width, c.height);
    let bands = 0;
    let inBand = false;
    let coverage = 0;
    let [left, top, right, bottom] = [width, height, -1, -1];
    for (let y = 0; y < height; y++) {
      let any = false;
      for (let x = 0; x < width; x++) {
        const a = data[(y * width + x) * 4 + 3];
        if (a === 0) continue;
        any = true;
        coverage += a / 255;
        [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
      }
      if (any && !inBand) bands += 1;
      inBand = any;
    }
    return { bands, width: right - left + 1, height: bottom - top + 1, coverage: Math.round(coverage) };
  }, dataUrl);
}

describe('the design font', () => {
  it('breaks a template headline into the same lines in the editor and on a fresh render page', async () => {
    const headline = (fontFamily?: string) => ({
      width: 800,
      height: 700,
      elements: [
        createText({ content: 'Track every habit and build a better routine today', x: 400, y: 350, width: 700, fontSize: 72, lineHeight: 2, ...(fontFamily ? { fontFamily } : {}) }),
      ],
    });
    // A page that has drawn nothing yet: its first slide must already wait for the fonts.
    const freshPage = await openRenderPage(browser, html);
    const fromPage = await pageRender(freshPage, headline(), 800, 700);
    const fromEditor = await editorRender(editorPage, headline(), 800, 700);
    expect((await ink(editorPage, fromEditor)).bands).toBe(3);
    expect((await ink(editorPage, fromPage)).bands).toBe(3);
    expect(fromPage).toBe(fromEditor);
    // The system's wider sans-serif breaks the same headline differently, so the lines above are
    // the template font's.
    expect((await ink(editorPage, await editorRender(editorPage, headline('DejaVu Sans'), 800, 700))).bands).toBe(4);
  });

  it('keeps the page closed to everything but inlined fonts, pictures and its own script', () => {
    const csp = /http-equiv="Content-Security-Policy" content="([^"]*)"/.exec(html)?.[1] ?? '';
    expect(csp).toMatch(/^default-src 'none'; img-src data: blob:; font-src data:; style-src 'sha256-[^']+'; script-src 'sha256-[^']+'$/);
    // Each of the editor's faces once, as woff2 only.
    const faces = editorStyle.match(/@font-face/g)?.length ?? 0;
    expect(faces).toBeGreaterThan(0);
    expect(html.match(/url\(data:font\/woff2;base64,/g)?.length).toBe(faces);
    expect(html).not.toMatch(/data:font\/woff;|url\((?!data:)/);
  });
});

describe('font names', () => {
  // No font of these names is installed: each line must fall back to the fallback families at its
  // own size. Capitals without overshoot give every such font about the same ink height.
  const families: [string, string][] = [
    ['Source Sans 3', 'bold'],
    ['Exo 2, sans-serif', 'bold'],
    ['M PLUS Rounded 1c', 'bold'],
    ['Quote"d \\Font', 'bold'],
    ['sans-serif', 'bold'],
    ['Helvetica Neue, Arial, sans-serif', 'bold'],
    ['Inter, system-ui, sans-serif', 'bold'],
    // A weight the browser refuses: the line keeps its size in the fallback families.
    ['Source Sans 3', 'heavy'],
  ];
  const slide = (fontFamily: string, fontWeight: string) => ({
    width: 1200,
    height: 200,
    elements: [createText({ content: 'HIT THE LIMIT', x: 600, y: 100, width: 1200, fontSize: 108, fontFamily, fontWeight })],
  });

  for (const path of ['render page', 'editor'] as const) {
    it(`draws a 108 px line at 108 px whatever the family (${path})`, async () => {
      const draw = (family: string, weight: string) =>
        path === 'render page' ? pageRender(renderPage, slide(family, weight), 1200, 200) : editorRender(editorPage, slide(family, weight), 1200, 200);
      const reference = await ink(editorPage, await draw('Inter, system-ui, sans-serif', 'bold'));
      // The capitals of a 108 px font stand about 78 px tall.
      expect(reference.height).toBeGreaterThan(70);
      for (const [family, weight] of families) {
        const got = await ink(editorPage, await draw(family, weight));
        expect(got.bands, `${family} ${weight}`).toBe(1);
        expect(Math.abs(got.height - reference.height), `${family} ${weight}: ${got.height} px tall`).toBeLessThanOrEqual(3);
      }
    });
  }
});

describe('weights the browser refuses', () => {
  // A machine font that draws unlike the fallback: a weight word CSS does not know must not cost
  // the text its family, only the weight, drawn as its number.
  const slide = (fontFamily: string, fontWeight: string) => ({
    width: 1000,
    height: 200,
    elements: [createText({ content: 'Illicit WAVE 42', x: 500, y: 100, width: 1000, fontSize: 96, fontFamily, fontWeight })],
  });
  for (const path of ['render page', 'editor'] as const) {
    it(`keeps the family of "heavy" and "extra-bold" (${path})`, async () => {
      const draw = (family: string, weight: string) =>
        path === 'render page' ? pageRender(renderPage, slide(family, weight), 1000, 200) : editorRender(editorPage, slide(family, weight), 1000, 200);
      const mono = 'DejaVu Sans Mono';
      for (const [word, number] of [['heavy', '900'], ['extra-bold', '800']]) {
        const got = await draw(mono, word);
        expect(got === (await draw(mono, number)), `${word} as ${number} in ${mono}`).toBe(true);
        expect(got === (await draw('sans-serif', number)), `${word} not in sans-serif`).toBe(false);
      }
    });
  }
});

describe('scripts the design fonts lack', () => {
  // Two different letters of each script; a missing glyph draws both as the same box.
  const scripts: [string, string, string, string][] = [
    ['Japanese', '直', 'ね', '"Noto Sans CJK JP"'],
    ['Korean', '한', '국', '"Noto Sans CJK KR"'],
    ['Hindi', 'क', 'ह', '"Noto Sans Devanagari UI"'],
    ['Thai', 'ก', 'ษ', '"Noto Sans Thai UI"'],
    ['Bengali', 'ক', 'ষ', '"Noto Sans Bengali UI"'],
  ];
  const slide = (content: string, fontFamily: string) => ({
    width: 160,
    height: 120,
    elements: [createText({ content, x: 80, y: 60, width: 160, fontSize: 80, fontFamily })],
  });
  const draw = async (path: 'render page' | 'editor', content: string, fontFamily: string) =>
    path === 'render page'
      ? pageRender(renderPage, slide(content, fontFamily), 160, 120)
      : editorRender(editorPage, slide(content, fontFamily), 160, 120);

  for (const path of ['render page', 'editor'] as const) {
    it.each(scripts)(`draws %s letters as real glyphs of the installed font (${path})`, async (_name, first, second, family) => {
      const design = 'Inter, system-ui, sans-serif';
      const [a, b, named] = await Promise.all([draw(path, first, design), draw(path, second, design), draw(path, first, family)]).then(
        (urls) => Promise.all(urls.map((url) => ink(editorPage, url))),
      );
      expect(a.coverage).toBeGreaterThan(0);
      expect(a).not.toEqual(b);
      // The design font's text falls back to the named font, not to one the browser picks: the
      // same glyph, placed by the design font's baseline.
      expect(Math.abs(a.width - named.width)).toBeLessThanOrEqual(1);
      expect(Math.abs(a.height - named.height)).toBeLessThanOrEqual(1);
      expect(Math.abs(a.coverage - named.coverage)).toBeLessThanOrEqual(named.coverage * 0.03);
    });
  }
});
