// The research page's lists: scan history (search, sort, paging, delete, compare, re-scan), the
// favourites (search, export bytes, delete, scan from them) and the prefill the address asks for.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

const IDEAS = ['Pomodoro timer', 'budget tracker', 'Custom keywords: focus, timer...'];
const r = (k: string, lang = 'en') => ({
  language: lang, english_keyword: k, translated_keyword: k, opportunity_score: 50, score_label: 'Medium Competition', top_app_titles: [], store: 'Google Play',
});
const SCANS = Array.from({ length: 12 }, (_, i) => ({
  id: i + 1,
  app_idea: `${IDEAS[i % 3]} ${i + 1}`,
  chosen_languages: i === 0 ? 'en, de' : 'en',
  timestamp: `2026-01-${String(i + 1).padStart(2, '0')} 09:30:00`,
  status: i === 11 ? 'scanning' : 'done',
  error_count: i === 10 ? 2 : 0,
  results: Array.from({ length: i % 4 }, (_, j) => r(`k${j}`)),
}));

const FAVORITES = [
  { id: 1, keyword: '=cmd|calc', language: 'de', score: 80, score_label: 'Golden Opportunity', store: 'App Store', notes: 'say "hi"', created_at: '2026-01-03 10:00:00' },
  { id: 2, keyword: 'focus timer', language: 'en', score: null, score_label: null, store: null, created_at: '2026-01-02 10:00:00' },
  { id: 3, keyword: 'lernen', language: 'de', score: 45, store: 'Google Play', created_at: '2026-01-01 10:00:00' },
];

const ideas = (page: Page) => page.locator('[data-scan-row] span[title]').allTextContents();
const footer = (page: Page) => page.locator('[data-footer]').first().textContent();
const toast = (page: Page, text: string) => page.locator('[data-toast]', { hasText: text }).first().waitFor();

async function download(page: Page, click: () => Promise<unknown>): Promise<{ name: string; text: string }> {
  const [d] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: d.suggestedFilename(), text: readFileSync((await d.path())!, 'utf8') };
}

// Deleting the only rows of the last page moves the list back to its new last page.
describe('a list that shrinks past its page', () => {
  const favorites = Array.from({ length: 26 }, (_, i) => ({
    id: i + 1, keyword: `word ${i + 1}`, language: 'en', score: 50, store: 'App Store', created_at: `2026-01-01 10:${String(i).padStart(2, '0')}:00`,
  }));
  const cases = [
    {
      list: 'history',
      seed: { scans: SCANS.slice(0, 11) },
      row: '[data-scan-row]',
      open: async (_page: Page) => {},
      remove: async (page: Page) => {
        const row = page.locator('[data-scan-row]');
        await row.getByRole('button', { name: 'Delete' }).click();
        await row.getByRole('button', { name: 'Yes' }).click();
      },
      before: '11–11 of 11 scans',
      after: '1–10 of 10 scans',
    },
    {
      list: 'favourites',
      seed: { favorites },
      row: '[data-favorite]',
      open: (page: Page) => page.click('role=tab[name=/Favorites/]'),
      remove: (page: Page) => page.locator('[data-favorite] button[title="Delete"]').click(),
      before: '26–26 of 26 favorites',
      after: '1–25 of 25 favorites',
    },
  ];
  it.each(cases)('$list', async (c) => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: c.seed });
    await c.open(page);
    await page.locator(c.row).first().waitFor();
    await page.click('button[aria-label="Next page"]');
    await page.waitForFunction((want) => document.querySelector('[data-footer]')?.textContent === want, c.before);
    await c.remove(page);
    await page.waitForFunction((was) => document.querySelector('[data-footer]')?.textContent !== was, c.before);
    expect(await page.locator('[data-footer]').textContent()).toBe(c.after);
    expect(await page.locator(c.row).count()).toBe(Number(c.after.split('–')[1].split(' ')[0]));
    expect(await page.locator('[data-pagination]').count()).toBe(0);
    await context.close();
  });
});

describe('scan history', () => {
  it('searches, sorts and pages the scans, and shows each row as stored', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/', { seed: { scans: SCANS } });
    await page.locator('[data-scan-row]').first().waitFor();
    expect((await ideas(page)).slice(0, 2)).toEqual(['Custom keywords: focus, timer... 12', 'budget tracker 11']);
    expect(await footer(page)).toBe('1–10 of 12 scans');
    const running = page.locator('[data-scan-row="12"]');
    expect(await running.locator('[data-status]').getAttribute('data-status')).toBe('scanning');
    expect(await running.getByText('Scanning...').count()).toBe(1);
    expect(await page.locator('[data-scan-row="11"]').textContent()).toContain('2 errors');
    expect(await page.locator('[data-scan-row="4"]').textContent()).toContain('3 results');

    await page.click('button[aria-label="Next page"]');
    await page.waitForFunction(() => document.querySelector('[data-footer]')?.textContent === '11–12 of 12 scans');
    expect(await page.locator('[data-scan-row="1"]').textContent()).toContain('2 langs');

    // A new sort key starts on page 1, ascending for names.
    await page.click('[data-sort="name"]');
    await page.waitForFunction(() => document.querySelector('[data-footer]')?.textContent === '1–10 of 12 scans');
    expect((await ideas(page))[0]).toBe('budget tracker 11');
    expect(await page.locator('[data-sort="name"]').textContent()).toBe('Name ↑');
    await page.click('[data-sort="results"]');
    await page.click('[data-sort="results"]');
    expect(await page.locator('[data-sort="results"]').textContent()).toBe('Results ↓');
    expect(await page.locator('[data-scan-row]').first().textContent()).toContain('3 results');

    await page.fill('input[aria-label="Search scans..."]', '  BUDGET ');
    await page.waitForFunction(() => document.querySelector('[data-footer]')?.textContent === '1–4 of 4 scans');
    await page.fill('input[aria-label="Search scans..."]', 'nothing like it');
    await page.getByText('No scans match "nothing like it"').waitFor();
    expect(await footer(page)).toBe('0 scans');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('deletes one scan after asking, deletes a selection, and compares two in the order chosen', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { scans: SCANS } });
    const row = page.locator('[data-scan-row="10"]');
    await row.getByRole('button', { name: 'Delete' }).click();
    await row.getByText('Delete?').waitFor();
    await row.getByRole('button', { name: 'No' }).click();
    await row.getByRole('button', { name: 'Delete' }).click();
    await row.getByRole('button', { name: 'Yes' }).click();
    await row.waitFor({ state: 'detached' });
    expect(await fake(page, (f) => f.callsOf('cmd_delete_scan'))).toEqual([{ scanId: 10 }]);

    await page.check('[data-scan-row="9"] input[type=checkbox]');
    await page.check('[data-scan-row="5"] input[type=checkbox]');
    await page.check('[data-scan-row="7"] input[type=checkbox]');
    await page.getByText('3 selected').waitFor();
    expect(await page.getByRole('button', { name: 'Compare' }).count()).toBe(0);
    await page.uncheck('[data-scan-row="9"] input[type=checkbox]');
    await page.getByRole('button', { name: 'Compare' }).click();
    await page.waitForURL((u) => u.pathname === '/compare/5/7');
    await page.goBack();

    await page.check('[data-scan-row="8"] input[type=checkbox]');
    await page.check('[data-scan-row="6"] input[type=checkbox]');
    await fake(page, (f) => {
      const real = f.commands.cmd_delete_scan;
      f.commands.cmd_delete_scan = (a: { scanId: number }, b: unknown) => {
        if (a.scanId === 6) throw 'database is locked';
        return real(a, b);
      };
    });
    await page.getByRole('button', { name: 'Delete Selected' }).click();
    await page.getByText('Are you sure you want to delete 2 selected scans? This action cannot be undone.').waitFor();
    await page.getByRole('button', { name: 'Delete 2' }).click();
    // The refused one is counted out but still leaves the list.
    await toast(page, 'Deleted 1 scan.');
    expect(await page.locator('[data-scan-row="8"], [data-scan-row="6"]').count()).toBe(0);
    await context.close();
  });

  it('re-scan fills the form with the stored idea and languages', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { scans: SCANS.slice(0, 3) } });
    await page.click('[data-scan-row="1"] >> text=Re-scan');
    await page.locator('textarea').waitFor();
    expect(await page.locator('textarea').inputValue()).toBe('Pomodoro timer 1');
    expect(await page.locator('button[aria-label="Target Languages"]').textContent()).toContain('English, German');
    await page.click('role=radio[name="Custom Keywords"]');
    await page.click('[data-scan-row="3"] >> text=Re-scan');
    // A keywords scan comes back as an idea scan of its stored idea.
    expect(await page.locator('textarea').inputValue()).toBe('Custom keywords: focus, timer... 3');
    expect(await page.locator('role=radio[name="App Idea"]').getAttribute('aria-checked')).toBe('true');
    await context.close();
  });

  it('shows the empty history', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/');
    await page.getByText('No scans yet').waitFor();
    await page.getByText('Use the scanner above to research keywords for your app.').waitFor();
    await context.close();
  });
});

describe('favourites', () => {
  it('loads on first showing, searches, exports the filtered list and deletes', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/', { seed: { favorites: FAVORITES } });
    await page.getByText('No scans yet').waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_get_favorites').length)).toBe(0);
    await page.click('role=tab[name=/Favorites/]');
    await page.locator('[data-favorite]').first().waitFor();
    expect(await page.locator('role=tab[name=/Favorites/]').textContent()).toBe('Favorites3');
    const rows = await page.locator('[data-favorite]').allTextContents();
    expect(rows[0]).toContain('=cmd|calc');
    expect(rows[0]).toContain('German');
    expect(rows[1]).toContain('——');
    expect(await footer(page)).toBe('1–3 of 3 favorites');

    const csv = await download(page, () => page.getByRole('button', { name: 'CSV', exact: true }).click());
    expect(csv.name).toBe(`ostrel-favorites-${new Date().toISOString().slice(0, 10)}.csv`);
    expect(csv.text).toBe(
      'Keyword,Language,Score,Label,Store,Notes\n' +
        `"'=cmd|calc","de",80,"Golden Opportunity","App Store","say ""hi"""\n` +
        '"focus timer","en",,,,""\n' +
        '"lernen","de",45,,"Google Play",""',
    );
    await toast(page, 'Exported 3 favorites.');

    await page.fill('input[aria-label="Search favorites..."]', 'DE');
    await page.waitForFunction(() => document.querySelector('[data-footer]')?.textContent === '1–2 of 2 favorites');
    const json = await download(page, () => page.getByRole('button', { name: 'JSON', exact: true }).click());
    expect(JSON.parse(json.text).map((f: { id: number }) => f.id)).toEqual([1, 3]);
    expect(json.text.startsWith('[\n  {\n    "id": 1,')).toBe(true);

    await page.locator('[data-favorite="3"] button[title="Delete"]').click();
    await toast(page, 'Favorite removed.');
    expect(await fake(page, (f) => f.callsOf('cmd_delete_favorite'))).toEqual([{ id: 3 }]);
    await page.fill('input[aria-label="Search favorites..."]', 'zz');
    await page.getByText('No favorites match "zz"').waitFor();
    await page.click('button:has-text("CSV")');
    await toast(page, 'No favorites to export.');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('starts a keywords scan from the selection, and removes a selection after asking', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { favorites: FAVORITES } });
    await page.click('role=tab[name=/Favorites/]');
    await page.check('[data-favorite="1"] input');
    await page.check('[data-favorite="2"] input');
    await page.getByText('2 selected').waitFor();
    await page.locator('[data-selection-bar]').getByRole('button', { name: 'Start Scan' }).click();
    await page.locator('textarea').waitFor();
    expect(await page.locator('textarea').inputValue()).toBe('=cmd|calc\nfocus timer');
    expect(await page.locator('role=radio[name="Custom Keywords"]').getAttribute('aria-checked')).toBe('true');
    expect(await page.locator('button[aria-label="Target Languages"]').textContent()).toContain('English, German');

    // The header box takes the page, or empties the selection when the page is taken already.
    await page.check('input[aria-label="Select all"]');
    await page.getByText('3 selected').waitFor();
    await page.uncheck('input[aria-label="Select all"]');
    await page.locator('[data-selection-bar]').waitFor({ state: 'detached' });
    await page.check('input[aria-label="Select all"]');
    await page.getByRole('button', { name: 'Remove Selected' }).click();
    await page.getByText('Are you sure you want to remove 3 selected favorites? This action cannot be undone.').waitFor();
    await page.getByRole('button', { name: 'Remove Selected 3' }).click();
    await toast(page, 'Removed 3 favorites.');
    await page.getByText('No Favorites Yet').waitFor();
    await context.close();
  });
});

describe('prefill from the address', () => {
  it('opens the keywords form from a JSON list and removes the parameter', async () => {
    const list = encodeURIComponent(JSON.stringify(['habit tracker', 'streaks']));
    const { page, context } = await openApp(h.browser, h.server, `/?keywords=${list}`);
    await page.locator('textarea').waitFor();
    expect(await page.locator('textarea').inputValue()).toBe('habit tracker\nstreaks');
    expect(new URL(page.url()).search).toBe('');
    await context.close();
  });

  it('opens the idea form in the language asked for, and ignores a list it cannot read', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/?scanIdea=Sleep%20sounds&scanLang=de');
    await page.locator('textarea').waitFor();
    expect(await page.locator('textarea').inputValue()).toBe('Sleep sounds');
    expect(await page.locator('button[aria-label="Target Languages"]').textContent()).toContain('German');
    await context.close();

    const other = await openApp(h.browser, h.server, '/?keywords=%5Bbroken');
    await other.page.getByText('No scans yet').waitFor();
    expect(new URL(other.page.url()).search).toBe('');
    expect(await other.page.locator('textarea').count()).toBe(0);
    await other.context.close();
  });
});
