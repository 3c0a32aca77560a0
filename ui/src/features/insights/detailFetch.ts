// Background fetch of missing competitor descriptions. It lives for the whole run of the window,
// so a run goes on while the competitors page is not shown and shows again on return.
import { createSignal } from 'solid-js';
import { invoke as bridgeInvoke } from '../../bridge';

export type FetchStatus = 'idle' | 'running' | 'done' | 'cancelled' | 'error';

interface Undescribed {
  scan_id: number;
  app_id: string;
  name: string;
  store: string;
  language: string;
}

type Invoke = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;

const [status, setStatus] = createSignal<FetchStatus>('idle');
const [done, setDone] = createSignal(0);
const [total, setTotal] = createSignal(0);
const [projectId, setProjectId] = createSignal<number | null>(null);
const [error, setError] = createSignal('');
let cancelled = false;
// Each start is one run; a reset or a newer start ends the older run before its next request,
// and a run begins only once the one before it has stopped, so two never interleave.
let run = 0;
let lastRun: Promise<void> = Promise.resolve();

// Google Play answers too many detail requests in a row with refusals.
const PLAY_PAUSE_MS = 500;

let deps: { invoke: Invoke; sleep: (ms: number) => Promise<void> } = {
  invoke: bridgeInvoke,
  sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
};

export const CompetitorDetailFetch = {
  status,
  done,
  total,
  projectId,
  error,

  start(project: number): Promise<void> {
    if (status() === 'running') return lastRun;
    const id = ++run;
    cancelled = false;
    setProjectId(project);
    setStatus('running');
    setDone(0);
    setError('');
    const previous = lastRun;
    lastRun = previous.then(() => runFetch(id, project));
    return lastRun;
  },

  cancel(): void {
    cancelled = true;
  },

  reset(): void {
    run++;
    cancelled = false;
    setStatus('idle');
    setDone(0);
    setTotal(0);
    setProjectId(null);
    setError('');
  },
};

async function runFetch(id: number, project: number): Promise<void> {
  const current = () => id === run;
  if (!current()) return;
  let rows: Undescribed[];
  try {
    rows = await deps.invoke<Undescribed[]>('cmd_get_competitors_without_description', { projectId: project });
  } catch (e) {
    if (!current()) return;
    setError(String(e));
    setStatus('error');
    return;
  }
  if (!current()) return;
  setTotal(rows.length);
  for (let i = 0; i < rows.length; i++) {
    if (!current()) return;
    if (cancelled) {
      setStatus('cancelled');
      return;
    }
    const row = rows[i];
    try {
      await deps.invoke('cmd_fetch_competitor_detail', {
        scanId: row.scan_id,
        appId: row.app_id,
        name: row.name,
        store: row.store,
        language: row.language || 'en',
      });
    } catch {
      // One app without a description does not stop the others.
    }
    if (!current()) return;
    setDone(i + 1);
    if (row.store === 'Google Play' && i < rows.length - 1) await deps.sleep(PLAY_PAUSE_MS);
  }
  if (current()) setStatus('done');
}

/** For unit tests: the command call and the pause. */
export function setDetailFetchDeps(next: Partial<typeof deps>): void {
  deps = { ...deps, ...next };
}
