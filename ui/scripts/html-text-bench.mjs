// The text box's reading of pasted markup (htmlText) on many lines, as a paste of a long page's
// markup with no plain text gives it; median of a few runs per size, in Node's V8 (the engine of
// Chromium). Usage: node scripts/html-text-bench.mjs [lines...]
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const sizes = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [8_000, 100_000];
const RUNS = 3;
const { module } = await runnerImport(join(ui, 'src/features/screenshots/richText.ts'), { root: ui, configFile: false, logLevel: 'error' });

// Parsed nodes with just what htmlText reads; a DOM's own walk is the same for the old and new code.
class Text {
  nodeType = 3;
  parentNode = null;
  childNodes = [];
  constructor(data) {
    this.data = data;
  }
}
class Element {
  nodeType = 1;
  parentNode = null;
  childNodes = [];
  constructor(name, attrs, kids) {
    this.nodeName = name;
    this.attrs = attrs;
    for (const k of kids) {
      const child = typeof k === 'string' ? new Text(k) : k;
      child.parentNode = this;
      this.childNodes.push(child);
    }
  }
  getAttribute(k) {
    return this.attrs[k] ?? null;
  }
  hasAttribute(k) {
    return k in this.attrs;
  }
}
const el = (name, attrs, ...kids) => new Element(name, attrs, kids);
const body = (kids) => new Element('BODY', {}, kids);

/** Lines of a copied page: paragraphs, lines ended by <br>, list items and table rows, with styled words. */
function markup(lines) {
  const kids = [];
  for (let i = 0; i < lines; i++) {
    const words = [`Line ${i} `, el('B', {}, 'budget'), ' smarter, ', el('SPAN', { class: 'note', style: 'color: red' }, 'save more '), 'every day. '];
    switch (i % 4) {
      case 0:
        kids.push(el('P', {}, ...words), '\n');
        break;
      case 1:
        kids.push(...words, el('BR', {}), '\n');
        break;
      case 2:
        kids.push(el('UL', {}, el('LI', {}, ...words)));
        break;
      default:
        kids.push(el('TABLE', {}, el('TR', {}, el('TD', {}, ...words), el('TD', {}, 'cell '))));
    }
  }
  return body(kids);
}

for (const lines of sizes) {
  const root = markup(lines);
  const times = [];
  let got = '';
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    got = module.htmlText(root);
    times.push(performance.now() - t0);
  }
  const shown = got.split('\n').length;
  if (shown !== lines) throw new Error(`htmlText gave ${shown} lines of ${lines}`);
  times.sort((a, b) => a - b);
  console.log(`htmlText, ${lines} lines of markup (${(got.length / 1e6).toFixed(1)} M characters): median ${times[RUNS >> 1].toFixed(0)} ms over ${RUNS} runs (min ${times[0].toFixed(0)}, max ${times[RUNS - 1].toFixed(0)})`);
}
