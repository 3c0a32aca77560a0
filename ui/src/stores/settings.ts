// One cached copy of the user's settings: the AI key lives in the credential store (through the
// back end), everything else in "settings.json".
import { createSignal } from 'solid-js';
import type { AiConfig } from '../api/types';
import { invoke, kv } from '../bridge';

export interface Settings {
  apiBaseUrl: string;
  apiKey: string;
  modelName: string;
  providerType: string;
  chromePath: string;
  headless: boolean;
  cliAuthEnabled: boolean;
  competitorCacheDays: number;
}

export const SETTINGS_DEFAULTS: Readonly<Settings> = Object.freeze({
  apiBaseUrl: 'http://localhost:11434/v1',
  apiKey: '',
  modelName: 'llama3',
  providerType: 'ollama',
  chromePath: '',
  headless: true,
  cliAuthEnabled: true,
  competitorCacheDays: 7,
});

const FILE = 'settings.json';
/** Written to the file in this order; apiKey never goes there. */
const FILE_KEYS = ['apiBaseUrl', 'modelName', 'providerType', 'chromePath', 'headless', 'cliAuthEnabled', 'competitorCacheDays'] as const;

/** Whether a stored value has the type its key needs; the back end's reader accepts no other. */
function fits(key: (typeof FILE_KEYS)[number], v: unknown): boolean {
  if (key === 'headless' || key === 'cliAuthEnabled') return typeof v === 'boolean';
  if (key === 'competitorCacheDays') return Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 0xffffffff;
  return typeof v === 'string';
}

const [cache, setCache] = createSignal<Settings | undefined>(undefined);
let loading: Promise<Settings> | undefined;

async function readAll(): Promise<Settings> {
  const s: Settings = { ...SETTINGS_DEFAULTS };
  try {
    await kv.load(FILE);
    for (const key of FILE_KEYS) {
      const v = await kv.get(FILE, key);
      // a value of the wrong type counts as absent
      if (fits(key, v)) (s as unknown as Record<string, unknown>)[key] = v;
    }
  } catch {
    return { ...SETTINGS_DEFAULTS };
  }
  try {
    const key = await invoke<string | null>('cmd_get_api_key');
    s.apiKey = typeof key === 'string' ? key : '';
  } catch {
    s.apiKey = '';
  }
  return s;
}

export const SettingsStore = {
  /** The first call reads the file and the key; later calls return the cache. */
  load(): Promise<Settings> {
    const c = cache();
    if (c) return Promise.resolve({ ...c });
    if (!loading) {
      loading = readAll().then((s) => {
        // a save made while the first load ran wins
        if (!cache()) setCache(s);
        return { ...cache()! };
      });
    }
    return loading;
  },

  /** The cache, or the defaults before anything was loaded; reactive, never waits. */
  current(): Settings {
    return { ...(cache() ?? SETTINGS_DEFAULTS) };
  },

  /**
   * The cache changes at once; the writes stop silently at the first failure. With `key` false the
   * credential store is left as it is (an empty key there would delete the stored one).
   */
  async save(settings: Settings, options: { key?: boolean } = {}): Promise<void> {
    setCache({ ...settings });
    try {
      if (options.key !== false) await invoke('cmd_save_api_key', { apiKey: settings.apiKey });
      await kv.load(FILE);
      for (const key of FILE_KEYS) await kv.set(FILE, key, settings[key]);
      await kv.save(FILE);
    } catch {
      /* the cache keeps the new record */
    }
  },
};

/** The `aiConfig` argument of every AI command, from the current settings. */
export function aiConfigOf(s: Settings = SettingsStore.current()): AiConfig {
  return { api_base_url: s.apiBaseUrl, api_key: s.apiKey ? s.apiKey : null, model_name: s.modelName };
}
