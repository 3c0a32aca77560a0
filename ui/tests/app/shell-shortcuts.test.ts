// Keyboard shortcuts and their overlay.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, appReady, openApp } from './support';

const h = appHarness();

const overlayOpen = async (page: Page) => (await page.$('[data-shortcuts]')) !== null;

async function addField(page: Page) {
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.id = 'probe';
    document.getElementById('main-content')!.prepend(input);
  });
  await page.focus('#probe');
}

describe('shortcuts', () => {
  it('Ctrl+number navigates, through the redirect for the listing builder', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/settings');
    await appReady(page);
    await page.keyboard.press('Control+3');
    await page.waitForSelector('[data-page="ListingsPage"]');
    expect(new URL(page.url()).pathname).toBe('/listings');
    await page.keyboard.press('Control+2');
    await page.waitForSelector('[data-page="InsightsPage"]');
    await page.keyboard.press('Control+4');
    await page.waitForSelector('[data-page="SettingsPage"]');
    await page.keyboard.press('Control+1');
    await page.waitForSelector('[data-page="ResearchPage"]');
    await page.keyboard.press('2');
    expect(new URL(page.url()).pathname).toBe('/');
    await context.close();
  });

  it('in a text field Ctrl+1 does nothing but Ctrl+/ toggles the overlay', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/settings');
    await appReady(page);
    await addField(page);
    await page.keyboard.press('Control+1');
    await page.keyboard.press('Control+/');
    await page.waitForSelector('[data-shortcuts]');
    expect(new URL(page.url()).pathname).toBe('/settings');
    await page.keyboard.press('Control+/');
    await page.waitForSelector('[data-shortcuts]', { state: 'detached' });
    await context.close();
  });

  it('in the builder\'s text box of an unsaved project Ctrl+1 … Ctrl+4 leave the page and the text, Ctrl+/ toggles the overlay', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/screenshot-builder', { viewport: { width: 1400, height: 1000 } });
    await page.waitForSelector('[data-layer]');
    await page.locator('[data-testid="layers-panel"] button', { hasText: 'Text' }).first().click();
    const box = page.locator('[data-testid="properties-panel"] [data-testid="rich-text-box"]');
    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' typed');
    const before = await box.textContent();
    expect(before).toContain(' typed');
    for (const key of ['1', '2', '3', '4']) {
      await page.keyboard.press(`Control+${key}`);
      // The overlay's key goes through the same listener after it: any navigation has been asked for by then.
      await page.keyboard.press('Control+/');
      await page.waitForSelector('[data-shortcuts]');
      expect(new URL(page.url()).pathname, `Control+${key}`).toBe('/screenshot-builder');
      await page.keyboard.press('Control+/');
      await page.waitForSelector('[data-shortcuts]', { state: 'detached' });
    }
    expect(await page.$('[data-page="ScreenshotBuilderPage"]')).not.toBeNull();
    expect(await box.evaluate((b) => b === document.activeElement)).toBe(true);
    expect(await box.textContent()).toBe(before);
    await page.keyboard.type('!');
    expect(await box.textContent()).toBe(`${before}!`);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('shows the table with the modifier, closes on Escape and on the backdrop but not on a click inside', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await appReady(page);
    await page.keyboard.press('Escape');
    expect(await overlayOpen(page)).toBe(false);
    await page.keyboard.press('Control+/');
    await page.waitForSelector('[data-shortcuts]');
    const text = (await page.textContent('[data-shortcuts]'))!;
    for (const want of ['Keyboard Shortcuts', 'Navigation', 'Go to Home', 'Go to Insights', 'Go to Listing Builder', 'Go to Settings', 'Show shortcuts', 'Close this overlay', 'Esc', 'Ctrl+/ to toggle this overlay']) {
      expect(text).toContain(want);
    }
    expect(text).toContain('?');
    await page.click('[data-shortcuts] h3');
    expect(await overlayOpen(page)).toBe(true);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-shortcuts]', { state: 'detached' });
    await page.keyboard.press('Control+/');
    await page.waitForSelector('[data-shortcuts]');
    await page.mouse.click(10, 790);
    await page.waitForSelector('[data-shortcuts]', { state: 'detached' });
    await page.keyboard.press('Control+/');
    await page.click('[data-shortcuts] [aria-label="Close"]');
    await page.waitForSelector('[data-shortcuts]', { state: 'detached' });
    await context.close();
  });
});
