// The only way from the page to the back end. In the desktop window the shell injects
// `window.__OSTREL__` before any script runs; in a plain browser (tests, UI work) the fake
// back end is loaded instead, on demand, so it adds nothing to the window's first load.
//
// Contract of the injected object:
//   invoke(cmd, args) -> Promise of the command's JSON result; rejects with the error text
//   listen(event, handler) -> Promise of a listener id;  unlisten(id);  emit(event, payload)
//   send(cmd, args, body) -> as invoke, the file `body` sent as bytes (download_set_add)
// Command names beginning "cmd_" are the back end's commands; the shell's own facilities use
// the names below (app_version, kv_*, notification_*, open_url, download_save,
// download_set_begin/add/commit/abort, updater_check).

export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<number>;
  unlisten(id: number): void;
  emit(event: string, payload?: unknown): Promise<void>;
  /** A call whose file goes as bytes: only "download_set_add" ({set, name}) takes one. */
  send(cmd: string, args: Record<string, string | number>, body: Blob): Promise<unknown>;
}

declare global {
  interface Window {
    __OSTREL__?: NativeBridge;
  }
}

let active: Promise<NativeBridge> | undefined;

/** Puts a given back end in place of the window's (unit tests, tools). */
export function setBridge(bridge: NativeBridge): void {
  active = Promise.resolve(bridge);
}

function backend(): Promise<NativeBridge> {
  if (!active) {
    const native = typeof window !== 'undefined' ? window.__OSTREL__ : undefined;
    active = native ? Promise.resolve(native) : import('./bridge/fake').then((m) => m.installFakeBridge());
  }
  return active;
}

/** The error text of a failed call, whatever shape it came in. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

/** Invokes a named command with camelCase arguments; rejects with the error text. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = await backend();
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** Listens to a named event; resolves to the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const b = await backend();
  const id = await b.listen(event, handler as (payload: unknown) => void);
  return () => b.unlisten(id);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  const b = await backend();
  await b.emit(event, payload);
}

export const appVersion = (): Promise<string> => invoke<string>('app_version');

/** The shell's key-value store files (automatic saving on). */
export const kv = {
  load: (path: string) => invoke<null>('kv_load', { path }),
  get: <T = unknown>(path: string, key: string) => invoke<T | null>('kv_get', { path, key }),
  set: (path: string, key: string, value: unknown) => invoke<null>('kv_set', { path, key, value }),
  delete: (path: string, key: string) => invoke<null>('kv_delete', { path, key }),
  keys: (path: string) => invoke<string[]>('kv_keys', { path }),
  save: (path: string) => invoke<null>('kv_save', { path }),
};

export type PermissionState = 'granted' | 'denied' | 'default';

export const notification = {
  permission: () => invoke<PermissionState>('notification_permission'),
  request: () => invoke<PermissionState>('notification_request'),
  show: (title: string, body: string) => invoke<null>('notification_show', { title, body }),
};

/** True in the desktop window, where the shell, not the browser, saves downloads. */
export const inDesktopWindow = (): boolean => typeof window !== 'undefined' && !!window.__OSTREL__;

/** Saves a file in the user's download folder under a free name; resolves to the path saved. */
export const saveDownload = (name: string, base64: string) => invoke<string>('download_save', { name, data: base64 });

/**
 * A set of files saved in the user's download folder as one, a file at a time: each file is
 * handed over as it is made, and the commit places all of them (each under a free name) or none.
 * A failed file ends the set; so does the page's reload.
 */
export const beginDownloadSet = () => invoke<number>('download_set_begin', {});
/** The file goes as its bytes (the body of one request), not as text. */
export async function addToDownloadSet(set: number, name: string, file: Blob): Promise<null> {
  const b = await backend();
  try {
    return (await b.send('download_set_add', { set, name }, file)) as null;
  } catch (e) {
    throw errorText(e);
  }
}
/** Resolves to the paths saved, in the order added. */
export const commitDownloadSet = (set: number) => invoke<string[]>('download_set_commit', { set });
/** Ends the set; nothing of it stays. */
export const abortDownloadSet = (set: number) => invoke<null>('download_set_abort', { set });

/** Opens an http, https, mailto or tel address in the desktop's handler; others are refused. */
export const openUrl = (url: string) => invoke<null>('open_url', { url });

export interface UpdateInfo {
  version: string;
}

/** Asks the updater for a newer version; rejects where there is no updater. */
export const checkForUpdate = () => invoke<UpdateInfo | null>('updater_check');

/** Downloads and installs the update; the updater takes over from there. Rejects where there is none. */
export const installUpdate = () => invoke<null>('updater_install');
