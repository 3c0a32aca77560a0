// How slide text is broken into lines and placed, in Chromium on both drawing paths: headlines
// in the store languages stay inside their box, break where their writing system allows and
// never inside a cluster, styled lines are centred by the width they are drawn with, the
// templates keep their lines, and emoji draw in colour.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BUILTIN_TEMPLATES } from '../../src/canvas/templates';
import { editorEngineScript, editorRender, launchChromium, openEditorPage, openRenderPage, pageRender, renderPageHtml } from './support';

let browser: Browser;
let pages: Record<Path, Page>;
type Path = 'render page' | 'editor';
const PATHS: Path[] = ['render page', 'editor'];

beforeAll(async () => {
  const [html, engine] = await Promise.all([renderPageHtml(), editorEngineScript()]);
  browser = await launchChromium();
  pages = { 'render page': await openRenderPage(browser, html), editor: await openEditorPage(browser, engine) };
});

afterAll(async () => {
  await browser?.close();
});

// The table the real window's test shares: headlines of the store languages, their accent word,
// and the lines both browsers must give at the template's headline size.
interface LineCase {
  language: string;
  content: string;
  accent: string;
  lines: string[];
  // A box narrower than the table's.
  width?: number;
}
const table = JSON.parse(readFileSync(resolve(__dirname, '../../../tests/fixtures/slide_lines.json'), 'utf8'));
const CASES: LineCase[] = table.cases;
const BOX = table.box as { x: number; width: number; fontSize: number; fontFamily: string; lineHeight: number };

interface Drawn {
  // Per line: the texts of its fillText calls (one per style), the UTF-16 offset where each
  // starts, and the line's ink from left to right edge (-1 when none).
  lines: { parts: string[]; starts: number[]; inkLeft: number; inkRight: number }[];
  // Offsets of the grapheme cluster boundaries and word boundaries, and the words wider than the box.
  clusters: number[];
  words: number[];
  wideWords: [number, number][];
}

// Draws the text in the page through the path's drawStyledText on a canvas that records each
// fillText, then reads the ink of each line off the canvas.
async function drawText(path: Path, content: string, styledRuns: object[] | null, width = BOX.width): Promise<Drawn> {
  return pages[path].evaluate(
    async ({ path, content, styledRuns, box: table, width }) => {
      const box = { ...table, width };
      const fontSize = box.fontSize;
      await Promise.all(Array.from(document.fonts, (face) => face.load()));
      const g = window as any;
      const draw = path === 'editor' ? g.CanvasEngineModule.drawStyledText : g.drawStyledText;
      const W = 1290;
      const pitch = fontSize * box.lineHeight;
      const H = Math.ceil(pitch * 8);
      const canvas = document.createElement('canvas');
      canvas.width = W;
      canvas.height = H;
      const real = canvas.getContext('2d')!;
      const calls: { text: string; y: number }[] = [];
      const ctx = new Proxy(real, {
        get(target, key) {
          if (key === 'fillText')
            return (text: string, x: number, y: number) => {
              calls.push({ text, y });
              target.fillText(text, x, y);
            };
          const v = (target as any)[key];
          return typeof v === 'function' ? v.bind(target) : v;
        },
        set(target, key, value) {
          (target as any)[key] = value;
          return true;
        },
      });
      const style = { fontSize, fontFamily: box.fontFamily, fontWeight: 'bold', fontStyle: 'normal', color: '#000000', lineHeight: box.lineHeight, width: box.width, textAlign: 'center', textDecoration: '', styledRuns };
      draw(ctx, content, box.x, H / 2, style);

      // Lines by their place, so that an empty line between two shows as one without parts.
      const ys = [...new Set(calls.map((c) => c.y))].sort((a, b) => a - b);
      const count = ys.length ? Math.round((ys[ys.length - 1] - ys[0]) / pitch) + 1 : 0;
      const { data } = real.getImageData(0, 0, W, H);
      let offset = 0;
      const lines = Array.from({ length: count }, (_, i) => {
        const y = ys[0] + i * pitch;
        const parts = calls.filter((c) => Math.abs(c.y - y) < 0.5).map((c) => c.text);
        if (!parts.length) return { parts, starts: [], inkLeft: -1, inkRight: -1 };
        // What ended the line before (a blank, a line break) is not drawn; neither is a soft
        // hyphen, except as the "-" that ends a line.
        while (/[ \r\n]/.test(content[offset]) && !parts.join('').startsWith(content[offset])) offset++;
        const starts: number[] = [];
        parts.forEach((p, n) => {
          starts.push(offset);
          for (let j = 0; j < p.length; j++) {
            if (content[offset] === '\u00ad' && p[j] === '-' && n === parts.length - 1 && j === p.length - 1) {
              offset++;
              continue;
            }
            while (content[offset] === '\u00ad') offset++;
            offset++;
          }
        });
        let [inkLeft, inkRight] = [W, -1];
        for (let row = Math.max(0, Math.floor(y - pitch / 2)); row < Math.min(H, Math.ceil(y + pitch / 2)); row++) {
          for (let col = 0; col < W; col++) {
            if (data[(row * W + col) * 4 + 3] === 0) continue;
            inkLeft = Math.min(inkLeft, col);
            inkRight = Math.max(inkRight, col);
          }
        }
        return { parts, starts, inkLeft: inkRight < 0 ? -1 : inkLeft, inkRight };
      });
      const seg = (granularity: 'grapheme' | 'word') => [...new Intl.Segmenter('en', { granularity }).segment(content)];
      real.font = `bold ${fontSize}px ${box.fontFamily}`;
      return {
        lines,
        clusters: [...seg('grapheme').map((s) => s.index), content.length],
        words: [...seg('word').map((s) => s.index), content.length],
        wideWords: seg('word')
          .filter((s) => real.measureText(s.segment).width > box.width)
          .map((s) => [s.index, s.index + s.segment.length] as [number, number]),
      };
    },
    { path, content, styledRuns, box: BOX, width },
  );
}

const runOver = (content: string, part: string, fill = '#dc2626') => {
  const start = content.indexOf(part);
  return [{ start, end: start + part.length, fill }];
};
const lineTexts = (d: Drawn) => d.lines.map((l) => l.parts.join(''));
const NO_LINE_START = /^[、。，．・：；？！）」』】〕〉》ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々,.:;!?)\]}»-]/u;

describe('headlines in the store languages', () => {
  for (const path of PATHS) {
    it.each(CASES)(`$language (${path}), plain and with an accent run`, async ({ content, accent, lines, width = BOX.width }) => {
      const plain = await drawText(path, content, null, width);
      const styled = await drawText(path, content, runOver(content, accent), width);
      for (const d of [plain, styled]) {
        // Plain and styled text follow the same break rules.
        expect(lineTexts(d)).toEqual(lines);
        const left = BOX.x - width / 2;
        const right = BOX.x + width / 2;
        for (const [i, line] of d.lines.entries()) {
          const text = line.parts.join('');
          if (!text) continue;
          // The ink stays inside the box (a pixel of side bearing either way).
          expect(line.inkLeft, text).toBeGreaterThanOrEqual(left - 2);
          expect(line.inkRight, text).toBeLessThanOrEqual(right + 2);
          expect(text, `line ${i}`).not.toMatch(NO_LINE_START);
          // Batches and lines start on cluster boundaries.
          for (const start of line.starts) expect(d.clusters, `${text} at ${start}`).toContain(start);
          // A break away from a blank falls on a word boundary or after a soft hyphen, unless the
          // word has no room.
          const at = line.starts[0];
          if (i > 0 && content[at - 1] !== ' ' && content[at - 1] !== '\u00ad') {
            const inWide = d.wideWords.some(([s, e]) => s < at && at < e);
            expect(inWide || d.words.includes(at), `break before "${text}"`).toBe(true);
          }
        }
      }
      // A centred styled line stands where the same line drawn in one piece does: its ink centre
      // within 2 px (a glyph's own side bearings put the ink of either off the box centre alike).
      for (const [i, line] of styled.lines.entries()) {
        if (!line.parts.length) continue;
        const centre = (l: Drawn['lines'][number]) => (l.inkLeft + l.inkRight) / 2;
        expect(Math.abs(centre(line) - centre(plain.lines[i])), line.parts.join('|')).toBeLessThanOrEqual(2);
      }
    });
  }

  it('keeps a Bengali cluster whole in one batch when a run starts or ends inside it', async () => {
    const content = 'প্রতিদিন ট্র্যাক করুন';
    // From the vowel sign of দি to inside the conjunct ট্র.
    const start = content.indexOf('দি') + 1;
    const end = content.indexOf('ট্র') + 2;
    for (const path of PATHS) {
      const d = await drawText(path, content, [{ start, end, fill: '#dc2626' }]);
      expect(d.lines.map((l) => l.parts)).toEqual([['প্রতিদি', 'ন ট্র্যা', 'ক করুন']]);
    }
  });
});

describe('a long text', () => {
  // One word a line: 300 lines, far past any box.
  const content = Array(300).fill('Wonderful').join(' ');
  const slide = {
    width: 400,
    height: 400,
    elements: [{ id: 't', type: 'text', props: { content, x: 200, y: 200, width: 300, fontSize: 40, fontFamily: 'Inter, system-ui, sans-serif' } }],
  };

  it.each(PATHS)('lays out, draws and exports (%s)', async (path) => {
    const page = pages[path];
    const lines = await page.evaluate(
      async ({ path, content }) => {
        await Promise.all(Array.from(document.fonts, (face) => face.load()));
        const g = window as any;
        const draw = path === 'editor' ? g.CanvasEngineModule.drawStyledText : g.drawStyledText;
        const ctx = document.createElement('canvas').getContext('2d')!;
        const ys = new Set<number>();
        const rec = new Proxy(ctx, {
          get: (t, k) => (k === 'fillText' ? (_s: string, _x: number, y: number) => ys.add(y) : typeof (t as any)[k] === 'function' ? (t as any)[k].bind(t) : (t as any)[k]),
          set: (t, k, v) => (((t as any)[k] = v), true),
        });
        draw(rec, content, 200, 200, { fontSize: 40, fontFamily: 'Inter, system-ui, sans-serif', fontWeight: 'bold', fontStyle: 'normal', color: '#fff', lineHeight: 1.2, width: 300, textAlign: 'center', textDecoration: '' });
        return ys.size;
      },
      { path, content },
    );
    expect(lines).toBe(300);
    const url = path === 'editor' ? await editorRender(page, slide, 400, 400) : await pageRender(page, slide, 400, 400);
    expect(url).toMatch(/^data:image\/png;base64,/);
    if (path === 'editor') {
      const height = await page.evaluate(
        (content) => (window as any).CanvasEngineModule.measureTextHeight(content, 40, 'Inter, system-ui, sans-serif', 'bold', 'normal', 300, 1.2),
        content,
      );
      expect(height).toBe(300 * 48);
    }
  });
});

describe('the templates', () => {
  // Their lines as the blank-only rule drew them before other breaks were allowed.
  const expected: Record<string, string[]> = table.templates;
  const texts = BUILTIN_TEMPLATES.flatMap((slide) =>
    slide.elements.filter((el) => el.type === 'text').map((el) => ({ name: slide.name, props: el.props })),
  );

  it.each(PATHS)('keep their lines, plain and styled, at their width and at half of it (%s)', async (path) => {
    const got: Record<string, string[]> = {};
    const sized = texts.flatMap(({ props }) => [1, 0.5].map((f) => ({ ...props, width: Math.round((props.width || 1000) * f) }) as Record<string, any>));
    for (const props of sized) {
      const lines = await pages[path].evaluate(
        async ({ path, props }) => {
          await Promise.all(Array.from(document.fonts, (face) => face.load()));
          const g = window as any;
          const draw = path === 'editor' ? g.CanvasEngineModule.drawStyledText : g.drawStyledText;
          const ctx = document.createElement('canvas').getContext('2d')!;
          const calls: { text: string; y: number }[] = [];
          const rec = new Proxy(ctx, {
            get: (t, k) => (k === 'fillText' ? (text: string, _x: number, y: number) => calls.push({ text, y }) : typeof (t as any)[k] === 'function' ? (t as any)[k].bind(t) : (t as any)[k]),
            set: (t, k, v) => (((t as any)[k] = v), true),
          });
          draw(rec, props.content, 0, 0, {
            fontSize: props.fontSize || 48,
            fontFamily: props.fontFamily || 'sans-serif',
            fontWeight: props.fontWeight || 'bold',
            fontStyle: props.fontStyle || 'normal',
            color: props.color || '#ffffff',
            lineHeight: props.lineHeight || 1.2,
            width: props.width || 1000,
            textAlign: props.textAlign || 'center',
            textDecoration: props.textDecoration || '',
            styledRuns: props.styledRuns,
          });
          const ys = [...new Set(calls.map((c) => c.y))];
          return ys.map((y) => calls.filter((c) => c.y === y).map((c) => c.text).join(''));
        },
        { path, props },
      );
      got[`${props.content}${props.styledRuns?.length ? ' (styled)' : ''} @ ${props.width}`] = lines;
    }
    expect(got).toEqual(expected);
  });
});

describe('emoji', () => {
  // White text on nothing: a colour glyph has pixels far from grey, a box or a monochrome
  // glyph none.
  async function colouredPixels(path: Path, content: string): Promise<number> {
    const slide = {
      width: 200,
      height: 160,
      elements: [{ id: 't', type: 'text', props: { content, x: 100, y: 80, width: 200, fontSize: 100, color: '#ffffff', fontFamily: 'Inter, system-ui, sans-serif' } }],
    };
    const page = pages[path];
    const url = path === 'editor' ? await editorRender(page, slide, 200, 160) : await pageRender(page, slide, 200, 160);
    return page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(img, 0, 0);
      const { data } = ctx.getImageData(0, 0, c.width, c.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] < 128) continue;
        if (Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 80) n++;
      }
      return n;
    }, url);
  }

  for (const path of PATHS) {
    it.each(['🔥', '💪', '😴'])(`draws %s in colour (${path})`, async (emoji) => {
      expect(await colouredPixels(path, emoji)).toBeGreaterThan(500);
    });
  }
});
