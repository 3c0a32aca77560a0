// The render page and the editor's engine, in Chromium: the same slide gives the same pixels,
// the editor's differences show where they should, and the page fetches nothing from outside.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  editorEngineScript,
  editorRender,
  launchChromium,
  openEditorPage,
  openRenderPage,
  pageRender,
  pixelsAt,
  renderPageHtml,
  twoColourPicture,
} from './support';

let browser: Browser;
let renderPage: Page;
let editorPage: Page;
let picture: string; // 200 × 100, left half red, right half blue
let green: string; // 100 × 100, left half green, right half green

beforeAll(async () => {
  const [html, engine] = await Promise.all([renderPageHtml(), editorEngineScript()]);
  browser = await launchChromium();
  renderPage = await openRenderPage(browser, html);
  editorPage = await openEditorPage(browser, engine);
  picture = await twoColourPicture(editorPage, 200, 100, '#ff0000', '#0000ff');
  green = await twoColourPicture(editorPage, 100, 100, '#00ff00', '#00ff00');
});

afterAll(async () => {
  await browser?.close();
});

const runs = (content: string, part: string, run: object) => {
  const start = content.indexOf(part);
  return [{ start, end: start + part.length, ...run }];
};

function showcase(): unknown[] {
  const headline = 'Plan your week in minutes';
  return [
    {
      width: 1290,
      height: 2796,
      elements: [
        { id: 'bg', type: 'background', props: { gradient: { type: 'linear', angle: 160, stops: [{ position: 0, color: '#1e1b4b' }, { position: 50, color: '#4c1d95' }, { position: 100, color: '#7c3aed' }] } } },
        { id: 't1', type: 'text', props: { content: headline, x: 645, y: 300, width: 1100, fontSize: 108, fontFamily: 'DejaVu Sans', styledRuns: runs(headline, 'minutes', { fill: '#fde047', fontStyle: 'italic' }) } },
        { id: 't2', type: 'text', props: { content: 'One line that sells the feature and wraps', x: 645, y: 520, width: 900, fontSize: 56, fontWeight: 'normal', color: '#c4b5fd', textDecoration: 'underline', textAlign: 'left', rotation: -4, shadow: true } },
        { id: 'i1', type: 'image', props: { src: picture, x: 400, y: 1500, width: 500, height: 1000, borderRadius: 40, borderWidth: 8, borderColor: '#ffffff', shadow: true, rotateY: 6 } },
        { id: 'i2', type: 'image', props: { src: picture, x: 950, y: 1500, width: 500, height: 1000, objectFit: 'contain', shadow: true, rotation: 5 } },
        { id: 'i3', type: 'image', props: { src: '', x: 645, y: 2450, width: 900, height: 400, borderRadius: 500, borderWidth: 6 } },
        { id: 's1', type: 'shape', props: { x: 100, y: 100, width: 300, height: 300, fill: '#ff00ff' } },
      ],
    },
    {
      width: 1290,
      height: 2796,
      elements: [
        { id: 'bg', type: 'background', props: { opacity: 0.8, fillStack: { direction: 'vertical', segments: [
          { percent: 40, type: 'solid', color: '#09090b' },
          { percent: 45, type: 'linear', angle: 180, opacity: 0.5, stops: [{ position: 0, color: '#27272a' }, { position: 100, color: '#f4f4f5' }] },
        ] } } },
        { id: 't1', type: 'text', props: { content: 'Bold by design', x: 645, y: 300, scaleSize: 'fixed', fontSize: 90, fontFamily: 'Helvetica Neue, sans-serif', opacity: 0.7 } },
        { id: 'i1', type: 'image', props: { src: green, x: 645, y: 1600, width: 800, height: 1400, objectFit: 'fill', scaleSize: 'fixed', rotateX: 3, rotateY: -5, shadow: true, shadowColor: 'rgba(34,211,238,0.35)', shadowBlur: 80 } },
      ],
    },
    {
      width: 1290,
      height: 2796,
      elements: [
        { id: 'bg', type: 'background', props: { gradient: { type: 'radial', stops: [{ position: 0, color: '#a855f7' }, { position: 60, color: '#3b0764' }, { position: 100, color: '#020617' }] } } },
        { id: 't1', type: 'text', props: { content: 'See the northern lights tonight', x: 645, y: 330, width: 700, fontSize: 80, textAlign: 'right', styledRuns: [{ start: 0, end: 3, underline: true, fontWeight: '900', fill: '#86efac' }] } },
      ],
    },
  ];
}

describe('editor engine and render page', () => {
  // One test per size drawn: each full-size draw and PNG takes seconds on a busy machine, and the
  // time limit only guards against a hang.
  const storeSizes: [number, number, number][] = [[0, 1284, 2778], [1, 1284, 2778], [2, 1284, 2778], [0, 2160, 3840]];
  it.each(storeSizes)('draw the same pixels for showcase slide %i at %i × %i', async (index, w, h) => {
    const slide = showcase()[index];
    const fromPage = await pageRender(renderPage, slide, w, h, 'png', true);
    const fromEditor = await editorRender(editorPage, slide, w, h, true);
    expect(fromPage.startsWith('data:image/png;base64,')).toBe(true);
    expect(fromEditor).toBe(fromPage);
  }, 180_000);

  it('differ where the editor crops by objectPosition and uses per-size pictures', async () => {
    const slide = {
      width: 400,
      height: 400,
      elements: [
        { id: 'i', type: 'image', props: { src: picture, x: 100, y: 200, width: 100, height: 100, borderRadius: 0, objectPosition: 'top-left' } },
        { id: 'j', type: 'image', props: { src: picture, x: 300, y: 200, width: 100, height: 100, borderRadius: 0, responsiveSrc: { '400x400': green } } },
      ],
    };
    const fromPage = await pageRender(renderPage, slide, 400, 400);
    const fromEditor = await editorRender(editorPage, slide, 400, 400);
    // Frame i spans x 50..150: the centred crop shows blue on its right, the left crop red only.
    const points: [number, number][] = [[140, 200], [60, 200], [270, 200]];
    expect(await pixelsAt(editorPage, fromPage, points)).toEqual([[0, 0, 255, 255], [255, 0, 0, 255], [255, 0, 0, 255]]);
    expect(await pixelsAt(editorPage, fromEditor, points)).toEqual([[255, 0, 0, 255], [255, 0, 0, 255], [0, 255, 0, 255]]);
    // At another size the editor draws src again.
    const other = await editorRender(editorPage, slide, 800, 800);
    expect(await pixelsAt(editorPage, other, [[650, 400]])).toEqual([[0, 0, 255, 255]]);
  });
});

describe('render page', () => {
  it('gives JPEG only for "jpeg" and PNG for every other format', async () => {
    const slide = { width: 10, height: 10, elements: [{ id: 'b', type: 'background', props: { fill: '#336699' } }] };
    for (const [format, prefix] of [['jpeg', 'data:image/jpeg;'], ['png', 'data:image/png;'], ['jpg', 'data:image/png;'], [undefined, 'data:image/png;']]) {
      const url: string = await renderPage.evaluate(({ slide, format }) => (window as any).renderSlide(slide, 20, 20, format), { slide, format });
      expect(url.startsWith(prefix as string)).toBe(true);
    }
  });

  it('defines the drawing functions as globals', async () => {
    const names = ['roundRect', 'getFillStyle', 'renderBackground', 'buildSegments', 'drawStyledText', 'renderText', 'renderImage', 'renderTemplateScaled', 'loadImages', 'renderSlide'];
    const types = await renderPage.evaluate((names) => names.map((n) => typeof (window as any)[n]), names);
    expect(types).toEqual(names.map(() => 'function'));
  });

  it('rejects a slide without elements', async () => {
    await expect(pageRender(renderPage, { width: 10, height: 10 }, 10, 10)).rejects.toThrow();
  });

  it('fetches no picture from a web address and leaves its area untouched', async () => {
    let requests = 0;
    const server = createServer((_req, res) => {
      requests += 1;
      res.writeHead(404).end();
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address() as AddressInfo;
    try {
      const slide = {
        width: 100,
        height: 100,
        elements: [{ id: 'i', type: 'image', props: { src: `http://127.0.0.1:${port}/p.png`, x: 50, y: 50, width: 80, height: 80, shadow: true, borderWidth: 5 } }],
      };
      const url = await pageRender(renderPage, slide, 100, 100);
      expect(await pixelsAt(editorPage, url, [[50, 50], [10, 50]])).toEqual([[0, 0, 0, 0], [0, 0, 0, 0]]);
      expect(requests).toBe(0);
    } finally {
      server.close();
    }
  });
});
