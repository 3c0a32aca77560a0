// Interface languages: lookup with English fallback, then the key itself.
import { createContext, createSignal, useContext, type JSX } from 'solid-js';
import { en } from './en';

export type Locale = 'en' | 'es' | 'pt' | 'it' | 'ja' | 'ko' | 'vi';

export interface I18n {
  t: (key: string) => string;
  locale: () => Locale;
  setLocale: (code: Locale) => void;
}

/** Replaces the first "{0}" and the first "{1}" with the values given. */
export function fill(text: string, ...values: Array<string | number>): string {
  let out = text;
  values.slice(0, 2).forEach((v, i) => {
    out = out.replace(`{${i}}`, String(v));
  });
  return out;
}

const standalone: I18n = {
  t: (key) => en[key] ?? key,
  locale: () => 'en',
  setLocale: () => {},
};

const I18nContext = createContext<I18n>(standalone);

export function I18nProvider(props: { children: JSX.Element }) {
  const [locale, setLocaleSignal] = createSignal<Locale>('en');
  const value: I18n = {
    t: (key) => en[key] ?? key,
    locale,
    setLocale: (code) => setLocaleSignal(code),
  };
  return <I18nContext.Provider value={value}>{props.children}</I18nContext.Provider>;
}

export const useI18n = (): I18n => useContext(I18nContext);
