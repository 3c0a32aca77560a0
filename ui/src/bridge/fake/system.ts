// Fake back end: logs, scrape cache, store credentials, command-line clients, backup, AI usage,
// feedback and the AI connection test, in memory, with the real commands' shapes and texts.
//
// Seed keys (all optional), under `system`:
//   logFiles: [{name, text}] newest first      logsSize: number (overrides the files' sum)
//   cacheSize: number                          cliClients: [{id, name, keychain_ref, last_used_step, created_at}]
//   credentials: {playJsonKey, appleIssuerId, appleKeyId, appleP8Key}
//   aiUsage: {summary, daily, total_tokens}    cliInstalled: boolean
//   backup: {projects, scans, keyword_results, favorites}: the rows the export holds
//   failures: {command: error text}: commands that fail from the first call (until cleared)
import type { FakeArgs, FakeDomain } from './types';

interface LogFile {
  name: string;
  text: string;
}

interface CliClient {
  id: number;
  name: string;
  keychain_ref: string;
  last_used_step: number;
  created_at: string;
}

type Row = Record<string, unknown>;

interface Backup {
  projects: Row[];
  scans: Row[];
  keyword_results: Row[];
  favorites: Row[];
}

const state = {
  logFiles: [] as LogFile[],
  logsSize: undefined as number | undefined,
  cacheSize: 0,
  clients: [] as CliClient[],
  nextClientId: 1,
  /** Credential-store entries by name, as the real store keeps them. */
  entries: new Map<string, string>(),
  /** One-time-password secrets of the clients, by keychain_ref. */
  secrets: new Map<string, string>(),
  aiUsage: { summary: [] as Row[], daily: [] as Row[], total_tokens: 0 },
  cliInstalled: false,
  backup: { projects: [], scans: [], keyword_results: [], favorites: [] } as Backup,
  feedback: [] as { feedbackType: string; message: string }[],
};

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

const logsSize = () => state.logsSize ?? state.logFiles.reduce((n, f) => n + utf8Length(f.text), 0);

/** The newest log text first, whole files until the cap, then the last bytes of the next one. */
function readLogs(cap: number): string {
  const enc = new TextEncoder();
  const parts: Uint8Array[] = [];
  let left = cap;
  for (const f of state.logFiles.filter((f) => f.name.endsWith('.log') || f.name.startsWith('ostrel'))) {
    if (left <= 0) break;
    const bytes = enc.encode(f.text);
    parts.push(bytes.length <= left ? bytes : bytes.slice(bytes.length - left));
    left -= Math.min(left, bytes.length);
  }
  const joined = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    joined.set(p, at);
    at += p.length;
  }
  return new TextDecoder().decode(joined);
}

const sqlNow = () => new Date().toISOString().replace('T', ' ').slice(0, 19);

function maskEmail(email: string): string {
  const at = email.indexOf('@');
  if (at < 0) return '***';
  const local = email.slice(0, at);
  const domain = email.slice(at + 1);
  let out = local.length <= 1 ? '***' : local[0] + '***';
  out += '@';
  const dot = domain.indexOf('.');
  if (dot < 0) return out + '***';
  if (dot > 1) out += domain[0];
  return out + '***.' + domain.slice(dot + 1);
}

const maskKeyId = (id: string) => (id.length <= 3 ? '***' : id.slice(0, 3) + '***');
const maskIssuerId = (id: string) => (id.length <= 8 ? '***' : id.slice(0, 4) + '***...' + id.slice(-4));

function credentialStatus() {
  const play = state.entries.get('play-store-json-key');
  const issuer = state.entries.get('apple-issuer-id');
  const keyId = state.entries.get('apple-key-id');
  const p8 = state.entries.get('apple-p8-key');
  let playHint = '';
  if (play !== undefined) {
    try {
      const parsed = JSON.parse(play);
      if (parsed && typeof parsed === 'object' && typeof parsed.client_email === 'string') playHint = maskEmail(parsed.client_email);
    } catch {
      // A key that is not JSON has no hint.
    }
  }
  return {
    play_store_configured: play !== undefined,
    apple_store_configured: issuer !== undefined && keyId !== undefined && p8 !== undefined,
    play_store_hint: playHint,
    apple_key_id_hint: keyId === undefined ? '' : maskKeyId(keyId),
    apple_issuer_id_hint: issuer === undefined ? '' : maskIssuerId(issuer),
  };
}

const text = (args: FakeArgs, key: string): string => {
  const v = args[key];
  if (typeof v !== 'string') throw `invalid args \`${key}\` for command: expected a string`;
  return v;
};

const id = (args: FakeArgs, key: string): number => {
  const v = args[key];
  if (typeof v !== 'number' || !Number.isInteger(v) || v < 0) throw `invalid args \`${key}\` for command: expected a non-negative integer`;
  return v;
};

function randomBase32(length: number): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const bytes = crypto.getRandomValues(new Uint8Array(length));
  return [...bytes].map((b) => alphabet[b % 32]).join('');
}

/** Keys in ascending order at every level, two-space indentation: the real export's layout. */
function sortedKeys(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(sortedKeys);
  if (v && typeof v === 'object') {
    return Object.fromEntries(Object.keys(v as Row).sort().map((k) => [k, sortedKeys((v as Row)[k])]));
  }
  return v;
}

function exportDocument(): string {
  const b = state.backup;
  const doc = {
    app: 'Ostrel',
    exported_at: new Date().toISOString().replace('Z', '+00:00'),
    favorites: b.favorites,
    keyword_results: b.keyword_results,
    projects: b.projects,
    scans: b.scans,
    version: 1,
  };
  return JSON.stringify(sortedKeys(doc), null, 2);
}

const list = (doc: Row, key: string): Row[] => (Array.isArray(doc[key]) ? (doc[key] as Row[]) : []);
const maxId = (rows: Row[]) => rows.reduce((m, r) => Math.max(m, Number(r.id) || 0), 0);

/** Inserts what is not stored yet: projects by name, scans by time and idea, favourites by keyword and language. */
function importDocument(jsonData: string): string {
  let doc: unknown;
  try {
    doc = JSON.parse(jsonData);
  } catch (e) {
    throw `Invalid JSON: ${e instanceof Error ? e.message : String(e)}`;
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return 'Imported 0 scans, 0 keyword results, 0 favorites';
  const d = doc as Row;
  const b = state.backup;
  for (const p of list(d, 'projects')) {
    const name = typeof p.name === 'string' ? p.name : 'Imported';
    if (b.projects.some((q) => q.name === name)) continue;
    b.projects.push({ ...p, id: maxId(b.projects) + 1, name, description: p.description ?? '' });
  }
  const scanIds = new Map<number, number>();
  for (const s of list(d, 'scans')) {
    if (b.scans.some((q) => q.timestamp === s.timestamp && q.app_idea === s.app_idea)) continue;
    const newId = maxId(b.scans) + 1;
    b.scans.push({ ...s, id: newId, project_id: 1 });
    scanIds.set(Number(s.id), newId);
  }
  let results = 0;
  for (const r of list(d, 'keyword_results')) {
    const scan = scanIds.get(Number(r.scan_id));
    if (scan === undefined) continue;
    b.keyword_results.push({ ...r, scan_id: scan });
    results++;
  }
  let favorites = 0;
  for (const f of list(d, 'favorites')) {
    if (b.favorites.some((q) => q.keyword === f.keyword && q.language === f.language)) continue;
    b.favorites.push({ ...f, id: maxId(b.favorites) + 1 });
    favorites++;
  }
  return `Imported ${scanIds.size} scans, ${results} keyword results, ${favorites} favorites`;
}

export const systemDomain: FakeDomain = {
  seed(seed, fake) {
    const s = (seed.system ?? {}) as Record<string, any>;
    for (const [cmd, error] of Object.entries((s.failures ?? {}) as Record<string, string>)) fake.failures.set(cmd, error);
    state.logFiles = structuredClone(s.logFiles ?? []);
    state.logsSize = s.logsSize;
    state.cacheSize = s.cacheSize ?? 0;
    state.clients = structuredClone(s.cliClients ?? []);
    state.nextClientId = state.clients.reduce((m, c) => Math.max(m, c.id), 0) + 1;
    state.secrets = new Map(state.clients.map((c) => [c.keychain_ref, randomBase32(32)]));
    const c = s.credentials ?? {};
    state.entries = new Map();
    if (c.playJsonKey !== undefined) state.entries.set('play-store-json-key', c.playJsonKey);
    if (c.appleIssuerId !== undefined) state.entries.set('apple-issuer-id', c.appleIssuerId);
    if (c.appleKeyId !== undefined) state.entries.set('apple-key-id', c.appleKeyId);
    if (c.appleP8Key !== undefined) state.entries.set('apple-p8-key', c.appleP8Key);
    state.aiUsage = structuredClone(s.aiUsage ?? { summary: [], daily: [], total_tokens: 0 });
    state.cliInstalled = s.cliInstalled ?? false;
    const b = s.backup ?? {};
    state.backup = {
      projects: structuredClone(b.projects ?? []),
      scans: structuredClone(b.scans ?? []),
      keyword_results: structuredClone(b.keyword_results ?? []),
      favorites: structuredClone(b.favorites ?? []),
    };
    state.feedback = [];
  },
  commands: {
    cmd_get_logs_size: () => logsSize(),
    cmd_get_logs: () => readLogs(1048576),
    cmd_export_logs: () => readLogs(10485760),
    cmd_clear_logs: () => {
      const freed = logsSize();
      state.logFiles = [];
      state.logsSize = undefined;
      return freed;
    },
    cmd_cache_size: () => state.cacheSize,
    cmd_clear_cache: () => {
      const n = state.cacheSize;
      state.cacheSize = 0;
      return n;
    },

    cmd_save_play_store_credential: (args) => {
      const jsonKey = text(args, 'jsonKey');
      let parsed: unknown;
      try {
        parsed = JSON.parse(jsonKey);
      } catch (e) {
        throw `Invalid JSON: ${e instanceof Error ? e.message : String(e)}`;
      }
      const o = parsed as Row | null;
      if (!o || typeof o !== 'object' || !('client_email' in o) || !('private_key' in o)) {
        throw "JSON key must contain 'client_email' and 'private_key' fields";
      }
      state.entries.set('play-store-json-key', jsonKey);
      return null;
    },
    cmd_save_apple_store_credential: (args) => {
      const issuerId = text(args, 'issuerId');
      const keyId = text(args, 'keyId');
      const p8Key = text(args, 'p8Key');
      if (issuerId.trim() === '') throw 'Issuer ID is required';
      if (keyId.trim() === '') throw 'Key ID is required';
      if (!p8Key.includes('BEGIN PRIVATE KEY')) throw 'P8 key must be a valid Apple private key (PEM format)';
      state.entries.set('apple-issuer-id', issuerId);
      state.entries.set('apple-key-id', keyId);
      state.entries.set('apple-p8-key', p8Key);
      return null;
    },
    cmd_delete_play_store_credential: () => {
      state.entries.delete('play-store-json-key');
      return null;
    },
    cmd_delete_apple_store_credential: () => {
      for (const k of ['apple-issuer-id', 'apple-key-id', 'apple-p8-key']) state.entries.delete(k);
      return null;
    },
    cmd_get_store_credential_status: () => credentialStatus(),

    cmd_list_cli_clients: () => [...state.clients].sort((a, b) => (a.created_at < b.created_at ? 1 : a.created_at > b.created_at ? -1 : b.id - a.id)),
    cmd_create_cli_client: (args) => {
      const name = text(args, 'name');
      const client: CliClient = {
        id: state.nextClientId++,
        name,
        keychain_ref: `cli-totp-${Date.now()}-${state.nextClientId}`,
        last_used_step: 0,
        created_at: sqlNow(),
      };
      const secret = randomBase32(32);
      state.clients.push(client);
      state.secrets.set(client.keychain_ref, secret);
      return { id: client.id, name, secret, created_at: client.created_at };
    },
    cmd_revoke_cli_client: (args) => {
      const clientId = id(args, 'id');
      const at = state.clients.findIndex((c) => c.id === clientId);
      if (at < 0) throw 'DB error: Query returned no rows';
      const [gone] = state.clients.splice(at, 1);
      state.secrets.delete(gone.keychain_ref);
      return null;
    },
    cmd_get_cli_install_status: () => ({ installed: state.cliInstalled, path: '/usr/bin/ostrel', platform: 'linux' }),
    cmd_install_cli: () => 'CLI is automatically added to PATH by the installer. Restart your terminal if not found.',

    cmd_export_all_data: () => exportDocument(),
    cmd_import_data: (args) => importDocument(text(args, 'jsonData')),

    cmd_get_ai_usage: () => state.aiUsage,
    cmd_submit_feedback: (args) => {
      state.feedback.push({ feedbackType: text(args, 'feedbackType'), message: text(args, 'message') });
      return null;
    },
    cmd_test_ai_connection: (args) => {
      const config = args.aiConfig as { api_base_url?: unknown } | undefined;
      if (!config || typeof config.api_base_url !== 'string') throw 'invalid args `aiConfig` for command: expected an object';
      return 'Connection successful! API is reachable.';
    },
  },
};

