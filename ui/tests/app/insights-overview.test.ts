// The insights page: overview figures and charts, with data, with a language and without data.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { goTo, projects, result, scan } from './insights-fixtures';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

export const insightScans = [
  scan(1, { results: [result('budget', 80), result('budget', 60, 'Google Play'), result('spese', 30, 'App Store', 'it')] }),
  scan(2, { results: [result('budget', 90), result('tracker', 45), result('haushalt', 72, 'Google Play', 'de')] }),
  scan(3, { project_id: 2, results: [result('habit', 99)] }),
];

const statRow = (page: Page) => page.innerText('[role="tablist"] + div');
const widths = (page: Page, card: string) =>
  page.$$eval(`[data-testid="${card}"] [data-testid="bar"]`, (bars) => bars.map((b) => Math.round(parseFloat((b as HTMLElement).style.width))));

describe('insights overview', () => {
  it('shows the totals, top keywords, score and language distribution of the project', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/insights', { seed: { scans: insightScans, projects } });
    await page.waitForSelector('[data-testid="top-keyword"]');
    expect((await statRow(page)).replace(/\s+/g, ' ')).toBe('2 Total Scans | 6 Total Keywords | 62.8 Avg Score | 3 Languages');
    const top = await page.$$eval('[data-testid="top-keyword"]', (lis) => lis.map((li) => (li as HTMLElement).innerText.replace(/\s+/g, ' ')));
    expect(top).toEqual(['budget 77 3x', 'haushalt 72 1x', 'tracker 45 1x', 'spese 30 1x']);
    // Bars against the best average (76.67); the 8 % floor is not reached here.
    expect(await widths(page, 'top-keywords')).toEqual([100, 94, 59, 39]);
    const segments = await page.$$eval('[data-testid="score-bar"] [data-segment]', (els) =>
      els.map((e) => [e.getAttribute('data-segment'), e.textContent, Math.round(parseFloat((e as HTMLElement).style.width))]),
    );
    expect(segments).toEqual([
      ['high', '3', 50],
      ['medium', '2', 33],
      ['low', '1', 17],
    ]);
    const languages = await page.$$eval('[data-testid="language-line"]', (lis) =>
      lis.map((li) => [(li as HTMLElement).innerText.replace(/\s+/g, ' '), li.querySelector('span')?.getAttribute('title')]),
    );
    expect(languages).toEqual([
      ['English 4', 'en'],
      ['Italian 1', 'it'],
      ['German 1', 'de'],
    ]);
    expect(await fake(page, (f) => f.callsOf('cmd_get_top_movers').at(-1))).toEqual({ limit: 20, projectId: 1 });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('narrows the figures to a language, but not the scan count', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/insights', { seed: { scans: insightScans, projects } });
    await page.waitForSelector('[data-testid="top-keyword"]');
    await page.locator('[data-testid="insights-language"] button').click();
    expect(await page.$$eval('[role="option"]', (o) => o.map((e) => e.textContent))).toEqual([
      'All Languages',
      'German',
      'English',
      'Italian',
    ]);
    await page.getByRole('option', { name: 'German' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="top-keyword"]').length === 1);
    expect((await statRow(page)).replace(/\s+/g, ' ')).toBe('2 Total Scans | 1 Total Keywords | 72.0 Avg Score | 1 Languages');
    expect(await fake(page, (f) => f.callsOf('cmd_get_analytics').slice(-2))).toEqual([
      { projectId: 1 },
      { projectId: 1, language: 'de' },
    ]);
    await context.close();
  });

  it('shows "No data yet." without results and the empty state when the figures fail', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/insights', { seed: { scans: [scan(1)], projects } });
    await page.waitForSelector('[data-testid="score-distribution"]');
    for (const card of ['top-keywords', 'score-distribution', 'language-distribution']) {
      expect(await page.innerText(`[data-testid="${card}"] p`)).toBe('No data yet.');
    }
    expect((await statRow(page)).replace(/\s+/g, ' ')).toBe('1 Total Scans | 0 Total Keywords | 0.0 Avg Score | 0 Languages');

    await fake(page, (f) => f.failures.set('cmd_get_analytics', 'no such table: scans'));
    await goTo(page, '/');
    await goTo(page, '/insights');
    await page.waitForSelector('text=No insights yet');
    expect(await page.isVisible('text=Run a keyword scan first to see trends and analytics.')).toBe(true);
    expect(await page.getByRole('link', { name: 'Go to Research' }).getAttribute('href')).toBe('/');
    await page.waitForSelector('text=Failed to load analytics: no such table: scans');
    await context.close();
  });
});
