// Typing in the screenshot builder's text box, in the built app with the fake back end in
// Chromium: 200 keys into a new text on a blank slide and on a slide whose picture is a ~14 MB
// data URL (random pixels, so it does not compress). For each: the page's JS heap growth (after
// garbage collection, before and after the typing) and each key's time from its dispatch to the
// frame after the one showing it. Then a paste of 20,000 lines into the box, as plain text and as
// markup alone (no plain text): the time until the box holds them.
// Usage: node scripts/typing-bench.mjs [dist]
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const dist = resolve(process.argv[2] ?? 'dist');
const KEYS = 200;
const PASTE_LINES = 20_000;
const BOX = '[data-testid="properties-panel"] [data-testid="rich-text-box"]';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff' };
const server = createServer((req, res) => {
  let f = join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!f.startsWith(dist) || !existsSync(f) || statSync(f).isDirectory()) f = join(dist, 'index.html');
  res.writeHead(200, { 'Content-Type': TYPES[extname(f)] ?? 'application/octet-stream' });
  res.end(readFileSync(f));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}`;

/** A PNG of random RGB pixels, as a data URL. */
function noisePng(width, height) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const raw = randomBytes((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) raw[y * (width * 3 + 1)] = 0; // no filter
  const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const photo = noisePng(1920, 1800);
const background = { id: 'el_bg', type: 'background', props: { fill: '#0a0a0a', image: null, opacity: 1, gradient: null } };
const slideWith = (extra) => [{ name: 'Slide 1', width: 1290, height: 2796, elements: [background, ...extra] }];
const photoSlide = slideWith([{ id: 'el_photo', type: 'image', props: { src: photo, x: 645, y: 1500, width: 1100, height: 1900, objectFit: 'cover', opacity: 1, rotation: 0 } }]);

const args = ['--disable-gpu', '--disable-dev-shm-usage'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.OSTREL_CHROMIUM || '/usr/bin/chromium', headless: true, args });

/** The builder on a stored 1-slide project, with a new text selected and its box focused. */
async function openWithText(slides) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
  const seed = { screenshotProjects: [{ id: 1, name: 'Bench', slides_json: JSON.stringify(slides) }] };
  await context.addInitScript((seed) => {
    window.__OSTREL_FAKE_SEED__ = seed;
    localStorage.setItem('ostrel-onboarded', '1');
  }, seed);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${url}/screenshot-builder/1`);
  await page.waitForSelector('[data-testid="editor-canvas"] canvas');
  await page.waitForSelector('[data-layer]');
  await page.locator('[data-testid="layers-panel"] button', { hasText: 'Text' }).first().click();
  const box = page.locator(BOX);
  await box.waitFor();
  await box.click();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.press('Backspace');
  // The saves after opening and after the new text are done; what the fake logged of them goes.
  await page.waitForFunction(() => window.__ostrelFake.callsOf('cmd_save_screenshot_project').some((a) => a.project.slides_json.includes('"content":""')), null, {
    timeout: 60_000,
    polling: 100,
  });
  await page.evaluate(() => (window.__ostrelFake.calls.length = 0));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  return { context, page, box, cdp, errors };
}

async function heapUsed(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'JSHeapUsedSize').value;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const MB = (b) => `${(b / 1e6).toFixed(1)} MB`;

async function typing(label, slides) {
  const { context, page, box, cdp, errors } = await openWithText(slides);
  await page.evaluate(() => {
    window.__keyTimes = [];
    let down = 0;
    document.addEventListener('keydown', (e) => (down = e.timeStamp), true);
    // After the box's own handler; the canvas draws in the next frame's callbacks, before this one.
    window.addEventListener('input', () => {
      const t0 = down;
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => window.__keyTimes.push(performance.now() - t0);
        after.port2.postMessage(null);
      });
    });
  });
  const before = await heapUsed(cdp);
  const text = 'Budget smarter, save more every day. '.repeat(Math.ceil(KEYS / 37)).slice(0, KEYS);
  const t0 = performance.now();
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.type(text[i]);
    await page.waitForFunction((n) => window.__keyTimes.length >= n, i + 1, { polling: 'raf' });
  }
  const wall = performance.now() - t0;
  const shown = await box.evaluate((b) => b.textContent ?? '');
  if (shown.trimEnd() !== text.trimEnd()) throw new Error(`${label}: the box shows ${JSON.stringify(shown.slice(0, 60))}…`);
  await page.waitForFunction(() => window.__ostrelFake.callsOf('cmd_save_screenshot_project').length >= 1, null, { timeout: 60_000 });
  await page.evaluate(() => (window.__ostrelFake.calls.length = 0));
  const after = await heapUsed(cdp);
  const times = await page.evaluate(() => window.__keyTimes);
  console.log(
    `typing ${KEYS} keys, ${label}: JS heap ${MB(before)} -> ${MB(after)} (grew ${MB(after - before)}); ` +
      `key to screen median ${median(times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms; all keys ${(wall / 1000).toFixed(1)} s`,
  );
  if (errors.length) console.log(`  page errors: ${errors.join('; ')}`);
  await context.close();
}

/** A paste of PASTE_LINES lines into an empty box, as markup alone or as the same lines' plain text. */
async function paste(asMarkup) {
  const { context, page, box } = await openWithText(slideWith([]));
  const lines = Array.from({ length: PASTE_LINES }, (_, i) => `Line ${i} budget smarter, save more every day.`);
  const html = lines.map((l) => `<p>${l.replace('budget', '<b>budget</b>')}</p>`).join('\n');
  await page.evaluate(
    async ([type, data]) => {
      await navigator.clipboard.write([new ClipboardItem({ [type]: new Blob([data], { type }) })]);
    },
    asMarkup ? ['text/html', html] : ['text/plain', lines.join('\n')],
  );
  await box.click();
  const t0 = performance.now();
  await page.keyboard.press('ControlOrMeta+V');
  await page.waitForFunction((n) => (document.querySelector('[data-testid="properties-panel"] [data-testid="rich-text-box"]')?.textContent ?? '').split('\n').length >= n, PASTE_LINES, {
    timeout: 900_000,
    polling: 250,
  });
  const kind = asMarkup ? 'markup alone' : 'plain text';
  console.log(`paste of ${PASTE_LINES} lines as ${kind} into the text box: ${((performance.now() - t0) / 1000).toFixed(1)} s until the box holds them`);
  await context.close();
}

console.log(`picture: ${MB(photo.length)} data URL (1920 × 1800 random pixels)`);
try {
  await typing('blank slide', slideWith([]));
  await typing('slide with the picture', photoSlide);
  await paste(false);
  await paste(true);
} finally {
  await browser.close();
  server.close();
}
