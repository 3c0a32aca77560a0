import { createEffect, createRoot } from 'solid-js';
import { describe, expect, it } from 'vitest';
import { en } from './en';
import { createI18n, fill, isLocale, lookup, UI_LOCALES } from './index';

const ko = { 'nav.research': '리서치', 'app.title': 'Ostrel' };
const es = { 'nav.research': 'Investigación' };

describe('lookup and placeholders', () => {
  it('takes the language, then English, then the key', () => {
    expect(lookup(es, 'nav.research')).toBe('Investigación');
    expect(lookup(es, 'nav.settings')).toBe('Settings');
    expect(lookup(es, 'no.suchKey')).toBe('no.suchKey');
    expect(lookup(undefined, 'toString')).toBe('toString');
    expect(lookup({}, 'constructor')).toBe('constructor');
  });

  it.each([
    ['Scan complete! Found {0} results. (Saved as #{1})', [12, 5], 'Scan complete! Found 12 results. (Saved as #5)'],
    ['Export {0} Image{1}', [3, 's'], 'Export 3 Images'],
    ['Export {0} Image{1}', [1, ''], 'Export 1 Image'],
    ['{0} and {0}', ['a'], 'a and {0}'],
    ['Cost {0}', ['$1'], 'Cost $1'],
    ['No marks', [1, 2], 'No marks'],
  ])('fill(%j, %j)', (text, values, want) => {
    expect(fill(text, ...(values as Array<string | number>))).toBe(want);
  });

  it('knows the seven codes in drop-down order', () => {
    expect(UI_LOCALES.map((l) => l.code)).toEqual(['en', 'es', 'pt', 'it', 'ja', 'ko', 'vi']);
    expect(isLocale('fr')).toBe(false);
    expect(isLocale('ko')).toBe(true);
  });

  it('English has every key of the shell areas with its text', () => {
    expect(en['app.title']).toBe('Ostrel');
    expect(en['common.noResultsToExport']).toBe('No results to export.');
    expect(en['notFound.message']).toBe("The page you're looking for doesn't exist.");
    const count = (area: string) => Object.keys(en).filter((k) => k.startsWith(`${area}.`)).length;
    expect([count('app'), count('nav'), count('notFound'), count('common'), count('onboarding')]).toEqual([2, 9, 3, 18, 18]);
  });
});

describe('language state', () => {
  it('switches every text at once when the dictionary is there, falling back per key', async () => {
    await createRoot(async (dispose) => {
      const i18n = createI18n({ es: async () => ({ default: es }) }, 'en');
      await i18n.ready;
      const seen: string[] = [];
      createEffect(() => seen.push(`${i18n.locale()}:${i18n.t('nav.research')}/${i18n.t('nav.settings')}`));
      i18n.setLocale('es');
      await new Promise((r) => setTimeout(r, 0));
      expect(seen).toEqual(['en:Research/Settings', 'es:Investigación/Settings']);
      dispose();
    });
  });

  it('a language without a dictionary module shows English', async () => {
    const i18n = createI18n({}, 'vi');
    await i18n.ready;
    expect(i18n.locale()).toBe('vi');
    expect(i18n.t('nav.research')).toBe('Research');
  });

  it('the last choice wins when dictionaries arrive out of order', async () => {
    let releaseKo!: () => void;
    const i18n = createI18n(
      {
        ko: () => new Promise((r) => (releaseKo = () => r({ default: ko }))),
        es: async () => ({ default: es }),
      },
      'en',
    );
    await i18n.ready;
    i18n.setLocale('ko');
    i18n.setLocale('es');
    await new Promise((r) => setTimeout(r, 0));
    releaseKo();
    await new Promise((r) => setTimeout(r, 0));
    expect(i18n.locale()).toBe('es');
    expect(i18n.t('nav.research')).toBe('Investigación');
  });
});
