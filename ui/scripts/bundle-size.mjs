// Sizes of what the window loads first: the entry script, the scripts it preloads and the style
// sheet, raw and gzipped. Usage: node scripts/bundle-size.mjs [dist]
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const dist = resolve(process.argv[2] ?? 'dist');
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const refs = (re) => [...html.matchAll(re)].map((m) => m[1]);
const scripts = [...refs(/<script[^>]+src="([^"]+)"/g), ...refs(/<link[^>]+rel="modulepreload"[^>]+href="([^"]+)"/g)];
const styles = refs(/<link[^>]+rel="stylesheet"[^>]+href="([^"]+)"/g);

function measure(files) {
  let raw = 0;
  let gz = 0;
  for (const f of files) {
    const bytes = readFileSync(join(dist, f));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  return { files, raw, gz };
}

const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const js = measure(scripts);
const css = measure(styles);
console.log(`initial JS : ${kb(js.raw)} raw, ${kb(js.gz)} gzipped (${js.files.join(', ')})`);
console.log(`initial CSS: ${kb(css.raw)} raw, ${kb(css.gz)} gzipped (${css.files.join(', ')})`);
if (js.gz > 300 * 1024) {
  console.error('initial JS is over the 300 KB gzipped budget');
  process.exit(1);
}
