// The text box's reading of pasted markup (htmlText) on many lines, as a paste of a long page's
// markup with no plain text gives it: the markup parsed by Chromium's DOMParser, then read; the
// median of a few runs per size. Usage: node scripts/html-text-bench.mjs [lines...]
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { transformWithEsbuild } from 'vite';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const sizes = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [8_000, 100_000];
const RUNS = 3;
const file = join(ui, 'src/features/screenshots/richText.ts');
// The module imports only types: on its own it is a script that sets window.richText.
const { code } = await transformWithEsbuild(readFileSync(file, 'utf8'), file, { format: 'iife', globalName: 'richText', target: 'es2022' });

const args = ['--disable-gpu', '--disable-dev-shm-usage'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.OSTREL_CHROMIUM || '/usr/bin/chromium', headless: true, args });
try {
  const page = await browser.newPage();
  await page.addScriptTag({ content: code });
  for (const lines of sizes) {
    const r = await page.evaluate(
      ([lines, runs]) => {
        // Lines of a copied page: paragraphs, lines ended by <br>, list items and table rows, with styled words.
        const parts = [];
        for (let i = 0; i < lines; i++) {
          const words = `Line ${i} <b>budget</b> smarter, <span class="note" style="color: red">save more</span> every day. `;
          parts.push([`<p>${words}</p>`, `${words}<br>`, `<ul><li>${words}</li></ul>`, `<table><tr><td>${words}</td><td>cell</td></tr></table>`][i % 4]);
        }
        const html = `<html><body>${parts.join('\n')}</body></html>`;
        const doc = new DOMParser().parseFromString(html, 'text/html');
        const times = [];
        let text = '';
        for (let k = 0; k < runs; k++) {
          const t0 = performance.now();
          text = window.richText.htmlText(doc);
          times.push(performance.now() - t0);
        }
        return { times: times.sort((a, b) => a - b), shown: text.split('\n').length, size: html.length };
      },
      [lines, RUNS],
    );
    if (r.shown !== lines) throw new Error(`htmlText gave ${r.shown} lines of ${lines}`);
    const t = r.times;
    console.log(
      `htmlText, ${lines} lines of markup (${(r.size / 1e6).toFixed(1)} MB): median ${t[RUNS >> 1].toFixed(0)} ms over ${RUNS} runs (min ${t[0].toFixed(0)}, max ${t[RUNS - 1].toFixed(0)})`,
    );
  }
} finally {
  await browser.close();
}
