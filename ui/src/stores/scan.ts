// The window's one record of the keyword scan that runs or ran last, fed by the scan events.
import { createSignal } from 'solid-js';
import type { KeywordResult, ReviewInsight, ScanProgressEvent } from '../api/types';
import { listen, notification } from '../bridge';

export type ScanStatus = 'idle' | 'running' | 'done' | 'error';
export type PhaseId = 'step1' | 'step2' | 'step3' | 'step4' | 'step5';
export type PhaseState = 'complete' | 'active' | 'pending';

/** The five phases of the live view, in order, with their label keys. */
export const SCAN_PHASES: ReadonlyArray<{ id: PhaseId; labelKey: string }> = [
  { id: 'step1', labelKey: 'scan.stepSeeds' },
  { id: 'step2', labelKey: 'scan.stepCompetitors' },
  { id: 'step3', labelKey: 'scan.stepKeywords' },
  { id: 'step4', labelKey: 'scan.stepReviews' },
  { id: 'step5', labelKey: 'scan.stepScoring' },
];

const PHASE_OF_STEP: Record<string, PhaseId> = {
  browser: 'step1',
  url: 'step1',
  connectivity: 'step1',
  brainstorming: 'step1',
  keywords_ready: 'step1',
  translate: 'step1',
  scraping: 'step2',
  result: 'step2',
  detail_scrape: 'step3',
  ai_extract: 'step3',
  ai_reviews: 'step4',
  scoring: 'step5',
};

/** The phase a progress step belongs to; any other step id comes back unchanged. */
export function scanPhaseOf(step: string): string {
  return Object.hasOwn(PHASE_OF_STEP, step) ? PHASE_OF_STEP[step] : step;
}

/** How phase `index` (0-based) is drawn for the latest step and status. */
export function phaseStateOf(index: number, currentStep: string, status: ScanStatus): PhaseState {
  const p = SCAN_PHASES.findIndex((ph) => ph.id === scanPhaseOf(currentStep));
  if (status === 'done' || (p >= 0 && p > index)) return 'complete';
  if (p === index && status === 'running') return 'active';
  return 'pending';
}

export interface ScanStoreDeps {
  listen: <T>(event: string, handler: (payload: T) => void) => Promise<() => void>;
  setTimer: (fn: () => void, ms: number) => void;
}

export function createScanStore(deps: ScanStoreDeps = { listen, setTimer: (fn, ms) => void setTimeout(fn, ms) }) {
  const [running, setRunning] = createSignal(false);
  const [status, setStatus] = createSignal<ScanStatus>('idle');
  const [progress, setProgress] = createSignal(0);
  const [currentStep, setCurrentStep] = createSignal('');
  const [logLines, setLogLines] = createSignal<string[]>([]);
  const [liveResults, setLiveResults] = createSignal<KeywordResult[]>([]);
  const [reviewInsights, setReviewInsights] = createSignal<ReviewInsight[]>([]);
  const [scanId, setScanId] = createSignal<number | null>(null);
  const [idea, setIdea] = createSignal('');
  const [seedKeywords, setSeedKeywords] = createSignal<string[]>([]);
  const [reportResults, setReportResults] = createSignal<KeywordResult[]>([]);
  let listening: Promise<void> | undefined;

  const appendLog = (line: string) => setLogLines((l) => [...l, line]);

  const onProgress = (e: ScanProgressEvent) => {
    setProgress(Number(e.progress) || 0);
    appendLog(String(e.message ?? ''));
    setCurrentStep(String(e.step ?? ''));
    if (e.step === 'done') {
      setStatus('done');
      setRunning(false);
    } else if (e.step === 'stopped') {
      setStatus('error');
      setRunning(false);
    }
  };

  return {
    running,
    status,
    progress,
    currentStep,
    logLines,
    liveResults,
    reviewInsights,
    scanId,
    idea,
    seedKeywords,
    reportResults,
    setIdea,
    setSeedKeywords,
    setReviewInsights,
    setReportResults,
    appendLog,

    /** Registers the five listeners once, one after the other. */
    listen(): Promise<void> {
      if (!listening) {
        listening = (async () => {
          await deps.listen<ScanProgressEvent>('scan-progress', onProgress);
          await deps.listen<KeywordResult>('scan-result', (r) => setLiveResults((l) => [...l, r]));
          await deps.listen<ReviewInsight[]>('scan-review-insights', (list) => setReviewInsights(list ?? []));
          await deps.listen<number>('scan-id', (id) => setScanId(Number(id)));
          await deps.listen<string[]>('scan-seed-keywords', (list) => setSeedKeywords(list ?? []));
        })().catch((e) => {
          // a failed registration may be tried again
          listening = undefined;
          throw e;
        });
      }
      return listening;
    },

    begin(): void {
      setProgress(0);
      setLogLines([]);
      setStatus('idle');
      setLiveResults([]);
      setCurrentStep('');
      setReviewInsights([]);
      setScanId(null);
      setIdea('');
      setSeedKeywords([]);
      setRunning(true);
      setStatus('running');
    },

    finish(succeeded: boolean, errorText?: string): void {
      setRunning(false);
      if (succeeded) {
        deps.setTimer(() => {
          if (status() === 'running') setStatus('done');
        }, 2000);
      } else {
        setStatus('error');
        if (errorText) appendLog(`Error: ${errorText}`);
      }
    },
  };
}

export type ScanStoreType = ReturnType<typeof createScanStore>;

export const ScanStore: ScanStoreType = createScanStore();

export interface NotifyDeps {
  webPermission: () => string;
  permission: () => Promise<string>;
  request: () => Promise<string>;
  show: (title: string, body: string) => Promise<unknown>;
}

const defaultNotifyDeps: NotifyDeps = {
  webPermission: () => (typeof Notification !== 'undefined' ? Notification.permission : 'default'),
  permission: notification.permission,
  request: notification.request,
  show: notification.show,
};

/** A system notification, asking for permission first when needed; failures are swallowed. */
export async function notifyUser(title: string, body: string, deps: NotifyDeps = defaultNotifyDeps): Promise<void> {
  try {
    const web = deps.webPermission();
    let granted = web !== 'default' ? web === 'granted' : (await deps.permission()) === 'granted';
    if (!granted) granted = (await deps.request()) === 'granted';
    if (granted) await deps.show(title, body);
  } catch {
    /* nothing to report */
  }
}
