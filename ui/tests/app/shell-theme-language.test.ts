// The colour theme (stored, system-following, fallback) and the interface language switching live.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { app, appHarness, appReady, fake, openApp } from './support';

const h = appHarness();

const isDark = (page: Page) => page.evaluate(() => document.documentElement.classList.contains('dark'));
const surface = (page: Page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
const settingsTheme = (theme: string) => ({ kv: { 'settings.json': { theme } } });

describe('theme', () => {
  it('starts dark without a stored theme, whatever the system prefers', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { colorScheme: 'light' });
    await appReady(page);
    expect(await isDark(page)).toBe(true);
    expect(await surface(page)).toBe('rgb(10, 10, 10)');
    await context.close();
  });

  it('a stored light theme gives the light tokens and ignores the system', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: settingsTheme('light'), colorScheme: 'dark' });
    await appReady(page);
    expect(await isDark(page)).toBe(false);
    expect(await surface(page)).toBe('rgb(243, 244, 246)');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    expect(await isDark(page)).toBe(false);
    await context.close();
  });

  it('"system" follows the operating system at once', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: settingsTheme('system'), colorScheme: 'light' });
    await appReady(page);
    expect(await isDark(page)).toBe(false);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    expect(await app(page, (a) => a.ThemeStore.resolvedTheme())).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    await context.close();
  });

  it('setTheme writes settings.json, and local storage only when the file cannot be written', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await appReady(page);
    await app(page, (a) => a.ThemeStore.setTheme('light'));
    expect(await isDark(page)).toBe(false);
    expect(await fake(page, (f) => f.invoke('kv_get', { path: 'settings.json', key: 'theme' }))).toBe('light');
    expect(await page.evaluate(() => localStorage.getItem('ostrel-theme'))).toBeNull();
    await fake(page, (f) => f.failures.set('kv_set', 'read-only'));
    await app(page, (a) => a.ThemeStore.setTheme('system'));
    expect(await page.evaluate(() => localStorage.getItem('ostrel-theme'))).toBe('system');
    await context.close();
  });
});

describe('interface language', () => {
  it.each([
    ['fr', 'en'],
    ['', 'en'],
    ['ko', 'ko'],
  ])('"ostrel-locale" %j starts in %s; the page language stays en', async (stored, want) => {
    const { page, context } = await openApp(h.browser, h.server, '/', { localStorage: stored ? { 'ostrel-locale': stored } : {} });
    await appReady(page);
    expect(await app(page, (a) => a.i18n.locale())).toBe(want);
    expect(await page.getAttribute('html', 'lang')).toBe('en');
    await context.close();
  });

  it('switching changes the sidebar and the page at once, falls back to English per key and is remembered', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/no/such/page');
    await appReady(page);
    await page.evaluate(() => ((window as any).__sameDocument = true));
    // A dictionary that lacks most keys, in place of the language's module.
    await app(page, (a) => {
      a.i18n.addDictionary('es', { 'nav.research': 'Investigación', 'notFound.title': 'Página no encontrada' });
      a.i18n.setLocale('es');
    });
    await page.waitForSelector('[aria-label="Investigación"]');
    expect(await page.textContent('[data-page="NotFoundPage"]')).toContain('Página no encontrada');
    expect(await page.textContent('[data-page="NotFoundPage"]')).toContain('Back to Home');
    expect(await page.isVisible('[aria-label="Settings"]')).toBe(true);
    expect(await page.evaluate(() => (window as any).__sameDocument)).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('ostrel-locale'))).toBe('es');
    await app(page, (a) => a.i18n.setLocale('en'));
    await page.waitForSelector('[aria-label="Research"]');
    await app(page, (a) => a.i18n.setLocale('es'));
    await page.reload();
    await appReady(page);
    expect(await app(page, (a) => a.i18n.locale())).toBe('es');
    await context.close();
  });
});
