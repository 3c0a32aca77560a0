// The comparison page: two stored scans side by side, filtered by change and paged.
import { describe, expect, it } from 'vitest';
import { goTo, result, scan } from './insights-fixtures';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

const scans = [
  scan(3, {
    results: [
      result('budget', 40),
      result('budget', 55, 'Google Play'),
      result('savings', 70),
      result('expense', 30),
      result('gone', 20, 'App Store', 'de'),
    ],
  }),
  scan(5, {
    results: [result('budget', 48), result('budget', 50, 'Google Play'), result('savings', 70), result('fresh', 81)],
  }),
];

const rows = (page: import('playwright-core').Page) =>
  page.$$eval('[data-testid="compare-row"]', (trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent?.trim())));

describe('comparing two scans', () => {
  it('sorts the rows by change and shows counts, scores and deltas', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/compare/3/5', { seed: { scans } });
    await page.waitForSelector('[data-testid="compare-row"]');
    expect(await page.textContent('h1')).toContain('Compare #3 vs #5');
    expect(await rows(page)).toEqual([
      ['New', 'fresh', 'English', 'App Store', '—', '81', '—'],
      ['Improved', 'budget', 'English', 'App Store', '40', '48', '+8'],
      ['Declined', 'budget', 'English', 'Google Play', '55', '50', '-5'],
      ['Removed', 'expense', 'English', 'App Store', '30', '—', '—'],
      ['Removed', 'gone', 'German', 'App Store', '20', '—', '—'],
      ['Same', 'savings', 'English', 'App Store', '70', '70', '0'],
    ]);
    const counts = (await page.innerText('[data-testid="compare-key-counts"]')).replace(/\s+/g, ' ');
    expect(counts).toContain('2 Only #3');
    expect(counts).toContain('3 Shared');
    expect(counts).toContain('1 Only #5');
    const summary = (await page.innerText('[data-testid="compare-summary"]')).replace(/\s+/g, ' ');
    expect(summary).toBe('2 gained | 3 lost | 6 total');
    expect(await page.textContent('[data-testid="compare-footer"] [data-footer]')).toBe('1–6 of 6');
    expect(await fake(page, (f) => f.callsOf('cmd_get_detailed_scan'))).toEqual([{ scanId: 3 }, { scanId: 5 }]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('filters by a change tab, offering only classes that occur', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/compare/3/5', { seed: { scans } });
    await page.waitForSelector('[data-testid="compare-row"]');
    const tabs = await page.$$eval('[role="tab"]', (els) => els.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
    expect(tabs).toEqual(['All 6', 'New 1', 'Removed 2', 'Improved 1', 'Declined 1', 'Same 1']);
    await page.getByRole('tab', { name: /Removed/ }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="compare-row"]').length === 2);
    expect((await rows(page)).map((r) => r[1])).toEqual(['expense', 'gone']);
    expect(await page.textContent('[data-testid="compare-footer"] [data-footer]')).toBe('1–2 of 2');
    await context.close();
  });

  it('a scan against itself is all the same; a failed load shows an empty comparison and the error', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/compare/5/5', { seed: { scans } });
    await page.waitForSelector('[data-testid="compare-row"]');
    expect(new Set((await rows(page)).map((r) => r[0]))).toEqual(new Set(['Same']));
    expect((await page.innerText('[data-testid="compare-summary"]')).replace(/\s+/g, ' ')).toBe('0 gained | 0 lost | 4 total');
    await context.close();

    const failed = await openApp(h.browser, h.server, '/insights', { seed: { scans } });
    await fake(failed.page, (f) => f.hold('cmd_get_detailed_scan'));
    await goTo(failed.page, '/compare/3/9');
    await failed.page.waitForSelector('text=Loading comparison...');
    await fake(failed.page, (f) => {
      f.failures.set('cmd_get_detailed_scan', 'database is locked');
      f.release('cmd_get_detailed_scan');
    });
    await failed.page.waitForSelector('text=Failed to load comparison: database is locked');
    expect(await failed.page.textContent('[data-testid="compare-footer"] [data-footer]')).toBe('0 keywords');
    await failed.context.close();
  });

  it('pages through many rows and goes back to page 1 on a new page size', async () => {
    const many = Array.from({ length: 30 }, (_, i) => result(`kw${String(i).padStart(2, '0')}`, i));
    const { page, context } = await openApp(h.browser, h.server, '/compare/1/2', {
      seed: { scans: [scan(1, { results: many }), scan(2, { results: many })] },
    });
    await page.waitForSelector('[data-testid="compare-row"]');
    expect(await page.textContent('[data-testid="compare-footer"] [data-footer]')).toBe('1–25 of 30');
    await page.getByRole('button', { name: '2', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="compare-footer"] [data-footer]')?.textContent === '26–30 of 30');
    expect(await page.locator('[data-testid="compare-row"]').count()).toBe(5);
    await page.getByRole('button', { name: 'Page size' }).click();
    await page.getByRole('option', { name: '50 / page' }).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="compare-footer"] [data-footer]')?.textContent === '1–30 of 30');
    await context.close();
  });
});
