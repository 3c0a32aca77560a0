// Builds the render page: one HTML file with the drawing script inlined, loading nothing else.
// Its Content-Security-Policy lets pictures come only from data: and blob: addresses and scripts
// only from the inlined one (by hash), so a slide cannot make the browser fetch anything.
import { createHash } from 'node:crypto';
import { defineConfig, type Plugin } from 'vite';

export const RENDER_PAGE_FILE = 'renderer.html';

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
      const hash = createHash('sha256').update(code, 'utf8').digest('base64');
      const csp = `default-src 'none'; img-src data: blob:; script-src 'sha256-${hash}'`;
      const html =
        '<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n' +
        `<meta http-equiv="Content-Security-Policy" content="${csp}">\n` +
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
    lib: {
      entry: 'src/canvas/render-page.ts',
      formats: ['iife'],
      name: 'ostrelRenderPage',
      fileName: () => 'render-page.js',
    },
  },
  plugins: [renderPageHtml()],
});
