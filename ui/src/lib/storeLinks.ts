// Links to the stores' public web pages for an app or a search, in the language of the data shown.

export const PLAY_HOST = 'play.google.com';
export const APPLE_HOST = 'apps.apple.com';

export const STORE_COUNTRY_BY_LANGUAGE: Record<string, string> = {
  en: 'us', es: 'es', de: 'de', fr: 'fr', pt: 'br', it: 'it', ja: 'jp', ko: 'kr', zh: 'cn', ar: 'sa',
  hi: 'in', ru: 'ru', tr: 'tr', nl: 'nl', vi: 'vn', th: 'th', id: 'id', sv: 'se', pl: 'pl', ms: 'my',
};

export function countryOf(language: string): string {
  return Object.hasOwn(STORE_COUNTRY_BY_LANGUAGE, language) ? STORE_COUNTRY_BY_LANGUAGE[language] : 'us';
}

const enc = encodeURIComponent;

export function appDetailsUrl(store: string, appId: string, language = 'en'): string {
  if (store === 'Google Play') {
    return `https://${PLAY_HOST}/store/apps/details?id=${enc(appId)}&hl=${enc(language)}&gl=${countryOf(language)}`;
  }
  return `https://${APPLE_HOST}/${countryOf(language)}/app/id${enc(appId)}?l=${enc(language)}`;
}

export function searchUrl(store: string, term: string, language = 'en'): string {
  if (store === 'Google Play') {
    return `https://${PLAY_HOST}/store/search?q=${enc(term)}&c=apps&hl=${enc(language)}&gl=${countryOf(language)}`;
  }
  return `https://${APPLE_HOST}/${countryOf(language)}/iphone/search?term=${enc(term)}`;
}

/** The app's page when the id looks like one of that store, else a search for it. */
export function storeUrlFor(store: string, appId: string, language = 'en'): string {
  if (!appId) return searchUrl(store, '', language);
  const isId = store === 'Google Play' ? appId.includes('.') : /^\d+$/.test(appId);
  return isId ? appDetailsUrl(store, appId, language) : searchUrl(store, appId, language);
}

/** Puts the language (and its country) into a store link; other links come back unchanged. */
export function localizeStoreUrl(url: string, language = 'en'): string {
  const lang = language || 'en';
  if (url.includes(PLAY_HOST)) {
    try {
      const u = new URL(url);
      u.searchParams.set('hl', lang);
      u.searchParams.set('gl', countryOf(lang));
      return u.toString();
    } catch {
      return url;
    }
  }
  if (url.includes(APPLE_HOST)) {
    const re = new RegExp(`${APPLE_HOST.replace(/\./g, '\\.')}/[a-z]{2}/`);
    return url.replace(re, `${APPLE_HOST}/${countryOf(lang)}/`);
  }
  return url;
}
