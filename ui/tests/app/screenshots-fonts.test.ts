// A machine font whose name needs quotes in CSS, picked for a text in the builder: the text box
// shows it, and the canvas asks the document's font loading for it by a name CSS takes.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { DIGIT_WORD_FAMILY, digitWordFont, type DigitWordFont } from './digit-word-font';
import { openBuilder } from './screenshots-support';
import { launchChromium, openApp, serveApp, type AppServer } from './support';

let font: DigitWordFont;
let browser: Browser;
let server: AppServer;

beforeAll(async () => {
  font = digitWordFont();
  [browser, server] = await Promise.all([launchChromium(font.env), serveApp()]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
  font?.dispose();
});

describe('a machine font with a digit word', () => {
  it('is shown by the text box and loaded by the canvas once picked', async () => {
    const { page, context } = await openApp(browser, server, '/screenshot-builder', {
      viewport: { width: 1400, height: 1000 },
      seed: { systemFonts: ['DejaVu Sans', DIGIT_WORD_FAMILY] },
    });
    // What the page asks the document's font loading for, and whether it took the font text.
    await context.addInitScript(() => {
      const asked: [string, string][] = ((window as any).__fontLoads = []);
      const load = FontFaceSet.prototype.load;
      FontFaceSet.prototype.load = function (this: FontFaceSet, text: string, sample?: string) {
        const entry: [string, string] = [text, 'pending'];
        asked.push(entry);
        const p = load.call(this, text, sample);
        p.then(() => (entry[1] = 'loaded'), (e) => (entry[1] = String(e?.name ?? e)));
        return p;
      };
    });
    await page.reload();
    await openBuilder(page);
    await page.locator('[data-layer]').nth(2).click(); // "Your headline here"
    const panel = page.locator('[data-testid="properties-panel"]');
    await panel.getByRole('button', { name: 'Font', exact: true }).click();
    await page.getByRole('option', { name: DIGIT_WORD_FAMILY, exact: true }).click();
    // The pick is in once the control names it; the box's style is set with it.
    await panel.getByRole('button', { name: 'Font', exact: true }).filter({ hasText: DIGIT_WORD_FAMILY }).waitFor();
    const shown = await panel.locator('[data-testid="rich-text-box"]').evaluate((box) => getComputedStyle(box).fontFamily);
    expect(shown).toContain(DIGIT_WORD_FAMILY);

    // The box's text is as wide as the font draws it, not as the font it had before.
    const widths = await panel.locator('[data-testid="rich-text-box"]').evaluate((box, family) => {
      const range = document.createRange();
      range.selectNodeContents(box);
      const style = getComputedStyle(box);
      const ctx = document.createElement('canvas').getContext('2d')!;
      const measure = (families: string) => {
        ctx.font = `${style.fontWeight} ${style.fontSize} ${families}`;
        return ctx.measureText(box.textContent ?? '').width;
      };
      return { box: range.getBoundingClientRect().width, font: measure(`"${family}"`), before: measure('Inter, system-ui, sans-serif') };
    }, DIGIT_WORD_FAMILY);
    expect(Math.abs(widths.box - widths.font), JSON.stringify(widths)).toBeLessThanOrEqual(1.5);
    expect(Math.abs(widths.font - widths.before), JSON.stringify(widths)).toBeGreaterThan(10);

    await page.waitForFunction(() => (window as any).__fontLoads.some(([, state]: [string, string]) => state !== 'pending' && state !== undefined));
    const loads: [string, string][] = await page.evaluate(() => (window as any).__fontLoads);
    const ours = loads.filter(([text]) => text.includes(DIGIT_WORD_FAMILY));
    expect(ours.length, JSON.stringify(loads)).toBeGreaterThan(0);
    for (const [text, state] of ours) expect(state, text).toBe('loaded');
    await context.close();
  });
});
