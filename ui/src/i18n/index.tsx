// Interface languages: the dictionary of the current language, then English, then the key itself.
// English is bundled; every other language is its own module ./<code>.ts, loaded when chosen,
// and may lack keys.
import { batch, createContext, createSignal, useContext, type JSX } from 'solid-js';
import { readLocal, writeLocal } from '../lib/storage';
import { en } from './en';

export type Locale = 'en' | 'es' | 'pt' | 'it' | 'ja' | 'ko' | 'vi';
export type Dictionary = Record<string, string>;

/** The interface languages in the order of the language drop-down. */
export const UI_LOCALES: ReadonlyArray<{ code: Locale; name: string }> = [
  { code: 'en', name: 'English' },
  { code: 'es', name: 'Español' },
  { code: 'pt', name: 'Português' },
  { code: 'it', name: 'Italiano' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'vi', name: 'Tiếng Việt' },
];

export const LOCALE_STORAGE_KEY = 'ostrel-locale';

export function isLocale(v: unknown): v is Locale {
  return UI_LOCALES.some((l) => l.code === v);
}

export interface I18n {
  t: (key: string) => string;
  locale: () => Locale;
  setLocale: (code: Locale) => void;
}

/** Replaces the first "{0}" and the first "{1}" with the values given. */
export function fill(text: string, ...values: Array<string | number>): string {
  let out = text;
  values.slice(0, 2).forEach((v, i) => {
    out = out.replace(`{${i}}`, () => String(v));
  });
  return out;
}

export type DictionaryLoaders = Partial<Record<Locale, () => Promise<{ default: Dictionary }>>>;

// Each ./<code>.ts that exists becomes its own chunk; a language without one shows English.
const modules = import.meta.glob<{ default: Dictionary }>(['./es.ts', './pt.ts', './it.ts', './ja.ts', './ko.ts', './vi.ts']);
const bundledLoaders: DictionaryLoaders = Object.fromEntries(
  Object.entries(modules).map(([path, load]) => [path.slice(2, -3), load]),
) as DictionaryLoaders;

export function lookup(dict: Dictionary | undefined, key: string): string {
  if (dict && Object.hasOwn(dict, key)) return dict[key];
  return Object.hasOwn(en, key) ? en[key] : key;
}

function readStoredLocale(): Locale {
  const v = readLocal(LOCALE_STORAGE_KEY);
  return isLocale(v) ? v : 'en';
}

/** The reactive language state; the provider holds one, tests may make their own. */
export function createI18n(loaders: DictionaryLoaders = bundledLoaders, initial: Locale = readStoredLocale()) {
  const [locale, setLocaleSignal] = createSignal<Locale>(initial);
  const [dict, setDict] = createSignal<Dictionary | undefined>(undefined);
  const cache = new Map<Locale, Dictionary>();
  let request = 0;

  async function dictionaryOf(code: Locale): Promise<Dictionary | undefined> {
    if (code === 'en') return undefined;
    const hit = cache.get(code);
    if (hit) return hit;
    const load = loaders[code];
    if (!load) return undefined;
    try {
      const d = (await load()).default;
      cache.set(code, d);
      return d;
    } catch {
      return undefined;
    }
  }

  /** Switches once the language's dictionary is there, so every text changes together. */
  async function switchTo(code: Locale): Promise<void> {
    const mine = ++request;
    const d = await dictionaryOf(code);
    if (mine !== request) return;
    batch(() => {
      setDict(d);
      setLocaleSignal(code);
    });
  }

  const i18n: I18n & { ready: Promise<void>; addDictionary: (code: Locale, dict: Dictionary) => void } = {
    t: (key) => lookup(dict(), key),
    locale,
    setLocale: (code) => {
      if (!isLocale(code)) return;
      // unwritable storage: the choice lasts until the window reloads
      writeLocal(LOCALE_STORAGE_KEY, code);
      void switchTo(code);
    },
    ready: switchTo(initial),
    /** Puts a dictionary in place of the language's module (tools and tests in a plain browser). */
    addDictionary: (code, d) => {
      cache.set(code, d);
    },
  };
  return i18n;
}

const standalone: I18n = {
  t: (key) => lookup(undefined, key),
  locale: () => 'en',
  setLocale: () => {},
};

const I18nContext = createContext<I18n>(standalone);

let shared: ReturnType<typeof createI18n> | undefined;

/** The window's language state, created on first use; main.tsx awaits its dictionary before the first render. */
export function appI18n(): ReturnType<typeof createI18n> {
  return (shared ??= createI18n());
}

export function I18nProvider(props: { children: JSX.Element; value?: I18n }) {
  return <I18nContext.Provider value={props.value ?? appI18n()}>{props.children}</I18nContext.Provider>;
}

export const useI18n = (): I18n => useContext(I18nContext);
