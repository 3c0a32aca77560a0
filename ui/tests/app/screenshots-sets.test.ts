// The screenshots list, the template sets page and the builder's template gallery.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBuilder, save, toastText } from './screenshots-support';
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

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('screenshot sets', () => {
  it('lists projects newest first with thumbnails or the icon, and deletes after asking', async () => {
    const seed = {
      screenshotProjects: [
        { id: 1, name: 'Older', thumbnail: PIXEL, updated_at: '2025-03-05 10:00:00' },
        { id: 2, name: 'Newer', thumbnail: '', updated_at: '2025-03-06 10:00:00' },
      ],
    };
    const { page, context, errors } = await openApp(browser, server, '/screenshots', { seed });
    await page.waitForSelector('[data-project]');
    expect(await page.locator('[data-project]').evaluateAll((els) => els.map((e) => e.getAttribute('data-project')))).toEqual(['2', '1']);
    expect(await page.locator('[data-project="1"]').textContent()).toContain('Mar 5, 2025');
    expect(await page.locator('[data-project="2"] img').count()).toBe(0);
    await page.locator('[data-project="2"]').hover();
    await page.locator('[data-project="2"] button[title="Delete"]').click();
    await page.getByText('This will permanently delete this screenshot set and all its slides.').waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Cancel' }).click();
    expect(await page.locator('[data-project]').count()).toBe(2);
    for (const id of ['2', '1']) {
      await page.locator(`[data-project="${id}"]`).hover();
      await page.locator(`[data-project="${id}"] button[title="Delete"]`).click();
      await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
      await toastText(page, 'Screenshot set deleted.');
    }
    await page.getByText('No screenshot sets yet').waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_delete_screenshot_project'))).toEqual([{ id: 2 }, { id: 1 }]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows 86 sets in 20 categories and turns a chosen set into a stored project with its photos', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-sets');
    await page.getByText('86 sets across 20 categories. Pick one to start.').waitFor();
    expect(await page.locator('[data-category]').count()).toBe(20);
    expect(await page.locator('[data-set]').count()).toBe(86);
    expect(await page.locator('[data-category="fitness"] h2').textContent()).toBe('Fitness & Sports 6 sets');
    // cards near the view draw their slides; far ones do not
    await page.waitForSelector('[data-set="FitLife"] img[alt="FitLife slide 5"]');
    expect(await page.locator('[data-set="ToolBox"] img').count()).toBe(0);
    await page.locator('[data-set="FitLife"]').click();
    await page.waitForURL('**/screenshot-builder/1');
    const saved = (await fake(page, (f) => f.callsOf('cmd_save_screenshot_project')))[0] as any;
    expect(saved.project).toMatchObject({ id: 0, name: 'FitLife', image_assets: '{}' });
    const slides = JSON.parse(saved.project.slides_json);
    expect(slides.map((s: any) => s.name)).toEqual(['FitLife - Hero', 'FitLife - Workouts', 'FitLife - Progress', 'FitLife - Social', 'FitLife - Plans']);
    expect(slides[0].elements[1].props.src.startsWith('data:image/jpeg;base64,')).toBe(true);
    await page.waitForSelector('[data-slide-tile="4"]');
    await context.close();
  });

  it('applies a gallery slide to the current slide and marks it current', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    await openBuilder(page);
    await page.getByText('Template', { exact: true }).click();
    const gallery = page.locator('[data-testid="template-gallery"]');
    await gallery.waitFor();
    expect(await gallery.locator('h3').evaluateAll((hs) => hs.map((h) => h.textContent))).toEqual([
      'FITNESS', 'FOOD', 'SLEEP', 'FINANCE', 'SOCIAL', 'PRODUCTIVITY', 'HEALTH', 'EDUCATION', 'TRAVEL', 'SHOPPING',
      'MUSIC', 'PHOTOGRAPHY', 'DATING', 'ENTERTAINMENT', 'WEATHER', 'NEWS', 'LIFESTYLE', 'KIDS', 'BUSINESS', 'UTILITIES',
    ]);
    expect(await gallery.locator('[data-template]').count()).toBe(405);
    await gallery.locator('[data-template="FitLife - Hero"]').click();
    await page.locator('[data-testid="template-chooser"]').waitFor({ state: 'detached' });
    const [slide] = await save(page);
    expect(slide.name).toBe('FitLife - Hero');
    await page.getByText('Template', { exact: true }).click();
    await page.waitForSelector('[data-template="FitLife - Hero"][data-current="true"]');
    expect(await page.locator('[data-current="true"]').count()).toBe(1);
    await context.close();
  });
});
