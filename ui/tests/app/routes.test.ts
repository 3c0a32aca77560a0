// The app loads under the window's policy and every route shows its page.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, openApp, serveApp, type AppServer } from './support';

let browser: Browser;
let server: AppServer;

beforeAll(async () => {
  [browser, server] = await Promise.all([launchChromium(), serveApp()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe('routes', () => {
  it.each([
    ['/', '/', 'ResearchPage'],
    ['/results/7', '/', 'ResearchPage'],
    ['/listing-builder', '/listings', 'ListingsPage'],
    ['/analytics', '/insights', 'InsightsPage'],
    ['/screenshot-builder/4', '/screenshot-builder/4', 'ScreenshotBuilderPage'],
    ['/no/such/page', '/no/such/page', 'NotFoundPage'],
  ])('%s ends at %s showing %s', async (path, finalPath, pageName) => {
    const { page, context, errors } = await openApp(browser, server, path);
    await page.waitForSelector(`[data-page="${pageName}"]`);
    expect(new URL(page.url()).pathname).toBe(finalPath);
    expect(errors).toEqual([]);
    await context.close();
  });
});
