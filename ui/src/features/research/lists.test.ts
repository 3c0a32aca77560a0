import { describe, expect, it } from 'vitest';
import { favoritesCsv, favoritesPrefill } from './favorites';
import { filterHistory, nextSort, rescanPrefill, sortHistory } from './history';
import { plural, rangeFooter } from './lists';
import type { FavoriteEntry, ScanSummary } from './types';

const scan = (id: number, app_idea: string, result_count: number): ScanSummary => ({
  id, app_idea, result_count, timestamp: '2026-01-01 10:00:00', chosen_languages: 'en, de', error_count: 0, status: 'done',
});
const fav = (over: Partial<FavoriteEntry>): FavoriteEntry => ({
  id: 1, keyword: 'k', language: 'en', score: null, score_label: null, store: null, source_scan_id: null, notes: '', created_at: '', ...over,
});

describe('history list', () => {
  const rows = [scan(1, 'Budget app', 5), scan(2, 'alarm', 1), scan(3, 'Focus', 9)];

  it('finds by idea, sorts by date, name and results', () => {
    expect(filterHistory(rows, '  BUD ').map((r) => r.id)).toEqual([1]);
    expect(sortHistory(rows, 'date', 'desc').map((r) => r.id)).toEqual([3, 2, 1]);
    expect(sortHistory(rows, 'name', 'asc').map((r) => r.id)).toEqual([2, 1, 3]);
    expect(sortHistory(rows, 'results', 'asc').map((r) => r.id)).toEqual([2, 1, 3]);
  });

  it('flips the active key and starts others in their own direction', () => {
    expect(nextSort({ key: 'date', dir: 'desc' }, 'date')).toEqual({ key: 'date', dir: 'asc' });
    expect(nextSort({ key: 'date', dir: 'desc' }, 'name')).toEqual({ key: 'name', dir: 'asc' });
    expect(nextSort({ key: 'name', dir: 'asc' }, 'date')).toEqual({ key: 'date', dir: 'desc' });
  });

  it('re-scans with the stored idea and trimmed languages', () => {
    expect(rescanPrefill(scan(1, 'Custom keywords: a...', 0))).toEqual({ idea: 'Custom keywords: a...', languages: ['en', 'de'] });
  });

  it('writes footers', () => {
    expect(rangeFooter(34, 2, 10, ' scans', '0 scans')).toBe('11–20 of 34 scans');
    expect(rangeFooter(34, 4, 10, ' scans', '0 scans')).toBe('31–34 of 34 scans');
    expect(rangeFooter(0, 1, 10, ' scans', '0 scans')).toBe('0 scans');
    expect([plural(1, 'scan'), plural(2, 'lang')]).toEqual(['1 scan', '2 langs']);
  });
});

describe('favourites', () => {
  it('exports quoted, formula-safe texts with empty nulls', () => {
    expect(favoritesCsv([fav({ keyword: '+x "y"', score: 80, score_label: 'Golden Opportunity', store: 'App Store', notes: '-n' }), fav({}), fav({ language: '@x', score_label: '=L' })])).toBe(
      'Keyword,Language,Score,Label,Store,Notes\n' +
        `"'+x ""y""","en",80,"Golden Opportunity","App Store","'-n"\n` +
        '"k","en",,,,""\n' +
        `"k","'@x",,"'=L",,""`,
    );
  });

  it('scans favourites in their distinct languages', () => {
    expect(favoritesPrefill([fav({ keyword: 'a', language: 'de' }), fav({ keyword: 'b', language: '' }), fav({ keyword: 'c', language: 'de' })])).toEqual({
      idea: '', languages: ['de'], customKeywords: ['a', 'b', 'c'],
    });
    expect(favoritesPrefill([fav({ language: '' })]).languages).toEqual(['en']);
  });
});
