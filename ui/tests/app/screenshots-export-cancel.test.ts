// The builder's export dialog closed while it exports, as in the desktop window: the export ends
// there, its set is aborted and nothing of it is saved, and no toast says it was exported.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBuilder } from './screenshots-support';
import { fake, launchChromium, openApp, serveApp, type AppServer } from './support';

let browser: Browser;
let server: AppServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchChromium(), serveApp()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

// The fake back end takes the window's place: the page sees a desktop window, and the download
// folder is the fake's `folder` (names saved) with each set's files staged until its commit.
async function asDesktopWindow(page: Page): Promise<void> {
  await fake(page, (f) => {
    f.folder = [];
    f.staged = new Map();
    let last = 0;
    f.commands.download_set_begin = () => (f.staged.set(++last, []), last);
    f.commands.download_set_add = (a: any) => {
      if (!f.staged.has(a.set)) throw 'Could not save the files: the export has ended';
      f.staged.get(a.set).push(a.name);
      return null;
    };
    f.commands.download_set_commit = (a: any) => {
      const names = f.staged.get(a.set) ?? [];
      f.staged.delete(a.set);
      f.folder.push(...names);
      return names.map((n: string) => `/home/u/Downloads/${n}`);
    };
    f.commands.download_set_abort = (a: any) => (f.staged.delete(a.set), null);
    (window as any).__OSTREL__ = f;
  });
}

const toasts = (page: Page) => page.evaluate(() => [...document.querySelectorAll('[data-toast]')].map((e) => e.textContent ?? ''));

describe('builder export dialog', () => {
  for (const how of ['Cancel', 'Close'] as const) {
    it(`${how} while exporting ends the export with nothing saved`, async () => {
      const { page, context, errors } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
      await openBuilder(page);
      await asDesktopWindow(page);
      await page.getByRole('button', { name: 'Export', exact: true }).click();
      const dialog = page.locator('[data-testid="export-dialog"]');
      await dialog.getByRole('button', { name: 'Screen Size' }).click();
      await page.getByRole('option', { name: 'All sizes' }).click();
      // The first file stays on its way until the dialog is closed.
      await fake(page, (f) => f.hold('download_set_add'));
      await dialog.getByRole('button', { name: 'Export 8 Images' }).click();
      await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('download_set_add').length === 1);
      await dialog.getByRole('button', { name: how, exact: true }).click();
      await dialog.waitFor({ state: 'detached' });
      await fake(page, (f) => f.release('download_set_add'));
      // The set ends one way or the other: by its abort, or (not ended) by its commit.
      await page.waitForFunction(
        () => ['download_set_abort', 'download_set_commit'].some((c) => (window as any).__ostrelFake.callsOf(c).length > 0),
        null,
        { timeout: 60_000 },
      );
      expect(await fake(page, (f) => ({ commits: f.callsOf('download_set_commit').length, aborts: f.callsOf('download_set_abort').length, adds: f.callsOf('download_set_add').length }))).toEqual({ commits: 0, aborts: 1, adds: 1 });
      expect(await fake(page, (f) => ({ folder: f.folder, staged: f.staged.size }))).toEqual({ folder: [], staged: 0 });
      // Once it has ended the dialog exports again; nothing said it was exported, nor that it failed.
      await page.getByRole('button', { name: 'Export', exact: true }).click();
      await dialog.getByRole('button', { name: 'Export 8 Images' }).and(page.locator(':not([aria-busy])')).waitFor();
      expect(await toasts(page)).toEqual([]);
      expect(errors).toEqual([]);
      await context.close();
    }, 120_000);
  }
});
