// A stored scan's report: filters, sorting, paging, exports (the downloaded bytes), selection,
// favourites, the score trend, competitors, and the pages shown when loading fails or finds nothing.
import { readFileSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

const kr = (i: number, store: string, score: number, extra: Record<string, unknown> = {}) => {
  const de = i >= 40;
  return {
    language: de ? 'de' : 'en',
    english_keyword: `word${String(i).padStart(2, '0')}`,
    translated_keyword: de ? `wort${String(i).padStart(2, '0')}` : `word${String(i).padStart(2, '0')}`,
    opportunity_score: score,
    score_label: score > 70 ? 'Golden Opportunity' : 'Medium Competition',
    top_app_titles: [`App ${i}`],
    top_app_urls: [`https://play.google.com/store/apps/details?id=com.a${i}`],
    store,
    ...extra,
  };
};

// 60 rows: word00..word39 in English, wort40..wort59 in German; best score = the row number.
const RESULTS = [
  ...Array.from({ length: 60 }, (_, i) => kr(i, 'Google Play', i)),
  kr(5, 'App Store', 3),
  { ...kr(7, 'Google Play', 7), english_keyword: '=HYPERLINK("x")', translated_keyword: '=HYPERLINK("x")', volume_score: 12.6 },
];

const SEED = {
  scans: [
    { id: 1, app_idea: 'Older scan', timestamp: '2026-01-01 09:00:00', results: [kr(0, 'Google Play', 20)] },
    {
      id: 2,
      app_idea: 'Word game',
      chosen_languages: 'en,de',
      seed_keywords: 'word00,word01,word02,word03,word04',
      timestamp: '2026-01-02 09:00:00',
      results: RESULTS,
    },
    { id: 3, app_idea: 'Empty', timestamp: '2026-01-03 09:00:00', results: [] },
  ],
};

async function download(page: Page, click: () => Promise<unknown>): Promise<{ name: string; text: string }> {
  const [d] = await Promise.all([page.waitForEvent('download'), click()]);
  return { name: d.suggestedFilename(), text: readFileSync((await d.path())!, 'utf8') };
}

const footer = (page: Page) => page.locator('[data-results-view] [data-footer]').first().textContent();
const keywords = (page: Page) => page.locator('[data-result-row] [data-keyword]').allTextContents();
const today = () => new Date().toISOString().slice(0, 10);

async function openReport(page: Page) {
  await page.locator('[data-result-row]').first().waitFor();
}

describe('report of a stored scan', () => {
  it('filters, sorts and pages the merged rows', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/scan/2', { seed: SEED });
    await openReport(page);
    await page.getByText('#2 Keyword Opportunity Report').waitFor();
    await page.locator('[data-idea-panel]', { hasText: 'Word game' }).waitFor();
    expect(await page.locator('[data-idea-panel]').textContent()).toContain('+2');
    // Best score first; word07 was merged with its formula twin under a different key.
    expect((await keywords(page)).slice(0, 2)).toEqual(['wort59', 'wort58']);
    expect(await footer(page)).toBe('1–50 of 61');

    await page.click('[data-results-view] button[aria-label="Next page"]');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '51–61 of 61');

    await page.fill('input[aria-label="Filter by keyword..."]', 'WORT');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–20 of 20');
    await page.locator('input[type=range]').fill('55');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–5 of 5');
    await page.click('text=Clear all');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–50 of 61');

    await page.click('button[aria-label="All Languages"]');
    await page.click('role=option[name="German"]');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–20 of 20');
    await page.click('text=Clear all');

    await page.click('[data-sort="keyword"]');
    expect((await keywords(page)).slice(0, 2)).toEqual(['=HYPERLINK("x")', 'word00']);
    expect(await page.locator('[data-sort="keyword"]').textContent()).toContain('↑');
    await page.click('[data-sort="keyword"]');
    expect((await keywords(page))[0]).toBe('wort59');
    await page.click('[data-sort="score"]');
    expect((await keywords(page))[0]).toBe('wort59');
    expect(await page.locator('[data-sort="score"]').textContent()).toContain('↓');

    await page.fill('input[aria-label="Filter by keyword..."]', 'zzz');
    await page.getByText('No results match your filters.').waitFor();
    await page.click('text=Export CSV');
    await page.locator('[data-toast]', { hasText: 'No results to export.' }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });

  it('exports the filtered rows as CSV and JSON, formula-safe, and the selected rows that still pass', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/scan/2', { seed: SEED });
    await openReport(page);
    await page.locator('input[type=range]').fill('57');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–3 of 3');
    const csv = await download(page, () => page.click('text=Export CSV'));
    expect(csv.name).toBe(`ostrel-results-${today()}.csv`);
    expect(csv.text).toBe(
      'Language,English Keyword,Translated Keyword,GP Score,AS Score,Best Score,Volume,Difficulty,GP Top Apps,AS Top Apps\n' +
        '"de","word59","wort59",59,,59,,,"App 59",""\n' +
        '"de","word58","wort58",58,,58,,,"App 58",""\n' +
        '"de","word57","wort57",57,,57,,,"App 57",""',
    );
    await page.locator('[data-toast]', { hasText: 'Exported 3 keywords as CSV.' }).waitFor();

    await page.click('text=Clear all');
    await page.fill('input[aria-label="Filter by keyword..."]', 'hyperlink');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–1 of 1');
    const formula = await download(page, () => page.click('text=Export CSV'));
    expect(formula.text.split('\n')[1]).toBe(`"en","'=HYPERLINK(""x"")","'=HYPERLINK(""x"")",7,,7,13,,"App 7",""`);
    const json = await download(page, () => page.click('text=Export JSON'));
    expect(json.name).toBe(`ostrel-results-${today()}.json`);
    const [row] = JSON.parse(json.text);
    expect(Object.keys(row).slice(0, 14)).toEqual([
      'key', 'language', 'english_keyword', 'translated_keyword', 'gp_apps', 'as_apps', 'gp_top_apps', 'as_top_apps',
      'gp_top_app_urls', 'as_top_app_urls', 'best_score', 'score_label', 'order', 'gp_score',
    ]);
    expect(row.volume_score).toBe(12.6);
    expect(json.text).toContain('\n  {\n    "key"');

    // Two rows selected, then the filter narrowed to one of them: only that one goes out.
    await page.fill('input[aria-label="Filter by keyword..."]', 'wort5');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–10 of 10');
    await page.check('input[aria-label="Select wort59"]');
    await page.check('input[aria-label="Select wort50"]');
    await page.getByText('2 selected').waitFor();
    await page.fill('input[aria-label="Filter by keyword..."]', 'wort59');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–1 of 1');
    const selected = await download(page, () => page.click('[data-selection-bar] button:has-text("CSV")'));
    expect(selected.name).toBe(`ostrel-selected-${today()}.csv`);
    expect(selected.text.split('\n')).toHaveLength(2);
    expect(selected.text).toContain('"wort59"');
    await page.locator('[data-toast]', { hasText: 'Exported 1 selected keywords.' }).waitFor();
    await context.close();
  });

  it('saves favourites one by one and for the selection, under the better store', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/scan/2', { seed: { ...SEED, favorites: [{ id: 9, keyword: 'wort58', language: 'de', store: 'Google Play' }] } });
    await openReport(page);
    const star = (kw: string) => page.locator(`[data-result-row]:has([data-keyword]:text-is("${kw}")) [data-favorite]`);
    await star('wort58').and(page.locator('[data-favorite="yes"]')).waitFor();
    expect(await star('wort58').getAttribute('title')).toBe('Favorited');
    await page.hover(`[data-result-row]:has([data-keyword]:text-is("wort59"))`);
    await star('wort59').click();
    await star('wort59').and(page.locator('[data-favorite="yes"]')).waitFor();
    const [fav] = await fake(page, (f) => f.callsOf('cmd_add_favorite'));
    expect(fav).toEqual({
      fav: { id: 0, keyword: 'wort59', language: 'de', score: 59, score_label: 'Medium Competition', store: 'Google Play', source_scan_id: 2, notes: '', created_at: '' },
    });

    await page.fill('input[aria-label="Filter by keyword..."]', 'word05');
    await page.waitForFunction(() => document.querySelector('[data-results-view] [data-footer]')?.textContent === '1–1 of 1');
    await page.check('input[aria-label="Select all on this page"]');
    await page.click('text=Add to Favorites');
    await page.locator('[data-toast]', { hasText: 'Added 1 keyword to favorites.' }).waitFor();
    const calls = await fake(page, (f) => f.callsOf('cmd_add_favorite'));
    // word05 has 5 on Google Play and 3 on the App Store.
    expect(calls[1].fav).toMatchObject({ keyword: 'word05', store: 'Google Play', score: 5 });
    expect(await page.locator('[data-selection-bar]').count()).toBe(0);
    await context.close();
  });

  it('expands a row, opens the trend of a mover, and lists competitors and pain points', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: SEED });
    // The mover and competitor commands belong to the insights fake; the test sets their answers.
    await fake(page, (f) => {
      // Each store's scores are compared apart; the row's best store is Google Play.
      f.commands.cmd_get_top_movers = () => [
        { keyword: 'wort59', language: 'de', store: 'App Store', latest_score: 10, prev_score: 40, delta: -30 },
        { keyword: 'wort59', language: 'de', store: 'Google Play', latest_score: 59, prev_score: 40, delta: 19 },
      ];
      f.commands.cmd_get_keyword_trend = (args: any) =>
        args.store === 'Google Play'
          ? [
              { score: 40, timestamp: '2026-01-01 09:00:00', scan_id: 1, store: 'Google Play' },
              { score: 59, timestamp: '2026-01-02 09:00:00', scan_id: 2, store: 'Google Play' },
            ]
          : [];
      f.commands.cmd_get_competitor_apps = () => [
        { app_id: 'com.forest', name: 'Forest <i>Focus</i>', store: 'Google Play', description: 'a\nb', developer: null, avg_rating: 4.66, rating_count: 1234, download_count: null, category: 'Productivity', store_url: null, language: 'de' },
      ];
    });
    await page.click('[data-scan-row="2"] >> text=View Results');
    await openReport(page);
    await page.click('[data-result-row]:has([data-keyword]:text-is("wort59")) td:nth-child(3)');
    await page.locator('[data-row-detail] [data-top-apps="Google Play"]', { hasText: 'Google Play — "word59" in German' }).waitFor();
    await page.click('[data-row-detail] button:has-text("1. App 59")');
    await page.waitForFunction(() => window.__ostrelFake!.callsOf('open_url').length > 0);
    expect(await fake(page, (f) => f.callsOf('open_url')[0].url)).toBe('https://play.google.com/store/apps/details?id=com.a59&hl=de&gl=de');

    expect(await page.locator('[data-mover="-1"]').count()).toBe(0);
    const mover = page.locator('[data-mover="1"]');
    expect(await mover.getAttribute('title')).toBe('Google Play: score changed by +19 vs previous scan');
    await mover.click();
    await page.locator('[data-trend-dialog]', { hasText: '"wort59" in German' }).waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_get_keyword_trend').at(-1))).toEqual({ keyword: 'wort59', language: 'de', store: 'Google Play' });
    expect(await page.locator('[data-trend-dialog] [data-store]').getAttribute('data-store')).toBe('Google Play');
    expect(await page.locator('[data-trend-dialog] [data-store]').textContent()).toBe('GP');
    const points = await page.locator('[data-trend-chart] circle').evaluateAll((c) => c.map((e) => [Number(e.getAttribute('cx')), Number(e.getAttribute('cy'))]));
    expect(points).toHaveLength(2);
    expect(points[0]).toEqual([10, 88]);
    expect(points[1][0]).toBe(390);
    expect(points[1][1]).toBeCloseTo(63.3, 6);
    await page.getByText('+19').waitFor();
    await page.mouse.click(5, 5);
    await page.locator('[data-trend-dialog]').waitFor({ state: 'detached' });

    await page.click('role=tab[name=/Competitors/]');
    const name = page.locator('[data-competitors-table] button');
    expect(await name.textContent()).toBe('Forest <i>Focus</i>');
    expect(await page.locator('[data-competitors-table] tr').textContent()).toContain('★ 4.7 (1,234)');
    await name.click();
    await page.waitForFunction(() => window.__ostrelFake!.callsOf('open_url').length > 1);
    expect(await fake(page, (f) => f.callsOf('open_url')[1].url)).toBe('https://play.google.com/store/apps/details?id=com.forest&hl=de&gl=de');
    await page.click('role=tab[name=/Pain Points/]');
    await page.getByText('No review insights available for this scan.').waitFor();
    expect(await page.locator('[data-results-view] [data-footer]').textContent()).toBe('0 insights');
    await context.close();
  });

  it('a trend with one point is refused with a message', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: SEED });
    await fake(page, (f) => {
      f.commands.cmd_get_top_movers = () => [{ keyword: 'wort59', language: 'de', store: 'Google Play', latest_score: 59, prev_score: 60, delta: -1 }];
    });
    await page.click('[data-scan-row="2"] >> text=View Results');
    await page.locator('[data-mover="0"]').click();
    await page.locator('[data-toast]', { hasText: 'Not enough historical data for this keyword.' }).waitFor();
    expect(await page.locator('[data-trend-dialog]').count()).toBe(0);
    await context.close();
  });

  it('shows a failed load and an empty scan', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: SEED });
    await fake(page, (f) => f.failures.set('cmd_get_detailed_scan', 'database is locked'));
    await page.click('[data-scan-row="1"] >> text=View Results');
    await page.getByText('Failed to load scan #1: database is locked').waitFor();
    await page.click('text=Back to History');
    await page.waitForURL((u) => u.pathname === '/');
    await fake(page, (f) => f.failures.clear());
    await page.click('[data-scan-row="3"] >> text=View Results');
    await page.getByText('No results to display.').waitFor();
    await page.click('text=Start a new scan');
    await page.waitForURL((u) => u.pathname === '/');
    await context.close();
  });
});
