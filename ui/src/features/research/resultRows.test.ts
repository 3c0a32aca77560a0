import { describe, expect, it } from 'vitest';
import type { KeywordResult } from '../../api/types';
import { favoriteFor, filterRows, markFor, mergeResults, moverMarks, resultsCsv, rowStats, sortRows, type SortDir, type SortKey } from './resultRows';

const kr = (over: Partial<KeywordResult>): KeywordResult => ({
  language: 'en', english_keyword: 'k', translated_keyword: 'k', opportunity_score: 50, score_label: 'Medium Competition',
  top_app_titles: [], store: 'Google Play', ...over,
});

describe('merging results', () => {
  it('makes one row per language and English keyword, standing where its latest result came', () => {
    const rows = mergeResults([
      kr({ english_keyword: 'a', opportunity_score: 30, top_app_titles: ['A1', 'A2'] }),
      kr({ english_keyword: 'b', store: 'App Store', opportunity_score: 80 }),
      kr({ english_keyword: 'a', store: 'App Store', opportunity_score: 60, top_app_titles: ['X'] }),
      kr({ english_keyword: 'a', language: 'de', translated_keyword: 'a-de' }),
    ]);
    expect(rows.map((r) => r.key)).toEqual(['en::b', 'en::a', 'de::a']);
    expect(rows[1]).toMatchObject({ gp_score: 30, as_score: 60, best_score: 60, gp_apps: 2, as_apps: 1, gp_top_apps: ['A1', 'A2'] });
    expect(rows[0]).toMatchObject({ best_score: 80, gp_apps: 0 });
    expect(rows[0].gp_score).toBeUndefined();
  });

  it('updates a rescored keyword in place and moves it to the end, keeping the latest values', () => {
    const rows = mergeResults([
      kr({ english_keyword: 'a', download_count: '1K+', category: 'Tools' }),
      kr({ english_keyword: 'b' }),
      kr({ english_keyword: 'a', opportunity_score: 90, score_label: '', download_count: '', volume_score: 12.6, difficulty_score: 70 }),
    ]);
    expect(rows.map((r) => r.english_keyword)).toEqual(['b', 'a']);
    expect(rows[1]).toMatchObject({ gp_score: 90, score_label: 'Medium Competition', download_count: '1K+', category: 'Tools', volume_score: 12.6 });
  });

  it('counts golden rows, the rounded mean and languages', () => {
    const rows = mergeResults([kr({ english_keyword: 'a', opportunity_score: 71 }), kr({ english_keyword: 'b', opportunity_score: 70, language: 'de' })]);
    expect(rowStats(rows)).toEqual({ rows: 2, golden: 1, average: 71, languages: 2 });
    expect(rowStats([])).toEqual({ rows: 0, golden: 0, average: 0, languages: 0 });
  });
});

describe('filters and sorting', () => {
  const rows = mergeResults([
    kr({ english_keyword: 'Focus timer', translated_keyword: 'Fokus Timer', language: 'de', opportunity_score: 75 }),
    kr({ english_keyword: 'alarm', opportunity_score: 20 }),
    kr({ english_keyword: 'Budget', opportunity_score: 50 }),
  ]);

  it('matches either keyword without case, the language and a minimum best score', () => {
    expect(filterRows(rows, { text: 'fokus', language: '', minScore: 0 }).map((r) => r.english_keyword)).toEqual(['Focus timer']);
    expect(filterRows(rows, { text: '', language: 'en', minScore: 50 }).map((r) => r.english_keyword)).toEqual(['Budget']);
  });

  it('sorts by keyword, language or score in both directions', () => {
    expect(sortRows(rows, 'keyword', 'asc').map((r) => r.english_keyword)).toEqual(['alarm', 'Budget', 'Focus timer']);
    expect(sortRows(rows, 'score', 'desc').map((r) => r.best_score)).toEqual([75, 50, 20]);
    expect(sortRows(rows, 'language', 'asc')[0].language).toBe('de');
  });

  it('orders rows of equal value by keyword, then language, then store, whatever order they came in', () => {
    const results = [
      kr({ english_keyword: 'timer', language: 'de', opportunity_score: 60 }),
      kr({ english_keyword: 'alarm', language: 'fr', store: 'App Store', opportunity_score: 60 }),
      kr({ english_keyword: 'timer', language: 'en', store: 'App Store', opportunity_score: 60 }),
      kr({ english_keyword: 'alarm', language: 'de', opportunity_score: 60 }),
      kr({ english_keyword: 'zen', language: 'de', opportunity_score: 90 }),
      kr({ english_keyword: 'alarm', language: 'en', opportunity_score: 60 }),
    ];
    const expected: Record<string, string[]> = {
      'score desc': ['de::zen', 'de::alarm', 'en::alarm', 'fr::alarm', 'de::timer', 'en::timer'],
      'score asc': ['de::alarm', 'en::alarm', 'fr::alarm', 'de::timer', 'en::timer', 'de::zen'],
      'language asc': ['de::alarm', 'de::timer', 'de::zen', 'en::alarm', 'en::timer', 'fr::alarm'],
      'language desc': ['fr::alarm', 'en::alarm', 'en::timer', 'de::alarm', 'de::timer', 'de::zen'],
      'keyword desc': ['de::zen', 'de::timer', 'en::timer', 'de::alarm', 'en::alarm', 'fr::alarm'],
    };
    // Every rotation and the reverse of the arrival order.
    const orders = results.map((_, i) => [...results.slice(i), ...results.slice(0, i)]);
    orders.push([...results].reverse());
    for (const order of orders) {
      const merged = mergeResults(order);
      for (const [name, keys] of Object.entries(expected)) {
        const [key, dir] = name.split(' ') as [SortKey, SortDir];
        expect(sortRows(merged, key, dir).map((r) => r.key), name).toEqual(keys);
      }
    }
  });
});

describe('exports and favourites', () => {
  it('writes the CSV with quoted, formula-safe texts and rounded scores', () => {
    const rows = mergeResults([
      kr({ english_keyword: '=cmd', translated_keyword: 'say "x"', top_app_titles: ['A', '@B'], volume_score: 12.5, difficulty_score: 3.4 }),
      kr({ english_keyword: 'n', store: 'App Store', opportunity_score: 5 }),
      kr({ language: '=1+1', english_keyword: 'm' }),
    ]);
    expect(resultsCsv(rows)).toBe(
      'Language,English Keyword,Translated Keyword,GP Score,AS Score,Best Score,Volume,Difficulty,GP Top Apps,AS Top Apps\n' +
        `"en","'=cmd","say ""x""",50,,50,13,3,"A; @B",""\n` +
        '"en","n","k",,5,5,,,"",""\n' +
        `"'=1+1","m","k",50,,50,,,"",""`,
    );
  });

  it('keeps the field order of a row in its JSON form', () => {
    const [row] = mergeResults([kr({ store: 'App Store', volume_score: 1 }), kr({ avg_rating: 4 })]);
    expect(Object.keys(row)).toEqual([
      'key', 'language', 'english_keyword', 'translated_keyword', 'gp_apps', 'as_apps', 'gp_top_apps', 'as_top_apps',
      'gp_top_app_urls', 'as_top_app_urls', 'best_score', 'score_label', 'order', 'as_score', 'volume_score', 'gp_score', 'avg_rating',
    ]);
  });

  it.each([
    [[kr({ store: 'App Store', opportunity_score: 40 })], 'App Store'],
    [[kr({ opportunity_score: 40 })], 'Google Play'],
    [[kr({ opportunity_score: 40 }), kr({ store: 'App Store', opportunity_score: 40 })], 'Google Play'],
    [[kr({ opportunity_score: 39 }), kr({ store: 'App Store', opportunity_score: 40 })], 'App Store'],
  ])('saves a favourite under the better store %#', (results, store) => {
    expect(favoriteFor(mergeResults(results)[0], 4)).toEqual({
      id: 0, keyword: 'k', language: 'en', score: 40, score_label: 'Medium Competition', store, source_scan_id: 4, notes: '', created_at: '',
    });
  });

  it('marks movers beyond three points', () => {
    const m = moverMarks([
      { keyword: 'a', language: 'en', store: 'Google Play', latest_score: 9, prev_score: 5, delta: 4 },
      { keyword: 'b', language: 'en', store: 'Google Play', latest_score: 2, prev_score: 5, delta: -3 },
      { keyword: 'c', language: 'de', store: 'App Store', latest_score: 1, prev_score: 5, delta: -4 },
    ]);
    expect([m.get('a|en|Google Play')?.direction, m.get('b|en|Google Play')?.direction, m.get('c|de|App Store')?.direction]).toEqual([1, 0, -1]);
  });

  it("marks a row with its best store's mover only", () => {
    const marks = moverMarks([
      { keyword: 'k', language: 'en', store: 'Google Play', latest_score: 60, prev_score: 40, delta: 20 },
      { keyword: 'k', language: 'en', store: 'App Store', latest_score: 30, prev_score: 50, delta: -20 },
      { keyword: 'n', language: 'en', store: 'App Store', latest_score: 30, prev_score: 20, delta: 10 },
    ]);
    const [k, n, fresh] = mergeResults([
      kr({ opportunity_score: 60 }),
      kr({ store: 'App Store', opportunity_score: 30 }),
      kr({ english_keyword: 'n', translated_keyword: 'n', opportunity_score: 70 }),
      kr({ english_keyword: 'n', translated_keyword: 'n', store: 'App Store', opportunity_score: 30 }),
      kr({ english_keyword: 'f', translated_keyword: 'f', store: 'App Store' }),
    ]);
    expect(markFor(marks, k)).toEqual({ direction: 1, delta: 20, store: 'Google Play' });
    // Google Play's score is the best and it has no earlier scan: no mark from the other store.
    expect(markFor(marks, n)).toBeUndefined();
    expect(markFor(marks, fresh)).toBeUndefined();
  });
});
