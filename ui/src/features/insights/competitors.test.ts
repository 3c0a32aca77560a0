import { describe, expect, it } from 'vitest';
import { competitorsCsv, jsonRecords, storeLink } from './competitorExport';
import {
  downloads,
  isMarketGap,
  isTopRated,
  shownCompetitors,
  shownDescription,
  type Competitor,
} from './competitors';

const app = (over: Partial<Competitor>): Competitor => ({
  app_id: 'com.example.app',
  name: 'App',
  store: 'Google Play',
  description: '',
  developer: null,
  avg_rating: null,
  rating_count: null,
  download_count: null,
  category: null,
  store_url: null,
  language: 'en',
  scan_id: 1,
  ...over,
});

const all = { search: '', store: '', language: '', tab: '' as const };

describe('competitor filters', () => {
  it.each([
    ['GP 1,000,000+ rated 3.9', app({ download_count: '1,000,000+', avg_rating: 3.9 }), true],
    ['GP 1,000,000+ rated 4.0', app({ download_count: '1,000,000+', avg_rating: 4.0 }), false],
    ['GP 50,000+ rated 3.0', app({ download_count: '50,000+', avg_rating: 3.0 }), false],
    ['GP unrated', app({ download_count: '5,000,000+', avg_rating: 0 }), false],
    ['AS 5000 ratings rated 3.5', app({ store: 'App Store', rating_count: 5000, avg_rating: 3.5 }), true],
    ['AS 4999 ratings rated 3.5', app({ store: 'App Store', rating_count: 4999, avg_rating: 3.5 }), false],
    ['AS many downloads but few ratings', app({ store: 'App Store', download_count: '1,000,000+', avg_rating: 3 }), false],
  ])('market gap: %s', (_name, a, expected) => {
    expect(isMarketGap(a)).toBe(expected);
  });

  it('reads the digits of a download text', () => {
    expect(downloads(app({ download_count: '1,000,000+' }))).toBe(1000000);
    expect(downloads(app({ download_count: 'many' }))).toBe(0);
    expect(downloads(app({ download_count: null }))).toBe(0);
  });

  it('top rated keeps the 50 most-rated, the better rating first among equal counts', () => {
    const list = Array.from({ length: 120 }, (_, i) => app({ app_id: `a${i}`, name: `A${i}`, rating_count: 100 + i, avg_rating: 4.5 }));
    list.push(app({ app_id: 'tie-low', rating_count: 219, avg_rating: 4.1 }), app({ app_id: 'few', rating_count: 99, avg_rating: 5 }));
    const shown = shownCompetitors(list, { ...all, tab: 'top-rated' });
    expect(shown).toHaveLength(50);
    expect(shown[0].rating_count).toBe(219);
    expect(shown.slice(0, 2).map((a) => a.app_id)).toEqual(['a119', 'tie-low']);
    expect(shown.at(-1)!.rating_count).toBe(219 - 48);
    expect(isTopRated(list.at(-1)!)).toBe(false);
  });

  it('market gap sorts by ratings, the worse rating first among equal counts', () => {
    const list = [
      app({ app_id: 'b', store: 'App Store', rating_count: 9000, avg_rating: 3.8 }),
      app({ app_id: 'a', store: 'App Store', rating_count: 9000, avg_rating: 2.1 }),
      app({ app_id: 'c', store: 'App Store', rating_count: 20000, avg_rating: 3.9 }),
    ];
    expect(shownCompetitors(list, { ...all, tab: 'market-gap' }).map((a) => a.app_id)).toEqual(['c', 'a', 'b']);
  });

  it('searches name, developer and category without case, then store and language', () => {
    const list = [
      app({ app_id: '1', name: 'Budget Pal', language: 'en' }),
      app({ app_id: '2', name: 'Other', developer: 'BUDGET Corp', store: 'App Store', language: 'de' }),
      app({ app_id: '3', name: 'Third', category: 'Finance & budget', language: 'de' }),
      app({ app_id: '4', name: 'Unrelated' }),
    ];
    const ids = (f: Partial<typeof all>) => shownCompetitors(list, { ...all, ...f }).map((a) => a.app_id);
    expect(ids({ search: 'budget' })).toEqual(['1', '2', '3']);
    expect(ids({ search: 'budget', store: 'Google Play' })).toEqual(['1', '3']);
    expect(ids({ search: 'budget', language: 'de' })).toEqual(['2', '3']);
  });
});

describe('competitor descriptions', () => {
  it('turns br tags into line breaks, drops other tags, cuts after 1000 characters', () => {
    const line = 'x'.repeat(295);
    const stored = `<b>${line}</b><br>${line}<BR/>${line}<br />${line}`;
    expect(stored.length).toBeGreaterThan(1000);
    const shown = shownDescription(stored);
    expect(shown.split('\n').map((l) => l.length).slice(0, 3)).toEqual([295, 295, 295]);
    expect(shown.endsWith('...')).toBe(true);
    expect(shown.length).toBe(1003);
    expect(shownDescription('Short<br>text')).toBe('Short\ntext');
  });
});

describe('competitor exports', () => {
  const group = (n: number) => n.toLocaleString('en-US');

  it('writes every cell quoted, quotes doubled, line breaks as one blank, formula signs guarded', () => {
    const csv = competitorsCsv(
      [
        app({ name: 'Say "hi"\r\n\nnow', avg_rating: 4.25, rating_count: 12345, developer: '=HYPERLINK("x")', description: '<p>Hello</p>' }),
        app({ name: 'Plain', store: 'App Store', app_id: '123', language: '' }),
      ],
      group,
    );
    const [header, first, second, ...rest] = csv.split('\n');
    expect(rest).toEqual([]);
    expect(header).toBe('\uFEFFName,Store,Language,Rating,Rating Count,Downloads,Developer,Category,App ID,Store URL,Description');
    expect(first).toBe(
      [
        '"Say ""hi"" now"',
        '"Google Play"',
        '"en"',
        '"4.3"',
        '"12,345"',
        '""',
        `"'=HYPERLINK(""x"")"`,
        '""',
        '"com.example.app"',
        '"https://play.google.com/store/apps/details?id=com.example.app&hl=en&gl=us"',
        '"Hello"',
      ].join(','),
    );
    expect(second).toContain('"https://apps.apple.com/us/app/id123?l=en"');
  });

  it('links to the stored address in the app language, else a built one', () => {
    expect(storeLink(app({ store: 'App Store', store_url: 'https://apps.apple.com/us/app/x/id9', language: 'fr' }))).toBe(
      'https://apps.apple.com/fr/app/x/id9',
    );
    expect(storeLink(app({ app_id: 'word', language: 'de' }))).toBe(
      'https://play.google.com/store/search?q=word&c=apps&hl=de&gl=de',
    );
  });

  it('keeps the JSON keys in order with tags removed', () => {
    const [rec] = jsonRecords([app({ description: 'A<br>B', rating_count: 7 })]);
    expect(Object.keys(rec)).toEqual([
      'name',
      'store',
      'language',
      'avg_rating',
      'rating_count',
      'download_count',
      'developer',
      'category',
      'app_id',
      'store_url',
      'description',
    ]);
    expect(rec.description).toBe('AB');
    expect(rec.rating_count).toBe(7);
  });
});
