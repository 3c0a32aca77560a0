import { describe, expect, it } from 'vitest';
import { appDetailsUrl, countryOf, localizeStoreUrl, searchUrl, storeUrlFor } from './storeLinks';

describe('store links', () => {
  it('maps languages to store countries, us for any other', () => {
    expect(countryOf('pt')).toBe('br');
    expect(countryOf('ja')).toBe('jp');
    expect(countryOf('xx')).toBe('us');
    expect(countryOf('constructor')).toBe('us');
  });

  it.each([
    ['Google Play', 'fitness', 'de', 'https://play.google.com/store/search?q=fitness&c=apps&hl=de&gl=de'],
    ['Google Play', 'com.example.app', 'en', 'https://play.google.com/store/apps/details?id=com.example.app&hl=en&gl=us'],
    ['App Store', '123456', 'ja', 'https://apps.apple.com/jp/app/id123456?l=ja'],
    ['App Store', '12a456', 'ja', 'https://apps.apple.com/jp/iphone/search?term=12a456'],
    ['App Store', '', 'fr', 'https://apps.apple.com/fr/iphone/search?term='],
    ['Google Play', '', 'en', 'https://play.google.com/store/search?q=&c=apps&hl=en&gl=us'],
    ['App Store', 'photo & video', 'en', 'https://apps.apple.com/us/iphone/search?term=photo%20%26%20video'],
  ])('%s %j in %s', (store, id, lang, want) => {
    expect(storeUrlFor(store, id, lang)).toBe(want);
  });

  it('takes English when no language is given', () => {
    expect(appDetailsUrl('App Store', '1')).toBe('https://apps.apple.com/us/app/id1?l=en');
    expect(searchUrl('Google Play', 'x')).toBe('https://play.google.com/store/search?q=x&c=apps&hl=en&gl=us');
  });

  it('localises store links and leaves others alone', () => {
    expect(localizeStoreUrl('https://apps.apple.com/us/app/foo/id42', 'fr')).toBe('https://apps.apple.com/fr/app/foo/id42');
    expect(localizeStoreUrl('https://apps.apple.com/app/id42', 'fr')).toBe('https://apps.apple.com/app/id42');
    expect(localizeStoreUrl('https://play.google.com/store/apps/details?id=a.b&hl=en', 'ko')).toBe(
      'https://play.google.com/store/apps/details?id=a.b&hl=ko&gl=kr',
    );
    expect(localizeStoreUrl('https://example.com/us/x', 'fr')).toBe('https://example.com/us/x');
    expect(localizeStoreUrl('https://play.google.com/store/apps/details?id=a.b', '')).toBe(
      'https://play.google.com/store/apps/details?id=a.b&hl=en&gl=us',
    );
  });
});
