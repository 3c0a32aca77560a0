// Toast messages: kinds, durations, stacking, staying while hovered, and their look in both themes.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { app, appHarness, appReady, openApp, pauseClock } from './support';

const h = appHarness();

const shown = (page: Page) => page.$$eval('[data-toast]', (els) => els.map((e) => `${e.getAttribute('data-toast')}:${e.textContent}`));

describe('toasts', () => {
  it('success lasts 2 s, error and plain 4 s; newer ones join the older', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { clock: true });
    await appReady(page);
    await pauseClock(page);
    await app(page, (a) => {
      a.toast.success('Saved');
      a.toast.error('Failed to save: disk full');
      a.toast.plain('Nothing to do');
    });
    await page.waitForSelector('[data-toast="plain"]');
    expect(await shown(page)).toEqual(['success:Saved', 'error:Failed to save: disk full', 'plain:Nothing to do']);
    await page.clock.runFor(1999);
    expect(await shown(page)).toHaveLength(3);
    await page.clock.runFor(2);
    await page.waitForSelector('[data-toast="success"]', { state: 'detached' });
    expect(await shown(page)).toEqual(['error:Failed to save: disk full', 'plain:Nothing to do']);
    await page.clock.runFor(2000);
    await page.waitForSelector('[data-toast]', { state: 'detached' });
    await context.close();
  });

  it('a toast stays while the pointer rests on it and leaves after the time that remained', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { clock: true });
    await appReady(page);
    await pauseClock(page);
    await app(page, (a) => a.toast.success('Hover me'));
    await page.waitForSelector('[data-toast="success"]');
    await page.clock.runFor(1000);
    await page.hover('[data-toast="success"]');
    await page.clock.runFor(10_000);
    expect(await shown(page)).toEqual(['success:Hover me']);
    await page.mouse.move(5, 5);
    await page.clock.runFor(900);
    expect(await shown(page)).toHaveLength(1);
    await page.clock.runFor(200);
    await page.waitForSelector('[data-toast]', { state: 'detached' });
    await context.close();
  });

  it('sits at the bottom right with the fixed colours of each theme; texts stay text', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await appReady(page);
    await app(page, (a) => a.toast.plain('<b>not bold</b>'));
    const box = await page.waitForSelector('[data-toast="plain"]');
    expect(await box.evaluate((e) => e.querySelector('b'))).toBeNull();
    const look = () =>
      box.evaluate((e) => {
        const s = getComputedStyle(e);
        return [s.backgroundColor, s.color, s.borderTopColor, s.fontSize];
      });
    expect(await look()).toEqual(['rgb(23, 23, 23)', 'rgb(229, 229, 229)', 'rgb(38, 38, 38)', '14px']);
    const r = (await box.boundingBox())!;
    expect(1280 - (r.x + r.width)).toBeLessThan(40);
    expect(800 - (r.y + r.height)).toBeLessThan(40);
    await app(page, (a) => a.ThemeStore.setTheme('light'));
    expect(await look()).toEqual(['rgb(255, 255, 255)', 'rgb(23, 23, 23)', 'rgb(229, 229, 229)', '14px']);
    await context.close();
  });
});
