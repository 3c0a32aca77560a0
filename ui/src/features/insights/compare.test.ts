import { describe, expect, it } from 'vitest';
import { compareScans, type ComparedResult } from './compare';

const r = (translated_keyword: string, opportunity_score: number, store = 'App Store', language = 'en'): ComparedResult => ({
  translated_keyword,
  opportunity_score,
  store,
  language,
});

describe('comparing two scans', () => {
  it('classes keys and sorts new, improved, declined, removed, same, keeping order within a class', () => {
    const a = [r('same', 50), r('gone', 40), r('up', 30), r('down', 70), r('up2', 10)];
    const b = [r('down', 60), r('fresh', 80), r('up', 45), r('same', 50), r('up2', 20), r('fresh2', 5)];
    const c = compareScans(a, b);
    expect(c.rows.map((x) => [x.keyword, x.change])).toEqual([
      ['fresh', 'added'],
      ['fresh2', 'added'],
      ['up', 'improved'],
      ['up2', 'improved'],
      ['down', 'declined'],
      ['gone', 'removed'],
      ['same', 'same'],
    ]);
    expect(c.counts).toEqual({ added: 2, removed: 1, improved: 2, declined: 1, same: 1 });
    expect([c.onlyA, c.shared, c.onlyB]).toEqual([1, 4, 2]);
    expect(c.rows.find((x) => x.keyword === 'gone')).toMatchObject({ scoreA: 40, scoreB: null });
    expect(c.rows.find((x) => x.keyword === 'fresh')).toMatchObject({ scoreA: null, scoreB: 80 });
  });

  it('keeps one row per store and lets a later duplicate replace the earlier score', () => {
    const a = [r('kw', 40, 'App Store'), r('kw', 60, 'Google Play'), r('kw', 45, 'App Store')];
    const b = [r('kw', 45, 'App Store'), r('kw', 50, 'Google Play')];
    const c = compareScans(a, b);
    expect(c.rows.map((x) => [x.store, x.change, x.scoreA, x.scoreB])).toEqual([
      ['Google Play', 'declined', 60, 50],
      ['App Store', 'same', 45, 45],
    ]);
  });

  it('a scan against itself is all the same', () => {
    const a = [r('a', 10), r('b', 90, 'Google Play', 'de')];
    const c = compareScans(a, a);
    expect(c.rows.every((x) => x.change === 'same')).toBe(true);
    expect([c.onlyA, c.shared, c.onlyB]).toEqual([0, 2, 0]);
  });

  it('splits a key whose keyword holds the separator', () => {
    const [row] = compareScans([r('a|b', 10, 'App Store', 'fr')], []).rows;
    expect(row).toMatchObject({ language: 'fr', keyword: 'a|b', store: 'App Store' });
  });
});
