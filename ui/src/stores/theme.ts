// The colour theme: "light", "dark" or "system" (following the operating system), kept in
// "settings.json" and, only when that cannot be written, in local storage.
import { createSignal } from 'solid-js';
import { kv } from '../bridge';
import { readLocal, writeLocal } from '../lib/storage';

export type Theme = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

const SETTINGS_FILE = 'settings.json';
const LOCAL_KEY = 'ostrel-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

const isTheme = (v: unknown): v is Theme => v === 'light' || v === 'dark' || v === 'system';

const [theme, setThemeSignal] = createSignal<Theme>('dark');
const [resolvedTheme, setResolved] = createSignal<ResolvedTheme>('dark');
let watching = false;

function systemPrefersDark(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.(DARK_QUERY).matches;
}

export function resolveTheme(t: Theme, prefersDark: boolean): ResolvedTheme {
  if (t === 'system') return prefersDark ? 'dark' : 'light';
  return t;
}

function apply(): void {
  const r = resolveTheme(theme(), systemPrefersDark());
  setResolved(r);
  if (typeof document !== 'undefined') document.documentElement.classList.toggle('dark', r === 'dark');
}

function localTheme(): Theme {
  const v = readLocal(LOCAL_KEY);
  return isTheme(v) ? v : 'dark';
}

export const ThemeStore = {
  theme,
  resolvedTheme,

  async init(): Promise<void> {
    let t: Theme;
    try {
      await kv.load(SETTINGS_FILE);
      const stored = await kv.get(SETTINGS_FILE, 'theme');
      t = isTheme(stored) ? stored : 'dark';
    } catch {
      t = localTheme();
    }
    setThemeSignal(t);
    apply();
    if (!watching && typeof window !== 'undefined' && window.matchMedia) {
      watching = true;
      window.matchMedia(DARK_QUERY).addEventListener('change', () => {
        if (theme() === 'system') apply();
      });
    }
  },

  async setTheme(t: Theme): Promise<void> {
    setThemeSignal(t);
    apply();
    try {
      await kv.set(SETTINGS_FILE, 'theme', t);
      await kv.save(SETTINGS_FILE);
    } catch {
      writeLocal(LOCAL_KEY, t);
    }
  },
};
