import { describe, expect, it } from 'vitest';
import {
  appendTargets,
  appIdFromStoreUrl,
  publishRefusal,
  counterTone,
  coverage,
  generatedAll,
  generatedFor,
  gradeOf,
  normaliseLanguage,
  normaliseStore,
  parseTargets,
  percentTone,
  rangeText,
  scanIdeaHref,
  scanKeywords,
  shownGaps,
  storeFromUrl,
  usedBy,
} from './logic';
import { parseSlides } from './sizes';

const empty = { app_name: '', subtitle: '', keywords: '', description: '', short_description: '', promotional_text: '' };

describe('field counters', () => {
  it.each([
    [24, 30, 'hint'],
    [25, 30, 'warn'],
    [30, 30, 'warn'],
    [31, 30, 'danger'],
    [0, 80, 'hint'],
  ])('%i of %i is %s', (n, limit, tone) => expect(counterTone(n, limit)).toBe(tone));
});

describe('target keywords and coverage', () => {
  it('reads unreadable or non-list texts as no keywords', () => {
    for (const t of ['', 'nope', '{"a":1}', 'null', undefined]) expect(parseTargets(t)).toEqual([]);
    expect(parseTargets('["a", 3, "b"]')).toEqual(['a', 'b']);
  });
  it('counts a keyword inside a longer word, case-insensitively', () => {
    const c = coverage({ ...empty, description: 'Best meal planner' }, ['Meal Plan', 'recipes']);
    expect(c).toEqual({ covered: ['Meal Plan'], missing: ['recipes'], percent: 50 });
    expect(percentTone(c.percent)).toBe('warn');
    expect(percentTone(80)).toBe('green');
    expect(percentTone(49)).toBe('danger');
  });
  it('ignores the brand name and what is new', () => {
    const c = coverage({ ...empty, brand_name: 'recipes', whats_new: 'recipes' } as any, ['recipes']);
    expect(c.covered).toEqual([]);
  });
  it('appends only keywords that are not targets yet, in the order given', () => {
    expect(appendTargets(['a', 'b'], ['cherry', 'b', 'apple', 'cherry'])).toEqual({ list: ['a', 'b', 'cherry', 'apple'], added: ['cherry', 'apple'] });
  });
});

describe('store app identifiers', () => {
  it.each([
    ['https://play.google.com/store/apps/details?id=com.example.app&hl=de', 'play', 'com.example.app'],
    ['com.example.app', 'play', 'com.example.app'],
    ['  com.example.app ', 'play', 'com.example.app'],
    ['example', 'play', ''],
    ['1com.example', 'play', ''],
    ['', 'play', ''],
    ['https://apps.apple.com/us/app/recipes/id123456789', 'apple', '123456789'],
    ['https://apps.apple.com/us/app/idea/id123?l=en', 'apple', '123'],
    ['123456789', 'apple', '123456789'],
    ['12a', 'apple', ''],
    ['https://apps.apple.com/us/app/recipes', 'apple', ''],
  ] as const)('%s (%s) gives "%s"', (url, kind, id) => expect(appIdFromStoreUrl(url, kind)).toBe(id));
});

describe('publish groups', () => {
  const apple = (id: number, language: string, app_url: string) => ({ id, language, store: 'app_store', app_url });
  it.each([
    ['one app in the chosen store', [apple(7, 'en', '42'), apple(9, 'de', 'https://apps.apple.com/app/x/id42')], 'app_store', '42', null],
    ['another store, named by id and language, against the chosen one', [apple(7, 'en', '42'), { id: 9, language: 'de', store: 'google_play', app_url: 'com.x.y' }], 'app_store', '42',
      'Listing 9 (de) is for Google Play, not App Store: a run publishes one app in one store'],
    ['the chosen Google Play against an App Store listing that sorts first', [apple(3, 'de', '42'), { id: 4, language: 'en', store: 'google_play', app_url: 'com.x.y' }], 'google_play', 'com.x.y',
      'Listing 3 (de) is for App Store, not Google Play: a run publishes one app in one store'],
    ['another app', [apple(7, 'en', '42'), apple(8, 'fr', '43')], 'app_store', '42', 'Listing 8 (fr) is for 43, not 42: a run publishes one app in one store'],
    ['no store URL', [apple(7, 'en', '42'), apple(8, 'fr', '')], 'app_store', '42',
      'Listing 8 (fr) is for no app (no store URL), not 42: a run publishes one app in one store'],
  ] as const)('%s', (_, listings, store, appId, refusal) => expect(publishRefusal(listings, store, appId)).toBe(refusal));
});

describe('regeneration replies', () => {
  const reply = { title: 'T', app_name: '', subtitle: 'sub', short_description: 'short', description: 'd', keywords: '' };
  it('takes the first text for one field, in reply order', () => {
    expect(generatedFor(reply, 'google_play', 'short_description')).toBe('sub');
    expect(generatedFor(reply, 'app_store', 'subtitle')).toBe('sub');
    expect(generatedFor(reply, 'app_store', 'app_name')).toBe('T');
    expect(generatedFor(reply, 'app_store', 'keywords')).toBeUndefined();
  });
  it('lets later keys win for all fields and keeps fields without text', () => {
    expect(generatedAll(reply, 'google_play')).toEqual({ app_name: 'T', short_description: 'short', description: 'd' });
    expect(generatedAll({ title: 'T', app_name: 'A' }, 'app_store')).toEqual({ app_name: 'A' });
  });
});

describe('create dialog', () => {
  it('normalises record languages and stores', () => {
    expect(['EN', 'German', 'japanese', 'fil', 'Klingon'].map(normaliseLanguage)).toEqual(['en', 'de', 'ja', 'fil', 'klingon']);
    expect(['App Store', 'app_store', 'Google Play', 'google_play', 'other'].map(normaliseStore)).toEqual(['app_store', 'app_store', 'google_play', 'google_play', 'other']);
  });
  it('grades 85, 70, 40, 39 as high, medium, medium, low', () => {
    expect([85, 70, 40, 39].map(gradeOf)).toEqual(['high', 'medium', 'medium', 'low']);
  });
  it('orders the scan keywords of a store and language by score', () => {
    const records = [
      { language: 'de', store: 'Google Play', translated_keyword: 'a', opportunity_score: 10 },
      { language: 'de', store: 'Google Play', translated_keyword: 'b', opportunity_score: null },
      { language: 'de', store: 'App Store', translated_keyword: 'c', opportunity_score: 90 },
      { language: 'en', store: 'Google Play', translated_keyword: 'd', opportunity_score: 90 },
      { language: 'de', store: 'Google Play', translated_keyword: 'e', opportunity_score: 50 },
    ];
    expect(scanKeywords(records, 'de', 'google_play')).toEqual([
      { keyword: 'e', score: 50 },
      { keyword: 'a', score: 10 },
      { keyword: 'b', score: 0 },
    ]);
  });
  it('chooses the store from a typed URL', () => {
    expect(storeFromUrl('https://play.google.com/store/apps/details?id=x.y', 'app_store')).toBe('google_play');
    expect(storeFromUrl('https://apps.apple.com/us/app/id1', 'google_play')).toBe('app_store');
    expect(storeFromUrl('https://example.com', 'google_play')).toBe('google_play');
  });
  it('builds the research address from the non-empty parts', () => {
    expect(scanIdeaHref(['Recipe Box', '', 'Plan & cook'], 'de')).toBe('/?scanIdea=Recipe%20Box%0A%0APlan%20%26%20cook&scanLang=de');
  });
});

describe('keyword gaps', () => {
  const gap = (keyword: string, n: number, is_yours = false) => ({
    keyword,
    is_yours,
    competitors: Array.from({ length: n }, (_, i) => ({ name: 'ABCDE'[i] ?? `X${i}`, url: null })),
  });
  const gaps = [gap('apple', 1), gap('Banana', 3, true), gap('cherry', 3), gap('date', 5)];
  it('filters, searches and sorts by competitors, ties in reply order', () => {
    expect(shownGaps(gaps, 'all', '').map((g) => g.keyword)).toEqual(['date', 'Banana', 'cherry', 'apple']);
    expect(shownGaps(gaps, 'gaps', '').map((g) => g.keyword)).toEqual(['date', 'cherry', 'apple']);
    expect(shownGaps(gaps, 'yours', 'ban').map((g) => g.keyword)).toEqual(['Banana']);
    expect(shownGaps(gaps, 'all', 'AN').map((g) => g.keyword)).toEqual(['Banana']);
  });
  it('names two competitors and counts the rest', () => {
    expect(usedBy(gap('x', 5))).toBe('A, B +3');
    expect(usedBy(gap('x', 2))).toBe('A, B');
    expect(usedBy(gap('x', 0))).toBe('');
  });
  it('writes the footer range', () => {
    expect(rangeText(0, 15, 40)).toBe('1–15 of 40');
    expect(rangeText(2, 15, 40)).toBe('31–40 of 40');
    expect(rangeText(0, 15, 0)).toBe('');
  });
});

describe('slides', () => {
  it('reads empty or broken texts as no slides', () => {
    expect(parseSlides('')).toEqual([]);
    expect(parseSlides('{')).toEqual([]);
    expect(parseSlides('{"a":1}')).toEqual([]);
  });
});
