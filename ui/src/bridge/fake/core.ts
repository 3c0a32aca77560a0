// Fake back end: the shell's facilities (version, key-value files, notifications, URL opener,
// updater) and the commands every screen shares.
import type { FakeDomain } from './types';

const kvFiles = new Map<string, Record<string, unknown>>();
const file = (path: string) => {
  let f = kvFiles.get(path);
  if (!f) kvFiles.set(path, (f = {}));
  return f;
};

/** What the fake's facilities were asked to do, for tests. */
export const facilityLog = {
  notifications: [] as { title: string; body: string }[],
  openedUrls: [] as string[],
};

export const coreDomain: FakeDomain = {
  seed(seed) {
    for (const [path, content] of Object.entries((seed.kv ?? {}) as Record<string, Record<string, unknown>>)) {
      kvFiles.set(path, structuredClone(content));
    }
  },
  commands: {
    app_version: () => '0.1.0',
    kv_load: ({ path }) => {
      file(path);
      return null;
    },
    kv_get: ({ path, key }) => file(path)[key] ?? null,
    kv_set: ({ path, key, value }) => {
      file(path)[key] = value;
      return null;
    },
    kv_delete: ({ path, key }) => {
      delete file(path)[key];
      return null;
    },
    kv_keys: ({ path }) => Object.keys(file(path)),
    kv_save: () => null,
    notification_permission: () => 'granted',
    notification_request: () => 'granted',
    notification_show: ({ title, body }) => {
      facilityLog.notifications.push({ title, body });
      return null;
    },
    open_url: ({ url }) => {
      const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(String(url))?.[1]?.toLowerCase();
      if (!scheme || !['http', 'https', 'mailto', 'tel'].includes(scheme)) throw `Not allowed to open URL: ${url}`;
      facilityLog.openedUrls.push(url);
      return null;
    },
    updater_check: () => {
      throw 'Updates are not available on this platform';
    },
  },
};

/** The key-value file as the fake holds it (tests read "settings.json" through this). */
export function fakeKvFile(path: string): Record<string, unknown> {
  return file(path);
}
