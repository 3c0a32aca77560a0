// The insights page's rank tracker: top movers by direction and the score history of one.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { projects, result, scan } from './insights-fixtures';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

// budget (en) rises 40 -> 55 -> 70 in the App Store and has one Google Play point; tracker
// falls; haushalt (de) rises; steady stays.
const scans = [
  scan(1, { results: [result('budget', 40), result('tracker', 80), result('haushalt', 20, 'Google Play', 'de'), result('steady', 50)] }),
  scan(2, { results: [result('budget', 55), result('budget', 30, 'Google Play'), result('steady', 50)] }),
  scan(3, { results: [result('budget', 70), result('tracker', 62), result('haushalt', 33, 'Google Play', 'de')] }),
];

const movers = (page: Page, column: string) =>
  page.$$eval(`[data-testid="${column}"] [data-testid="mover"]`, (bs) => bs.map((b) => (b as HTMLElement).innerText.replace(/\s+/g, ' ')));

async function openTracker(seed: Record<string, unknown>) {
  const opened = await openApp(h.browser, h.server, '/insights', { seed: { projects, ...seed } });
  await opened.page.getByRole('tab', { name: 'Rank Tracker' }).click();
  return opened;
}

describe('rank tracker', () => {
  it("lists rising and falling keywords with their store and draws that store's history of a chosen one", async () => {
    const { page, context, errors } = await openTracker({ scans });
    await page.waitForSelector('[data-testid="mover"]');
    expect(await movers(page, 'movers-improving')).toEqual(['budget English AS 55 → 70 +15', 'haushalt German GP 20 → 33 +13']);
    expect(await movers(page, 'movers-declining')).toEqual(['tracker English AS 80 → 62 -18']);

    await page.getByRole('button', { name: /^budget/ }).click();
    await page.waitForSelector('[data-testid="history-card"]');
    expect(await fake(page, (f) => f.callsOf('cmd_get_rank_history'))).toEqual([{ keyword: 'budget', language: 'en', store: 'App Store' }]);
    const card = await page.innerText('[data-testid="history-card"] > div');
    expect(card).toContain('"budget" — English AS');
    expect(card).toContain('3 data points');
    const points = await page.$$eval('[data-testid="trend-point"]', (gs) =>
      gs.map((g) => [Number(g.getAttribute('data-x')), Math.round(Number(g.getAttribute('data-y'))), g.textContent]),
    );
    // Range 35..75: y = 140 - (p - 35) / 40 * 130.
    expect(points).toEqual([
      [10, 124, '40'],
      [200, 75, '55'],
      [390, 26, '70'],
    ]);
    expect(await page.textContent('[data-testid="range-upper"]')).toBe('75');
    expect(await page.textContent('[data-testid="range-lower"]')).toBe('35');
    expect(await page.innerText('[data-testid="trend-dates"]')).toMatch(/2026-01-01\s+2026-01-03/);
    const table = await page.$$eval('[data-testid="history-row"]', (trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)),
    );
    expect(table).toEqual([
      ['2026-01-01', '40', ''],
      ['2026-01-02', '55', '+15'],
      ['2026-01-03', '70', '+15'],
    ]);

    // Another project loads afresh and drops the chosen keyword.
    await page.locator('[data-testid="insights-project"] button').click();
    await page.getByRole('option', { name: 'Habit app' }).click();
    await page.waitForSelector('[data-testid="history-card"]', { state: 'detached' });
    expect(await fake(page, (f) => f.callsOf('cmd_get_top_movers').at(-1))).toEqual({ limit: 20, projectId: 2 });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('filters the loaded movers by language and says when a history is empty or a column has none', async () => {
    const { page, context } = await openTracker({ scans });
    await page.waitForSelector('[data-testid="mover"]');
    await page.locator('[data-testid="insights-language"] button').click();
    await page.getByRole('option', { name: 'German' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="mover"]').length === 1);
    expect(await movers(page, 'movers-improving')).toEqual(['haushalt German GP 20 → 33 +13']);
    expect(await page.innerText('[data-testid="movers-declining"]')).toContain('No declining keywords found.');

    await page.getByRole('button', { name: /^haushalt/ }).click();
    await page.waitForSelector('[data-testid="history-card"]');
    await fake(page, (f) => {
      f.commands.cmd_get_rank_history = () => [];
    });
    await page.getByRole('button', { name: /^haushalt/ }).click();
    await page.waitForSelector('text=No history found for this keyword combination.');
    expect(await page.isVisible('[data-testid="history-card"]')).toBe(false);
    await context.close();
  });

  it('compares within one store, leaving out a keyword a store has seen once, and draws a single point in the middle', async () => {
    const split = [scan(1, { results: [result('solo', 90)] }), scan(2, { results: [result('solo', 100), result('solo', 20, 'Google Play')] })];
    const { page, context } = await openTracker({ scans: split });
    await page.waitForSelector('[data-testid="mover"]');
    expect(await movers(page, 'movers-improving')).toEqual(['solo English AS 90 → 100 +10']);
    expect(await page.innerText('[data-testid="movers-declining"]')).toContain('No declining keywords found.');
    await fake(page, (f) => {
      f.commands.cmd_get_rank_history = () => [{ position: 100, scanned_at: '2026-01-02 10:00:00', scan_id: 2 }];
    });
    await page.getByRole('button', { name: /^solo/ }).click();
    await page.waitForSelector('[data-testid="history-card"]');
    const points = await page.$$eval('[data-testid="trend-point"]', (gs) => gs.map((g) => [g.getAttribute('data-x'), g.textContent]));
    expect(points).toEqual([['200', '100']]);
    expect(await page.textContent('[data-testid="range-upper"]')).toBe('100');
    expect(await page.textContent('[data-testid="range-lower"]')).toBe('95');
    expect(await page.innerText('[data-testid="history-count"]')).toBe('1 data point');
    expect(await page.$$eval('[data-testid="history-row"] td:last-child', (tds) => tds.map((td) => td.textContent))).toEqual(['']);
    await context.close();
  });

  it('shows no mover columns without movers, and empty columns when nothing moved', async () => {
    const { page, context } = await openTracker({ scans: [scan(1, { results: [result('once', 50)] })] });
    await page.waitForFunction(() => !document.body.innerText.includes('Loading top movers...'));
    expect(await page.isVisible('[data-testid="movers-improving"]')).toBe(false);
    await context.close();

    const still = [scan(1, { results: [result('still', 50)] }), scan(2, { results: [result('still', 50)] })];
    const second = await openTracker({ scans: still });
    await second.page.waitForSelector('[data-testid="movers-improving"]');
    expect(await second.page.innerText('[data-testid="movers-improving"]')).toContain('No improving keywords found.');
    expect(await second.page.innerText('[data-testid="movers-declining"]')).toContain('No declining keywords found.');
    await second.context.close();
  });
});
