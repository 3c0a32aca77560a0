// Fake back end: the shell's facilities (version, key-value files, notifications, URL opener,
// updater) and the commands every screen shares.
import type { Project } from '../../api/types';
import type { FakeDomain } from './types';

const kvFiles = new Map<string, Record<string, unknown>>();
const file = (path: string) => {
  let f = kvFiles.get(path);
  if (!f) kvFiles.set(path, (f = {}));
  return f;
};

/** The store's time stamp format: UTC "yyyy-mm-dd hh:mm:ss". */
export function storeTimestamp(d = new Date()): string {
  return d.toISOString().slice(0, 19).replace('T', ' ');
}

// In-memory tables of the shared commands. Seed keys: projects (list of Project; absent gives none,
// as a fresh store has), chromePath (text or null; absent gives a found Chrome), apiKey,
// updateAvailable ({version}: the updater reports it instead of failing).
let projects: Project[] = [];
let nextProjectId = 1;
let chromePath: string | null = '/usr/bin/chromium';
let apiKey = '';
let update: { version: string } | null = null;

/** The shell's argument error for a missing key, as the back end words it. */
export function missingArg(command: string, key: string): string {
  return `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`;
}

export function fakeProjects(): Project[] {
  return projects;
}

/** Project 1, where work without a project is filed; made ("Default") when the store has none. */
export function ensureDefaultProject(): void {
  if (projects.some((p) => p.id === 1)) return;
  const now = storeTimestamp();
  projects.push({ id: 1, name: 'Default', description: '', created_at: now, updated_at: now });
  nextProjectId = Math.max(nextProjectId, 2);
}

/** What the fake's facilities were asked to do, for tests. */
export const facilityLog = {
  notifications: [] as { title: string; body: string }[],
  openedUrls: [] as string[],
};

export const coreDomain: FakeDomain = {
  seed(seed) {
    projects = structuredClone((seed.projects as Project[] | undefined) ?? []);
    nextProjectId = Math.max(0, ...projects.map((p) => p.id)) + 1;
    chromePath = seed.chromePath === undefined ? '/usr/bin/chromium' : (seed.chromePath as string | null);
    apiKey = typeof seed.apiKey === 'string' ? seed.apiKey : '';
    update = (seed.updateAvailable as { version: string } | undefined) ?? null;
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
      if (update) return update;
      throw 'Updates are not available on this platform';
    },
    updater_install: () => {
      throw 'Updates are not available on this platform';
    },

    cmd_get_projects: () => [...projects].sort((a, b) => a.id - b.id),
    cmd_create_project: ({ name, description }) => {
      if (typeof name !== 'string') throw missingArg('cmd_create_project', 'name');
      if (typeof description !== 'string')
        throw missingArg('cmd_create_project', 'description');
      const now = storeTimestamp();
      const p: Project = { id: nextProjectId++, name, description, created_at: now, updated_at: now };
      projects.push(p);
      return p.id;
    },
    cmd_update_project: ({ id, name, description }) => {
      const p = projects.find((x) => x.id === id);
      if (!p) return false;
      Object.assign(p, { name, description, updated_at: storeTimestamp() });
      return true;
    },
    cmd_delete_project: ({ id }) => {
      const before = projects.length;
      projects = projects.filter((x) => x.id !== id);
      return projects.length < before;
    },
    cmd_detect_chrome: () => chromePath,
    cmd_get_api_key: () => apiKey,
    cmd_save_api_key: ({ apiKey: key }) => {
      if (typeof key !== 'string') throw missingArg('cmd_save_api_key', 'apiKey');
      apiKey = key;
      return null;
    },
  },
};

/** The AI key as the fake credential store holds it. */
export function fakeApiKey(): string {
  return apiKey;
}

/** The key-value file as the fake holds it (tests read "settings.json" through this). */
export function fakeKvFile(path: string): Record<string, unknown> {
  return file(path);
}
