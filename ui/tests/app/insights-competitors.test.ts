// The competitors page: filters, descriptions fetched on demand or in the background, exports.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { competitor, goTo, projects, scan } from './insights-fixtures';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

const apps = [
  competitor({ app_id: 'com.gap.one', name: 'Gap One', download_count: '1,000,000+', avg_rating: 3.9, rating_count: 4000, developer: 'Gap Labs', category: 'Finance' }),
  competitor({ app_id: 'com.fine.two', name: 'Fine Two', download_count: '1,000,000+', avg_rating: 4.0, rating_count: 300, developer: 'Fine Co', category: 'Finance', language: 'de' }),
  competitor({ app_id: '111', name: 'Apple Gap', store: 'App Store', avg_rating: 3.2, rating_count: 5000, developer: 'Orchard', category: 'Productivity', description: 'Plans<br>budgets<b>!</b>' }),
  competitor({ app_id: '222', name: 'Apple Small', store: 'App Store', avg_rating: 3.2, rating_count: 4999, developer: 'Orchard', category: 'Utilities' }),
  competitor({ app_id: 'com.quiet.three', name: 'Quiet Three', developer: null, category: null }),
];

const names = (page: Page) =>
  page.$$eval('[data-testid="competitor-row"] a', (as) => as.map((a) => a.textContent));
const waitNames = (page: Page, expected: string[]) =>
  page.waitForFunction(
    (want) => JSON.stringify([...document.querySelectorAll('[data-testid="competitor-row"] a')].map((a) => a.textContent)) === want,
    JSON.stringify(expected),
  );

async function choose(page: Page, testid: string, option: string) {
  await page.locator(`[data-testid="${testid}"] button`).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

describe('competitors', () => {
  it('lists the apps with their figures and filters by tab, search, store and language', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/competitors', {
      seed: { projects, scans: [scan(4, { competitors: apps })] },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    expect(await names(page)).toEqual(['Apple Gap', 'Apple Small', 'Fine Two', 'Gap One', 'Quiet Three']);
    const first = await page.$$eval('[data-testid="competitor-row"]:first-child td', (tds) => tds.map((td) => (td as HTMLElement).innerText.trim()));
    expect(first).toEqual(['Apple Gap', 'AS', 'EN', '★ 3.2 (5,000)', '—', 'Orchard', 'Productivity']);
    expect(await page.getByRole('link', { name: 'Gap One' }).getAttribute('title')).toBe('Open in Google Play');
    const tabs = await page.$$eval('[role="tab"]', (els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
    expect(tabs).toEqual(['All 5', 'Market Gap 2', 'Top Rated 4']);
    expect(await page.getByRole('button', { name: /Fetch Details/ }).innerText()).toBe('Fetch Details (4)');

    await page.getByRole('tab', { name: /Market Gap/ }).click();
    await waitNames(page, ['Apple Gap', 'Gap One']);
    expect(await page.innerText('[data-testid="tab-hint"]')).toContain('Popular apps with below-average ratings');
    await page.getByRole('tab', { name: /^All/ }).click();

    await page.getByPlaceholder('Search by name, developer, category...').fill('ORCHARD');
    await waitNames(page, ['Apple Gap', 'Apple Small']);
    await page.getByPlaceholder('Search by name, developer, category...').fill('finance');
    await waitNames(page, ['Fine Two', 'Gap One']);
    await choose(page, 'competitors-language', 'German');
    await waitNames(page, ['Fine Two']);
    await choose(page, 'competitors-store', 'App Store');
    await page.waitForSelector('text=No competitors match your filters.');
    expect(await page.innerText('[data-testid="competitors-footer"] [data-footer]')).toBe('No results');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('fetches a missing description when a row opens and shows it as text with its line breaks', async () => {
    const long = `<p>Line one<br>line <script>two</script>` + 'x'.repeat(1200);
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: {
        projects,
        scans: [scan(4, { competitors: apps })],
        competitorDetails: { 'Google Play::com.gap.one': { description: long, developer: 'Gap Labs GmbH' } },
      },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.locator('[data-testid="competitor-row"]', { hasText: 'Gap One' }).locator('td').nth(2).click();
    await page.waitForSelector('text=Fetching app details...');
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    const text = await page.locator('[data-testid="description"]').innerText();
    expect(text.startsWith('Line one\nline two')).toBe(true);
    expect(text.endsWith('...')).toBe(true);
    expect(await page.locator('[data-testid="description"] script, [data-testid="description"] p').count()).toBe(0);
    expect(await fake(page, (f) => f.callsOf('cmd_fetch_competitor_detail'))).toEqual([
      { scanId: 4, appId: 'com.gap.one', name: 'Gap One', store: 'Google Play', language: 'en' },
    ]);
    expect(await page.innerText('[data-testid="competitor-detail"]')).toContain('Gap Labs GmbH');

    // A click on the opened row closes it; a failed fetch leaves the row without description.
    await page.locator('[data-testid="competitor-row"]', { hasText: 'Gap One' }).locator('td').nth(2).click();
    await page.waitForSelector('[data-testid="competitor-detail"]', { state: 'detached' });
    await page.locator('[data-testid="competitor-row"]', { hasText: 'Quiet Three' }).locator('td').nth(2).click();
    await page.waitForSelector('text=No description available.');
    // The name opens the store page without opening the row.
    await page.getByRole('link', { name: 'Apple Small' }).click();
    expect(await page.locator('[data-testid="competitor-detail"]').count()).toBe(1);
    expect(await fake(page, (f) => f.callsOf('open_url'))).toEqual([{ url: 'https://apps.apple.com/us/app/id222?l=en' }]);
    await context.close();
  });

  it('fetches all missing descriptions in the background, survives leaving the page, and can be cancelled', async () => {
    const many = Array.from({ length: 12 }, (_, i) =>
      competitor({ app_id: `${100 + i}`, name: `App ${String(i).padStart(2, '0')}`, store: 'App Store', rating_count: 100 - i }),
    );
    const details = Object.fromEntries(many.map((a) => [`App Store::${a.app_id}`, { description: `About ${a.name}` }]));
    delete details['App Store::103'];
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: { projects, scans: [scan(4, { competitors: many })], competitorDetails: details },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (12)' }).click();
    await page.waitForSelector('[data-testid="fetch-progress"]');
    expect(await page.innerText('[data-testid="fetch-progress"]')).toBe('0/12');
    await page.getByRole('button', { name: 'Cancel' }).waitFor();

    // Away and back: the run goes on and its progress shows again.
    await goTo(page, '/insights');
    await page.waitForSelector('[data-page="InsightsPage"]');
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_fetch_competitor_detail').length === 12);
    await fake(page, (f) => f.hold('cmd_get_project_competitors'));
    await goTo(page, '/competitors');
    await fake(page, (f) => f.release('cmd_get_project_competitors'));
    await page.waitForSelector('[data-testid="competitor-row"]');
    await page.waitForFunction(() => !document.querySelector('[data-testid="fetch-progress"]'));
    // One app was not found; the run went on past it and every other row has its text.
    expect(await page.getByRole('button', { name: /Fetch Details/ }).innerText()).toBe('Fetch Details (1)');
    const stats = (await page.innerText('[role="tablist"] + div')).replace(/\s+/g, ' ');
    expect(stats).toBe('12 Total Apps | 11 With Details | 1 Stores');

    // A new run over the one left, cancelled while its first fetch is out.
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (1)' }).click();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (1)' }).waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_get_competitors_without_description'))).toEqual([{ projectId: 1 }, { projectId: 1 }]);
    await context.close();
  });

  it('reloads the list after every tenth fetched app and at the end, back on page 1', async () => {
    const many = Array.from({ length: 30 }, (_, i) => competitor({ app_id: `${100 + i}`, name: `App ${String(i).padStart(2, '0')}`, store: 'App Store' }));
    const details = Object.fromEntries(many.map((a) => [`App Store::${a.app_id}`, { description: `About ${a.name}` }]));
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: { projects, scans: [scan(4, { competitors: many })], competitorDetails: details },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await page.getByRole('button', { name: '2', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="competitors-footer"] [data-footer]')?.textContent === '26–30 of 30');
    await page.getByRole('button', { name: 'Fetch Details (30)' }).click();
    await page.getByRole('button', { name: 'Export CSV' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-testid="fetch-progress"]'));
    await page.waitForFunction(() => (window as any).__ostrelFake.callsOf('cmd_get_project_competitors').length === 5);
    expect(await page.innerText('[data-testid="competitors-footer"] [data-footer]')).toBe('1–25 of 30');
    expect(await page.locator('button', { hasText: 'Fetch Details' }).count()).toBe(0);
    await context.close();
  });

  it('a cancel stops the run before its next app', async () => {
    const many = Array.from({ length: 3 }, (_, i) => competitor({ app_id: `${100 + i}`, name: `App ${i}`, store: 'App Store' }));
    const details = Object.fromEntries(many.map((a) => [`App Store::${a.app_id}`, { description: `About ${a.name}` }]));
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: { projects, scans: [scan(4, { competitors: many })], competitorDetails: details },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (3)' }).click();
    await page.waitForFunction(() => (window as any).__ostrelFake.held.get('cmd_fetch_competitor_detail')?.length === 1);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (2)' }).waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_fetch_competitor_detail').length)).toBe(1);
    await context.close();
  });

  it('keeps one background run across a switch of project: Cancel shows until it stops, then the other project starts', async () => {
    const ours = Array.from({ length: 3 }, (_, i) => competitor({ app_id: `${101 + i}`, name: `Budget ${i}`, store: 'App Store' }));
    const theirs = Array.from({ length: 2 }, (_, i) => competitor({ app_id: `${201 + i}`, name: `Habit ${i}`, store: 'App Store' }));
    const details = Object.fromEntries([...ours, ...theirs].map((a) => [`App Store::${a.app_id}`, { description: `About ${a.name}` }]));
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: { projects, scans: [scan(4, { competitors: ours }), scan(5, { project_id: 2, competitors: theirs })], competitorDetails: details },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (3)' }).click();
    await page.waitForFunction(() => (window as any).__ostrelFake.held.get('cmd_fetch_competitor_detail')?.length === 1);
    await choose(page, 'competitors-project', 'Habit app');
    await waitNames(page, ['Habit 0', 'Habit 1']);
    expect(await page.getByRole('button', { name: 'Cancel' }).count()).toBe(1);
    expect(await page.locator('button', { hasText: 'Fetch Details' }).count()).toBe(0);
    expect(await page.locator('[data-testid="fetch-progress"]').count()).toBe(0);

    await page.getByRole('button', { name: 'Cancel' }).click();
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    await page.getByRole('button', { name: 'Fetch Details (2)' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="competitor-row"]').length === 2 && !document.querySelector('[data-testid="fetch-progress"]'));
    await page.waitForFunction(() => !/Fetch Details|Cancel/.test(document.querySelector('[data-page="CompetitorsPage"]')!.textContent!));
    expect(await fake(page, (f) => f.callsOf('cmd_fetch_competitor_detail').map((c: { appId: string }) => c.appId))).toEqual(['101', '201', '202']);
    await context.close();
  });

  it("drops an opened row's detail reply that comes after a switch of project", async () => {
    const shared = { app_id: 'com.shared', name: 'Shared' };
    const { page, context } = await openApp(h.browser, h.server, '/competitors', {
      seed: {
        projects,
        scans: [
          scan(4, { competitors: [competitor(shared), competitor({ app_id: 'com.one', name: 'Only One' })] }),
          scan(5, { project_id: 2, competitors: [competitor(shared), competitor({ app_id: 'com.two', name: 'Only Two' })] }),
        ],
        competitorDetails: { 'Google Play::com.shared': { description: 'Shared text' } },
      },
    });
    await page.waitForSelector('[data-testid="competitor-row"]');
    await fake(page, (f) => f.hold('cmd_fetch_competitor_detail'));
    await page.locator('[data-testid="competitor-row"]', { hasText: 'Shared' }).locator('td').nth(2).click();
    await page.waitForSelector('text=Fetching app details...');
    await choose(page, 'competitors-project', 'Habit app');
    await waitNames(page, ['Only Two', 'Shared']);
    await fake(page, (f) => f.release('cmd_fetch_competitor_detail'));
    await page.waitForSelector('text=Fetching app details...', { state: 'detached' });
    expect(await names(page)).toEqual(['Only Two', 'Shared']);
    expect(await fake(page, (f) => f.callsOf('cmd_get_project_competitors'))).toEqual([{ projectId: 1 }, { projectId: 2 }]);
    await context.close();
  });

  it('shows the empty state when the list cannot be loaded', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/insights', { seed: { projects, scans: [scan(4, { competitors: apps })] } });
    await fake(page, (f) => f.failures.set('cmd_get_project_competitors', 'database is locked'));
    await goTo(page, '/competitors');
    await page.waitForSelector('text=No competitors yet');
    expect(await page.locator('text=Export CSV').count()).toBe(0);
    await context.close();
  });

  it('exports the shown list as CSV and JSON', async () => {
    const tricky = [
      competitor({ app_id: 'com.x', name: 'Say "hi"\nnow', avg_rating: 4.25, rating_count: 12345, developer: '=cmd|calc', description: '<b>Bold</b> text', download_count: '10,000+' }),
      competitor({ app_id: '999', name: 'Zed', store: 'App Store', store_url: 'https://apps.apple.com/us/app/zed/id999', language: 'fr' }),
    ];
    const { page, context } = await openApp(h.browser, h.server, '/competitors', { seed: { projects, scans: [scan(4, { competitors: tricky })] } });
    await page.waitForSelector('[data-testid="competitor-row"]');
    const today = new Date().toISOString().slice(0, 10);

    const [csv] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    expect(csv.suggestedFilename()).toBe(`competitors-${today}.csv`);
    const bytes = readFileSync((await csv.path())!);
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(bytes.toString('utf8').slice(1).split('\n')).toEqual([
      'Name,Store,Language,Rating,Rating Count,Downloads,Developer,Category,App ID,Store URL,Description',
      '"Say ""hi"" now","Google Play","en","4.3","12,345","10,000+","\'=cmd|calc","","com.x","https://play.google.com/store/apps/details?id=com.x&hl=en&gl=us","Bold text"',
      '"Zed","App Store","fr","","","","","","999","https://apps.apple.com/fr/app/zed/id999",""',
    ]);

    // Only the shown apps are exported.
    await page.getByPlaceholder('Search by name, developer, category...').fill('zed');
    await waitNames(page, ['Zed']);
    const [json] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export JSON' }).click()]);
    expect(json.suggestedFilename()).toBe(`competitors-${today}.json`);
    const text = readFileSync((await json.path())!, 'utf8');
    expect(text).toBe(
      JSON.stringify(
        [
          {
            name: 'Zed',
            store: 'App Store',
            language: 'fr',
            avg_rating: null,
            rating_count: null,
            download_count: null,
            developer: null,
            category: null,
            app_id: '999',
            store_url: 'https://apps.apple.com/fr/app/zed/id999',
            description: '',
          },
        ],
        null,
        2,
      ),
    );
    await context.close();
  });
});
