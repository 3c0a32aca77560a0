// The slide strip while the current slide is edited: its tile keeps the last picture drawn of it
// until the picture of the edited slide is drawn, through typing, undo and redo alike.
import { describe, expect, it } from 'vitest';
import { openBuilder } from './screenshots-support';
import { appHarness, openApp } from './support';

const h = appHarness();

describe('the slide strip', () => {
  it('never leaves the current tile without a picture while the slide is edited', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    await openBuilder(page);
    const picture = () => page.evaluate(() => document.querySelector<HTMLImageElement>('[data-slide-tile="0"] img')?.getAttribute('src') ?? '');
    await page.waitForFunction(() => !!document.querySelector<HTMLImageElement>('[data-slide-tile="0"] img')?.getAttribute('src'));
    const first = await picture();

    // Every state the strip's DOM passes through, as each change lands: the tile's picture source.
    await page.evaluate(() => {
      const seen: string[] = ((window as any).__tileSources = []);
      const strip = document.querySelector('[data-testid="slide-strip"]')!;
      new MutationObserver(() => seen.push(document.querySelector('[data-slide-tile="0"] img')?.getAttribute('src') ?? '')).observe(strip, {
        subtree: true,
        childList: true,
        attributes: true,
      });
    });
    await page.locator('[data-layer]').nth(2).click(); // "Your headline here"
    const box = page.locator('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    await box.click();
    await page.keyboard.press('End');
    const states: string[] = [];
    for (const step of [() => page.keyboard.type('!'), () => page.keyboard.type('?')]) {
      await step();
      states.push(await picture());
    }
    await page.getByRole('button', { name: 'Undo (Cmd+Z)' }).click();
    states.push(await picture());
    await page.getByRole('button', { name: 'Redo (Cmd+Shift+Z)' }).click();
    states.push(await picture());
    // Right after each change the tile shows a picture; a new one comes once the slide is drawn.
    for (const [i, src] of states.entries()) expect(src, `after change ${i + 1}`).toMatch(/^data:image\/png;base64,/);
    await page.waitForFunction((first) => {
      const src = document.querySelector<HTMLImageElement>('[data-slide-tile="0"] img')?.getAttribute('src');
      return !!src && src !== first;
    }, first);
    const seen: string[] = await page.evaluate(() => (window as any).__tileSources);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.filter((src) => !src).length, 'states of the strip with no picture in the tile').toBe(0);
    await context.close();
  });
});
