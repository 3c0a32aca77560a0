// Builds the front end once for every app test file, unless the build hands one over.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  export interface ProvidedContext {
    uiDist: string;
  }
}

export default async function setup(project: TestProject) {
  const given = process.env.OSTREL_UI_DIST;
  if (given) {
    project.provide('uiDist', given);
    return;
  }
  const ui = resolve(__dirname, '../..');
  const out = mkdtempSync(join(tmpdir(), 'ostrel-ui-dist-'));
  await build({ root: ui, configFile: join(ui, 'vite.config.ts'), logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });
  project.provide('uiDist', out);
  return () => rmSync(out, { recursive: true, force: true });
}
