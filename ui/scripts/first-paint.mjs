// First contentful paint and the time until the layout's start-up has run, of the built app in Chromium
// with the fake back end; several cold runs, median. Usage: node scripts/first-paint.mjs [dist] [runs]
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const dist = resolve(process.argv[2] ?? 'dist');
const runs = Number(process.argv[3] ?? 9);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff' };
const server = createServer((req, res) => {
  let f = join(dist, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!f.startsWith(dist) || !existsSync(f) || statSync(f).isDirectory()) f = join(dist, 'index.html');
  res.writeHead(200, { 'Content-Type': TYPES[extname(f)] ?? 'application/octet-stream' });
  res.end(readFileSync(f));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;
const args = ['--disable-gpu', '--disable-dev-shm-usage'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.OSTREL_CHROMIUM || '/usr/bin/chromium', headless: true, args });
const fcp = [];
const ready = [];
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(() => localStorage.setItem('ostrel-onboarded', '1'));
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const t = await page.evaluate(async () => {
    const paint = await new Promise((r) => {
      const hit = performance.getEntriesByName('first-contentful-paint')[0];
      if (hit) return r(hit.startTime);
      new PerformanceObserver((l) => r(l.getEntries()[0].startTime)).observe({ type: 'paint', buffered: true });
    });
    return { paint, now: performance.getEntriesByName('ostrel-ready')[0]?.startTime ?? NaN };
  });
  fcp.push(t.paint);
  ready.push(t.now);
  await context.close();
}
await browser.close();
server.close();
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`first contentful paint: median ${median(fcp).toFixed(0)} ms over ${runs} runs (min ${Math.min(...fcp).toFixed(0)}, max ${Math.max(...fcp).toFixed(0)})`);
console.log(`start-up done (theme, settings, listeners): median ${median(ready).toFixed(0)} ms`);
