import { describe, expect, it } from 'vitest';
import { checkScan, customKeywordsIdea, parseKeywordList, prefillFromQuery, type ScanFormValues, type ScanSettings } from './scanForm';

const settings: ScanSettings = { apiBaseUrl: 'http://127.0.0.1:8080/v1', apiKey: '', modelName: '', chromePath: '', headless: true };
const form = (over: Partial<ScanFormValues>): ScanFormValues => ({
  type: 'idea', ideaText: '', keywordsText: '', languages: ['en'], maxKeywords: 10, ...over,
});

describe('keyword list', () => {
  it('splits at commas and line breaks, trims, drops empties and repeats, keeps 50', () => {
    expect(parseKeywordList('a, b, a\nb,, c')).toEqual(['a', 'b', 'c']);
    expect(parseKeywordList('x\r\n y ,\n\n')).toEqual(['x', 'y']);
    expect(parseKeywordList('A,a')).toEqual(['A', 'a']);
    const sixty = Array.from({ length: 60 }, (_, i) => `k${i}`);
    expect(parseKeywordList(sixty.join('\n'))).toEqual(sixty.slice(0, 50));
  });

  it('names a keywords scan by its first three keywords, always followed by three dots', () => {
    expect(customKeywordsIdea(['a', 'b'])).toBe('Custom keywords: a, b...');
    expect(customKeywordsIdea(['a', 'b', 'c', 'd'])).toBe('Custom keywords: a, b, c...');
  });
});

describe('checks before a scan', () => {
  it.each([
    [form({ type: 'keywords', keywordsText: ' ,\n' }), settings, 'research.enterKeywordError'],
    [form({ ideaText: '   ' }), settings, 'research.enterIdeaError'],
    [form({ type: 'url', ideaText: '' }), settings, 'research.enterIdeaError'],
    [form({ ideaText: 'x', languages: [] }), settings, 'research.selectLanguageError'],
    [form({ ideaText: 'x' }), { ...settings, apiBaseUrl: '' }, 'research.configureAiError'],
    // A keywords scan still needs the model, so it is refused too instead of going to a dummy address.
    [form({ type: 'keywords', keywordsText: 'a' }), { ...settings, apiBaseUrl: '' }, 'research.configureAiError'],
  ])('refuses %#', (values, s, key) => {
    expect(checkScan(values, s, 1)).toEqual({ ok: false, errorKey: key });
  });

  it('sends the trimmed idea and the settings, empty ones as null', () => {
    const c = checkScan(form({ ideaText: '  focus app ', languages: ['de', 'en'], maxKeywords: 7 }), settings, 3);
    expect(c).toEqual({
      ok: true,
      idea: 'focus app',
      args: {
        idea: 'focus app',
        languages: ['de', 'en'],
        aiConfig: { api_base_url: 'http://127.0.0.1:8080/v1', api_key: null, model_name: 'unused' },
        maxKeywords: 7,
        customKeywords: null,
        chromePath: null,
        headless: true,
        projectId: 3,
      },
    });
  });

  it('sends the keyword list and its made-up idea for the keywords type', () => {
    const c = checkScan(form({ type: 'keywords', keywordsText: 'a\nb', ideaText: 'ignored' }), { ...settings, apiKey: 'k', modelName: 'm', chromePath: '/c', headless: false }, 1);
    expect(c.ok && c.args).toMatchObject({
      idea: 'Custom keywords: a, b...',
      customKeywords: ['a', 'b'],
      aiConfig: { api_key: 'k', model_name: 'm' },
      chromePath: '/c',
      headless: false,
    });
  });
});

describe('prefill from the address', () => {
  it.each([
    ['keywords=' + encodeURIComponent('["a","b"]'), { idea: '', languages: ['en'], customKeywords: ['a', 'b'] }],
    ['keywords=' + encodeURIComponent(encodeURIComponent('["a"]')), { idea: '', languages: ['en'], customKeywords: ['a'] }],
    ['keywords=not-json&scanIdea=x', null],
    ['keywords=%7B%7D', null],
    ['scanIdea=Timer&scanLang=de', { idea: 'Timer', languages: ['de'] }],
    ['scanIdea=Timer', { idea: 'Timer', languages: ['en'] }],
    ['other=1', null],
  ])('%s', (query, prefill) => {
    expect(prefillFromQuery(new URLSearchParams(query))).toEqual(prefill);
  });
});
