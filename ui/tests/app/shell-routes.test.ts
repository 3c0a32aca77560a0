// Routes, redirects, the sidebar's active entries and collapse, the tray's navigation and the error guard.
import { describe, expect, it } from 'vitest';
import { appHarness, appReady, fake, openApp } from './support';

const h = appHarness();

const activeEntry = (page: import('playwright-core').Page) =>
  page.$$eval('nav[aria-label="Main navigation"] [aria-current="page"]', (els) => els.map((e) => e.getAttribute('aria-label')));

describe('routes and redirects', () => {
  it.each([
    ['/results/7', '/', 'ResearchPage', 'Research'],
    ['/history', '/', 'ResearchPage', 'Research'],
    ['/favorites', '/', 'ResearchPage', 'Research'],
    ['/projects', '/', 'ResearchPage', 'Research'],
    ['/rank-tracker', '/insights', 'InsightsPage', 'Insights'],
    ['/listing-builder', '/listings', 'ListingsPage', 'Listings'],
    ['/listings/9', '/listings', 'ListingsPage', 'Listings'],
    ['/screenshot-builder/4', '/screenshot-builder/4', 'ScreenshotBuilderPage', 'Screenshots'],
    ['/screenshot-sets', '/screenshot-sets', 'ScreenshotSetsPage', 'Screenshots'],
    ['/compare/1/2', '/compare/1/2', 'ComparePage', null],
    ['/settings', '/settings', 'SettingsPage', 'Settings'],
  ])('%s ends at %s with %s, active entry %s', async (path, finalPath, pageName, entry) => {
    const { page, context, errors } = await openApp(h.browser, h.server, path);
    await page.waitForSelector(`[data-page="${pageName}"]`);
    expect(new URL(page.url()).pathname).toBe(finalPath);
    expect(await activeEntry(page)).toEqual(entry ? [entry] : []);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a redirect replaces the history entry', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/settings');
    await page.waitForSelector('[data-page="SettingsPage"]');
    await page.evaluate(() => {
      history.pushState(null, '', '/results/3');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.waitForSelector('[data-page="ResearchPage"]');
    await page.goBack();
    await page.waitForSelector('[data-page="SettingsPage"]');
    await context.close();
  });

  it('an unmatched path shows the 404 page inside the layout, and its button leads home', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/no/such/page');
    await page.waitForSelector('[data-page="NotFoundPage"]');
    expect(await page.textContent('[data-page="NotFoundPage"]')).toContain('Page Not Found');
    expect(await page.isVisible('nav[aria-label="Main navigation"]')).toBe(true);
    await page.click('text=Back to Home');
    await page.waitForSelector('[data-page="ResearchPage"]');
    expect(new URL(page.url()).pathname).toBe('/');
    await context.close();
  });
});

describe('sidebar', () => {
  it('navigates by its entries and keeps its collapsed state across a restart', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await page.waitForSelector('[data-page="ResearchPage"]');
    await page.click('[aria-label="Competitors"]');
    await page.waitForSelector('[data-page="CompetitorsPage"]');
    expect(await activeEntry(page)).toEqual(['Competitors']);
    expect(await page.isVisible('text=App Store Optimizer')).toBe(true);

    await page.click('[aria-label="Collapse sidebar"]');
    await page.waitForSelector('aside[data-collapsed="true"]');
    expect(await page.evaluate(() => localStorage.getItem('ostrel-sidebar-collapsed'))).toBe('true');
    expect(await page.isVisible('text=App Store Optimizer')).toBe(false);
    expect(await page.isVisible('img[alt="Ostrel"]')).toBe(true);

    await page.reload();
    await page.waitForSelector('aside[data-collapsed="true"]');
    await page.click('[aria-label="Expand sidebar"]');
    await page.waitForSelector('aside[data-collapsed="false"]');
    expect(await page.evaluate(() => localStorage.getItem('ostrel-sidebar-collapsed'))).toBe('false');
    await context.close();
  });

  it('marks Research amber while a scan runs and red after it failed', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/settings');
    await appReady(page);
    await page.waitForFunction(() => (window as any).__ostrelFake.listenerCount('scan-seed-keywords') === 1);
    expect(await page.$('[data-scan-dot]')).toBeNull();
    await page.evaluate(() => (window as any).__ostrelApp.ScanStore.begin());
    await page.waitForSelector('[aria-label="Research"] [data-scan-dot="running"]');
    await fake(page, (f) => f.dispatch('scan-progress', { step: 'stopped', message: 'Scan stopped', progress: 0.3 }));
    await page.waitForSelector('[aria-label="Research"] [data-scan-dot="error"]');
    await context.close();
  });
});

describe('start-up', () => {
  it('loads the projects and asks for Chrome once, and follows the tray menu', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/');
    await appReady(page);
    await page.waitForFunction(() => (window as any).__ostrelFake.listenerCount('tray-navigate') === 1);
    await fake(page, (f) => f.dispatch('tray-navigate', '/listing-builder'));
    await page.waitForSelector('[data-page="ListingsPage"]');
    expect(new URL(page.url()).pathname).toBe('/listings');
    const counts = await fake(page, (f) => [f.callsOf('cmd_get_projects').length, f.callsOf('cmd_detect_chrome').length]);
    expect(counts).toEqual([1, 1]);
    expect(await page.evaluate(() => (window as any).__ostrelApp.ProjectStore.selectedProjectId())).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('failing projects and a failing key-value store leave the shell usable', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', {
      seed: { failures: { cmd_get_projects: 'database is locked', kv_load: 'no store' } },
      localStorage: { 'ostrel-theme': 'light' },
    });
    await appReady(page);
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(false);
    expect(await page.evaluate(() => (window as any).__ostrelApp.ProjectStore.projects().length)).toBe(0);
    await page.click('[aria-label="Insights"]');
    await page.waitForSelector('[data-page="InsightsPage"]');
    await context.close();
  });
});

describe('error guard', () => {
  it('a page that fails shows the panel while the sidebar stays usable', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await page.waitForSelector('[data-page="ResearchPage"]');
    await context.route(/InsightsPage-[^/]*\.js$/, (r) => r.abort());
    await page.click('[aria-label="Insights"]');
    await page.waitForSelector('[data-error-boundary]');
    const panel = await page.textContent('[data-error-boundary]');
    expect(panel).toContain('Something went wrong');
    expect(panel).toContain('An unexpected error occurred on this page.');
    expect(await page.isVisible('button:has-text("Try Again")')).toBe(true);
    await page.click('[aria-label="Research"]');
    await page.waitForSelector('[data-page="ResearchPage"]');
    expect(await page.$('[data-error-boundary]')).toBeNull();
    await context.close();
  });
});

describe('update banner', () => {
  it('stays hidden when the updater check fails, as it does on this platform', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await appReady(page);
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('updater_check').length === 1);
    expect(await page.$('[data-update-banner]')).toBeNull();
    await context.close();
  });

  it('offers a reported update; a failed install makes the button usable again; Skip hides it', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { updateAvailable: { version: '0.2.0' } } });
    await page.waitForSelector('[data-update-banner]');
    expect(await page.textContent('[data-update-banner]')).toContain('Update available: v0.2.0');
    await fake(page, (f) => f.hold('updater_install'));
    await page.click('button:has-text("Install Update")');
    await page.waitForSelector('[data-update-banner] button:has-text("Installing...")');
    expect(await page.isDisabled('[data-update-banner] button:has-text("Installing...")')).toBe(true);
    await fake(page, (f) => f.release('updater_install'));
    await page.waitForSelector('[data-update-banner] button:has-text("Install Update"):not([disabled])');
    await page.click('button:has-text("Skip")');
    await page.waitForSelector('[data-update-banner]', { state: 'detached' });
    await context.close();
  });
});
