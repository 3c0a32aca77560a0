// Debian's Chromium through playwright-core, the render page as the program embeds it, and the
// editor's engine bundled for a plain page.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type JSHandle, type Page } from 'playwright-core';
import { build } from 'vite';

const UI = resolve(__dirname, '../..');

export async function launchChromium(): Promise<Browser> {
  const args = ['--disable-gpu', '--force-color-profile=srgb', '--disable-dev-shm-usage'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: process.env.OSTREL_CHROMIUM || '/usr/bin/chromium', headless: true, args });
}

// The page the C++ build embeds when CTest names it, else a fresh build of it.
export async function renderPageHtml(): Promise<string> {
  if (process.env.OSTREL_RENDER_PAGE) return readFileSync(process.env.OSTREL_RENDER_PAGE, 'utf8');
  const out = mkdtempSync(join(tmpdir(), 'ostrel-render-page-'));
  try {
    await build({ root: UI, configFile: join(UI, 'vite.render-page.config.ts'), logLevel: 'silent', build: { outDir: out } });
    return readFileSync(join(out, 'renderer.html'), 'utf8');
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

// The editor module as one script that puts its exports on window.CanvasEngineModule, and the
// editor's font faces as one style sheet with the files inlined.
export interface EditorEngine {
  script: string;
  style: string;
}

export async function editorEngineScript(): Promise<EditorEngine> {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-editor-engine-'));
  const entry = join(dir, 'entry.ts');
  const { writeFileSync } = await import('node:fs');
  writeFileSync(
    entry,
    `import ${JSON.stringify(join(UI, 'src/canvas/fonts.css'))};\nexport * from ${JSON.stringify(join(UI, 'src/canvas/index.ts'))};\n`,
  );
  try {
    const result = await build({
      root: UI,
      configFile: false,
      logLevel: 'silent',
      build: {
        write: false,
        minify: false,
        assetsInlineLimit: () => true,
        lib: { entry, formats: ['iife'], name: 'CanvasEngineModule' },
      },
    });
    const outputs = Array.isArray(result) ? result : [result];
    let script: string | undefined;
    let style = '';
    for (const out of outputs) {
      if (!('output' in out)) continue;
      for (const item of out.output) {
        if (item.type === 'chunk') script = item.code;
        else if (item.fileName.endsWith('.css')) style += String(item.source);
      }
    }
    if (!script) throw new Error('no editor bundle');
    return { script, style };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export async function openRenderPage(browser: Browser, html: string): Promise<Page> {
  const dir = mkdtempSync(join(tmpdir(), 'ostrel-render-page-'));
  const file = join(dir, 'renderer.html');
  const { writeFileSync } = await import('node:fs');
  writeFileSync(file, html);
  const page = await browser.newPage();
  await page.goto(`file://${file}`);
  page.once('close', () => rmSync(dir, { recursive: true, force: true }));
  return page;
}

export async function openEditorPage(browser: Browser, engine: EditorEngine): Promise<Page> {
  const page = await browser.newPage();
  await page.setContent('<!DOCTYPE html><html><body><canvas id="e"></canvas></body></html>');
  await page.addStyleTag({ content: engine.style });
  await page.addScriptTag({ content: engine.script });
  return page;
}

// Draws a slide with the editor engine in the page, pictures and font faces loaded first (the
// editor draws again once they are in); a PNG data URL.
export async function editorRender(page: Page, slide: unknown, width: number, height: number, digest = false): Promise<string> {
  const url = await page.evaluateHandle(
    async ({ slide, width, height }) => {
      const engine = (window as any).CanvasEngineModule;
      const cache = new Map();
      await Promise.all(Array.from(document.fonts, (face) => face.load()));
      await Promise.all(
        (slide as any).elements.map(async (el: any) => {
          const sources = [el.props?.src, ...Object.values(el.props?.responsiveSrc ?? {})].filter(Boolean);
          for (const src of sources) {
            const img = new Image();
            img.src = src as string;
            try {
              await img.decode();
              cache.set(src, img);
            } catch {
              // left out, as the editor does
            }
          }
        }),
      );
      const canvas = document.getElementById('e') as HTMLCanvasElement;
      canvas.width = width;
      canvas.height = height;
      engine.renderTemplateScaled(canvas.getContext('2d'), slide, width, height, cache);
      return canvas.toDataURL('image/png');
    },
    { slide, width, height },
  );
  return settle(url, digest);
}

export async function pageRender(page: Page, slide: unknown, width: number, height: number, format = 'png', digest = false): Promise<string> {
  const url = await page.evaluateHandle(
    async ({ slide, width, height, format }) => {
      return (window as any).renderSlide(slide, width, height, format) as Promise<string>;
    },
    { slide, width, height, format },
  );
  return settle(url, digest);
}

// The data URL, or with `digest` its start, length and two FNV-1a sums computed in the page, so
// that large images need not cross over (crypto.subtle needs a secure context).
async function settle(url: JSHandle<string>, digest: boolean): Promise<string> {
  if (!digest) return url.jsonValue();
  return url.evaluate((text: string) => {
    let a = 0x811c9dc5;
    let b = 0x01000193;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 0x01000193) >>> 0;
      b = Math.imul(b ^ c, 0x811c9dc5) >>> 0;
    }
    return `${text.slice(0, 40)} ${text.length} ${a.toString(16)} ${b.toString(16)}`;
  });
}

// RGBA of pixels of a PNG data URL, decoded by the browser.
export async function pixelsAt(page: Page, dataUrl: string, points: [number, number][]): Promise<number[][]> {
  return page.evaluate(
    async ({ dataUrl, points }) => {
      const img = new Image();
      img.src = dataUrl;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(img, 0, 0);
      return points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
    },
    { dataUrl, points },
  );
}

// A small PNG picture of two colours side by side (left half, right half), drawn by the browser.
export async function twoColourPicture(page: Page, w: number, h: number, left: string, right: string): Promise<string> {
  return page.evaluate(
    ({ w, h, left, right }) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const ctx = c.getContext('2d')!;
      ctx.fillStyle = left;
      ctx.fillRect(0, 0, w / 2, h);
      ctx.fillStyle = right;
      ctx.fillRect(w / 2, 0, w / 2, h);
      return c.toDataURL('image/png');
    },
    { w, h, left, right },
  );
}
