// The slide strip while the current slide is edited: its tile keeps the last picture drawn of it
// until the picture of the edited slide is drawn, through typing, undo and redo alike. Its tiles
// stay in place whichever slide is current.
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

  it.each([
    [1400, 1000],
    [900, 600], // the window's least size
  ])('keeps every tile in its place whichever slide is current, its actions whole and clickable (%i x %i)', async (width, height) => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/screenshot-builder', { viewport: { width, height } });
    await openBuilder(page);
    for (const n of [1, 2, 3]) {
      await page.getByRole('button', { name: 'Add slide' }).click();
      await page.waitForSelector(`[data-slide-tile="${n}"]`);
    }
    const strip = page.locator('[data-testid="slide-strip"]');
    const lefts = () => page.evaluate(() => [...document.querySelectorAll('[data-slide-tile] > button')].map((b) => Math.round(b.getBoundingClientRect().left)));
    const placed: number[][] = [];
    for (const current of [0, 1, 2, 3]) {
      await page.locator(`[data-slide-tile="${current}"] > button`).click();
      await page.locator(`[data-slide-tile="${current}"]`).getByRole('button', { name: 'Delete', exact: true }).waitFor();
      placed.push(await lefts());
      // each action shown whole inside the strip's visible part, and the one under the pointer at its middle
      const names = ['Template', ...(current > 0 ? ['← Move'] : []), ...(current < 3 ? ['Move →'] : []), 'Delete'];
      const shown = await page.evaluate((names) => {
        const row = document.querySelector('[data-testid="slide-strip"] .overflow-x-auto')!.getBoundingClientRect();
        const buttons = [...document.querySelectorAll<HTMLButtonElement>('[data-slide-tile] button')];
        return names.map((name) => {
          const b = buttons.find((x) => x.textContent!.trim() === name);
          if (!b) return `${name}: missing`;
          const r = b.getBoundingClientRect();
          if (r.left < row.left || r.right > row.right || r.top < row.top || r.bottom > row.bottom) return `${name}: outside the strip`;
          return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b ? 'ok' : `${name}: covered`;
        });
      }, names);
      expect(shown, `slide ${current + 1} current`).toEqual(names.map(() => 'ok'));
    }
    for (const [i, at] of placed.entries()) expect(at, `slide ${i + 1} current`).toEqual(placed[0]);
    // (the actions still act: slide 2 moved right, then deleted after the question)
    await page.locator('[data-slide-tile="1"] > button').click();
    await strip.getByRole('button', { name: 'Move →', exact: true }).click();
    await strip.getByRole('button', { name: 'Delete', exact: true }).click();
    await strip.getByRole('button', { name: 'Yes', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-slide-tile]').length === 3);
    expect(await lefts()).toEqual(placed[0].slice(0, 3));
    expect(errors).toEqual([]);
    await context.close();
  });
});
