// Every screen at the desktop window's smallest size (900×600): with realistic amounts of data and long
// names, on each tab of each page and with the sidebar either way, no control overlaps another and each
// can be reached and clicked.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { competitor, projects, scan } from './insights-fixtures';
import { mainControlsProblems } from './layout-support';
import { listing } from './listings-support';
import { appHarness, openApp } from './support';

const h = appHarness();

const MIN = { width: 900, height: 600 };

const LONG = 'personal budget planner with receipt scanning';
const STORES = ['App Store', 'Google Play'];

const results = Array.from({ length: 30 }, (_, i) => {
  const score = 95 - i * 3;
  const keyword = i % 4 === 0 ? `${LONG} ${i}` : `budget keyword ${i}`;
  return {
    language: i % 3 === 0 ? 'de' : 'en',
    english_keyword: keyword,
    translated_keyword: keyword,
    opportunity_score: score,
    score_label: score >= 70 ? 'Golden Opportunity' : 'Medium Competition',
    top_app_titles: [`Top App With A Rather Long Title ${i}`, `Second App ${i}`],
    top_app_urls: [`https://apps.apple.com/us/app/a/id${i}`, null],
    store: STORES[i % 2],
    avg_rating: 3.5 + (i % 10) / 10,
    rating_count: 1000 * (i + 1),
    download_count: '1,000,000+',
    developer: 'Very Long Developer Name Incorporated',
    category: 'Finance',
    volume_score: 40 + i,
    difficulty_score: 20 + i,
  };
});

const competitors = Array.from({ length: 14 }, (_, i) =>
  competitor({
    app_id: `com.example.app${i}`,
    name: `Competitor App With An Unusually Long Name Number ${i}`,
    store: STORES[i % 2],
    developer: `Developer Studio International ${i}`,
    category: i % 2 ? 'Productivity and Organisation' : 'Finance',
    avg_rating: 3 + (i % 20) / 10,
    rating_count: 500 * (i + 1),
    download_count: i % 3 ? '5,000,000+' : '10,000+',
    description: i % 4 ? `Description of competitor ${i}. `.repeat(6) : '',
    language: i % 3 ? 'en' : 'de',
  }),
);

const insights = Array.from({ length: 6 }, (_, i) => ({
  label: `Pain point with a long label ${i}`,
  description: 'Users complain that syncing between devices loses entries and the app crashes when exporting reports. '.repeat(2),
  severity: ['high', 'medium', 'low'][i % 3],
  keywords: ['sync', 'crash', 'export report', 'backup'],
  source_apps: ['Competitor App With An Unusually Long Name Number 1', 'Another App'],
}));

const SEED = {
  projects,
  scans: [
    scan(3, {
      app_idea: `An older ${LONG} app idea`,
      chosen_languages: 'en,de',
      // Half the keywords scored higher, half lower than in scan 5: the rank tracker has movers both ways.
      results: results.slice(5, 25).map((r, i) => ({ ...r, opportunity_score: r.opportunity_score + (i % 2 ? 9 : -9) })),
      competitors: competitors.slice(0, 6),
    }),
    scan(5, {
      app_idea: `A ${LONG} app that also tracks shared household expenses across many family members and currencies`,
      chosen_languages: 'en,de,fr,es',
      seed_keywords: 'budget,expense,planner,receipt,savings,money',
      results,
      competitors,
      review_insights: insights,
    }),
    ...Array.from({ length: 8 }, (_, i) => scan(10 + i, { app_idea: `Idea number ${i}: ${LONG}`, results: results.slice(0, 5) })),
  ],
  favorites: Array.from({ length: 8 }, (_, i) => ({
    keyword: `${LONG} ${i}`,
    language: 'en',
    score: 80 - i,
    score_label: 'Golden Opportunity',
    store: STORES[i % 2],
    source_scan_id: 5,
    notes: i % 2 ? 'A note about this keyword that runs on for quite a while' : '',
  })),
  listings: [
    listing({ id: 1, project_id: 1, app_name: `My ${LONG} application`, subtitle: 'Track every expense', description: 'A description. '.repeat(30), target_keywords: JSON.stringify(['budget', 'expense tracker', LONG]) }),
    listing({ id: 2, project_id: 1, app_name: 'Budget Pal', store: 'google_play', language: 'de', app_url: 'https://play.google.com/store/apps/details?id=com.example.with.a.long.package.name' }),
    listing({ id: 3, app_name: 'Third listing' }),
  ],
  keywordGaps: {
    1: Array.from({ length: 12 }, (_, i) => ({
      keyword: `${LONG} gap ${i}`,
      competitors: Array.from({ length: 1 + (i % 5) }, (_, j) => ({ name: `Competitor App With A Long Name ${j}`, url: null })),
    })),
  },
  screenshotProjects: Array.from({ length: 5 }, (_, i) => ({ id: i + 1, name: `Screenshot set with a long name ${i}`, updated_at: `2026-01-0${i + 1} 10:00:00` })),
};

// What a tab shows once its data has come (checked then, not while it loads).
const TAB_CONTENT: Record<string, string> = {
  'Rank Tracker': '[data-testid="mover"]',
  'Keyword Analysis': '[data-testid="keyword-gaps"] tbody tr',
  'Competitors': '[data-competitors-table] tr',
  'Pain Points': '[data-pain-table] tr',
};

/** Checks the page, then each tab of its main area in turn. */
async function checkEveryTab(page: Page, where: string): Promise<string[]> {
  const found = (await mainControlsProblems(page)).map((p) => `${where}: ${p}`);
  const tabs = page.locator('main [role="tab"]');
  // Counted again each time: a tab can bring its own tabs (the listing's keyword analysis).
  for (let i = 0; i < (await tabs.count()); i++) {
    const tab = tabs.nth(i);
    const label = (await tab.innerText()).replace(/\s+/g, ' ').trim();
    await tab.click();
    await page.waitForFunction((el) => el.getAttribute('aria-selected') === 'true', await tab.elementHandle());
    const content = Object.entries(TAB_CONTENT).find(([name]) => label.startsWith(name))?.[1];
    if (content) await page.locator(content).first().waitFor();
    found.push(...(await mainControlsProblems(page)).map((p) => `${where} [${label}]: ${p}`));
  }
  return found;
}

/** Opens a dialog with a button of the main area, checks the dialog's controls and closes it. */
async function checkDialog(page: Page, button: string, where: string): Promise<string[]> {
  await page.locator('main').getByRole('button', { name: button, exact: true }).click();
  await page.locator('[role="dialog"]').waitFor();
  const found = (await mainControlsProblems(page, '[role="dialog"]')).map((p) => `${where} dialog "${button}": ${p}`);
  await page.locator('[role="dialog"]').getByRole('button', { name: 'Cancel', exact: true }).click();
  await page.locator('[role="dialog"]').waitFor({ state: 'detached' });
  return found;
}

interface Screen {
  name: string;
  route: string;
  /** What shows the page has its data. */
  ready: string;
  /** Brings the page into the state to check, after it is ready. */
  before?: (page: Page) => Promise<void>;
  /** Buttons of the main area that open a dialog to check too (each dialog closes with "Cancel"). */
  dialogs?: string[];
}

const SCREENS: Screen[] = [
  { name: 'scan history and favourites', route: '/', ready: '[data-scan-row]' },
  {
    name: 'scan history with the start scan panel open and scans selected',
    route: '/',
    ready: '[data-scan-row]',
    before: async (page) => {
      await page.locator('[aria-expanded]').first().click();
      await page.locator('[aria-expanded="true"]').first().waitFor();
      await page.locator('[data-scan-row] input[type="checkbox"]').first().check();
      await page.locator('[data-scan-row] input[type="checkbox"]').nth(1).check();
    },
  },
  { name: 'scan report', route: '/scan/5', ready: '[data-result-row]' },
  {
    name: 'scan report with a row selected',
    route: '/scan/5',
    ready: '[data-result-row]',
    before: async (page) => {
      await page.locator('[data-result-row] input[type="checkbox"]').first().check();
      await page.locator('[data-selection-bar]').waitFor();
    },
  },
  { name: 'insights', route: '/insights', ready: '[data-page="InsightsPage"] [role="tab"]' },
  { name: 'competitors', route: '/competitors', ready: '[data-testid="competitor-row"]' },
  { name: 'comparison', route: '/compare/3/5', ready: '[data-testid="compare-row"]' },
  { name: 'listings', route: '/listings', ready: '[data-listing-card]', dialogs: ['Create Listing'] },
  { name: 'listing', route: '/listings/1', ready: '[data-page="ListingDetailPage"] [role="tab"]', dialogs: ['Expand to Market'] },
  { name: 'screenshot sets', route: '/screenshots', ready: '[data-project]' },
  { name: 'template sets', route: '/screenshot-sets', ready: '[data-page="ScreenshotSetsPage"]' },
  { name: 'settings', route: '/settings', ready: '[data-page="SettingsPage"]' },
  { name: 'unknown page', route: '/no/such/page', ready: '[data-page="NotFoundPage"]' },
  { name: 'screenshot builder', route: '/screenshot-builder/1', ready: '[data-testid="editor-canvas"] canvas' },
];

const CASES = SCREENS.flatMap((s) => (['expanded', 'collapsed'] as const).map((sidebar) => ({ ...s, sidebar })));

describe('at the smallest window size', () => {
  it.each(CASES)('$name ($route), sidebar $sidebar: every control can be reached and clicked', async (screen) => {
    const { page, context, errors } = await openApp(h.browser, h.server, screen.route, {
      viewport: MIN,
      seed: SEED,
      localStorage: { 'ostrel-sidebar-collapsed': screen.sidebar === 'collapsed' ? 'true' : 'false' },
    });
    await page.locator(screen.ready).first().waitFor();
    await screen.before?.(page);
    const found = await checkEveryTab(page, screen.route);
    for (const button of screen.dialogs ?? []) found.push(...(await checkDialog(page, button, screen.route)));
    expect(found).toEqual([]);
    expect(errors.filter((e) => !/Failed to load resource|favicon/.test(e))).toEqual([]);
    await context.close();
  });
});

describe('names at the smallest window size', () => {
  // A table too wide for the window scrolls sideways in its card; its name column keeps room for a few
  // words a line instead of one, and the rank tracker's lists stack so keywords aren't cut to a word.
  it.each([
    ['/scan/5', '[data-result-row] td:has([data-keyword])', 240],
    ['/competitors', '[data-testid="competitor-row"] td:has(a)', 180],
    ['/insights', '[data-testid="mover"] span[title]', 300],
  ])('%s: %s is at least %dpx wide', async (route, selector, least) => {
    const { page, context } = await openApp(h.browser, h.server, route, { viewport: MIN, seed: SEED });
    if (route === '/insights') await page.getByRole('tab', { name: 'Rank Tracker' }).click();
    await page.locator(selector).first().waitFor();
    const widths = await page.locator(selector).evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().width)));
    expect(Math.max(...widths)).toBeGreaterThanOrEqual(least);
    await context.close();
  });
});
