// Builds the render page: one HTML file with the drawing script and the editor's fonts inlined,
// loading nothing else. Its Content-Security-Policy lets pictures come only from data: and blob:
// addresses, fonts only from data: ones, and the script and style sheet only as the inlined ones
// (by hash), so a slide cannot make the browser fetch anything.
import { createHash } from 'node:crypto';
import { defineConfig, type Plugin } from 'vite';

export const RENDER_PAGE_FILE = 'renderer.html';

const hashOf = (text: string) => createHash('sha256').update(text, 'utf8').digest('base64');

function renderPageHtml(): Plugin {
  return {
    name: 'ostrel-render-page-html',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((item) => item.type === 'chunk');
      if (chunks.length !== 1 || chunks[0].type !== 'chunk') {
        this.error(`render page: expected one script chunk, got ${chunks.length}`);
      }
      // Inside a script element only "</script" could end it early.
      const code = (chunks[0] as { code: string }).code.replace(/<\/(script)/gi, '<\\/$1');
      // The fonts come as one style sheet with every file in it as data; nothing else may be left.
      const assets = Object.values(bundle).filter((item) => item.type === 'asset');
      const sheets = assets.filter((item) => item.fileName.endsWith('.css'));
      if (sheets.length !== 1 || assets.length !== 1) {
        this.error(`render page: expected one style sheet and no other file, got ${assets.map((a) => a.fileName).join(', ')}`);
      }
      // The font package names a woff2 file and a woff one for each face; every browser that runs
      // the page reads woff2, so the woff copies would only double the page.
      const style = String(sheets[0].type === 'asset' ? sheets[0].source : '')
        .replace(/,\s*url\(["']?data:font\/woff;[^)]*\)\s*format\(["']?woff["']?\)/g, '')
        .replace(/<\/(style)/gi, '<\\/$1');
      if (/url\((?!["']?data:)/.test(style)) this.error('render page: the style sheet names a file that is not inlined');
      const csp =
        `default-src 'none'; img-src data: blob:; font-src data:; ` +
        `style-src 'sha256-${hashOf(style)}'; script-src 'sha256-${hashOf(code)}'`;
      const html =
        '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n' +
        `<meta http-equiv="Content-Security-Policy" content="${csp}">\n` +
        `<style>${style}</style>\n` +
        '</head>\n<body>\n<canvas id="c" hidden></canvas>\n' +
        `<script>${code}</script>\n</body>\n</html>\n`;
      for (const name of Object.keys(bundle)) delete bundle[name];
      this.emitFile({ type: 'asset', fileName: RENDER_PAGE_FILE, source: html });
    },
  };
}

export default defineConfig({
  publicDir: false,
  logLevel: 'warn',
  build: {
    outDir: 'dist/render-page',
    emptyOutDir: true,
    target: 'es2020',
    minify: true,
    // Every font file goes into the page as data.
    assetsInlineLimit: () => true,
    lib: {
      entry: 'src/canvas/render-page.ts',
      formats: ['iife'],
      name: 'ostrelRenderPage',
      fileName: () => 'render-page.js',
    },
  },
  plugins: [renderPageHtml()],
});
