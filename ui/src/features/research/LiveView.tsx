// The live view of a running scan: phases, progress, counters, the growing table and the log.
import { createEffect, createMemo, createSignal, For, on, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Badge, Button, IconCheck, IconX, Spinner } from '../../components';
import { fill, useI18n } from '../../i18n';
import { phaseStateOf, SCAN_PHASES, ScanStore } from '../../stores';
import { languageName } from './languages';
import { mergeResults, rowStats, type ResultRow } from './resultRows';
import { BestPill, DIFF_TIP, DiffCell, KeywordCell, SCORE_TIP, ScorePill, VOL_TIP, VolCell } from './cells';

const LIVE_ROWS = 100;

const PHASE_LOOK = {
  complete: 'bg-[var(--c-accent-bg)] text-[var(--c-accent)] border-[var(--c-accent)]',
  active: 'bg-[var(--c-warn-bg)] text-[var(--c-warn)] border-[var(--c-warn)] animate-pulse',
  pending: 'bg-[var(--c-surface-input)] text-[var(--c-fg-faint)] border-[var(--c-edge)]',
};

function logColour(line: string): string {
  if (line.includes('complete') || line.includes('Complete')) return 'text-[var(--c-accent)]';
  if (line.includes('Error') || line.includes('error')) return 'text-[var(--c-danger)]';
  if (line.includes('stopped')) return 'text-[var(--c-warn)]';
  return 'text-[var(--c-fg-muted)]';
}

export function LiveView(props: { onShowResults: () => void }) {
  const { t } = useI18n();
  const [showLogs, setShowLogs] = createSignal(false);
  const rows = createMemo(() => mergeResults(ScanStore.liveResults()));
  const stats = createMemo(() => rowStats(rows()));
  const drawn = createMemo(() => rows().slice(-LIVE_ROWS));
  const firstNumber = () => (rows().length > LIVE_ROWS ? rows().length - LIVE_ROWS + 1 : 1);
  const running = () => ScanStore.status() === 'running';
  let tableBox: HTMLDivElement | undefined;
  let logBox: HTMLDivElement | undefined;

  createEffect(on(drawn, () => queueMicrotask(() => tableBox && (tableBox.scrollTop = tableBox.scrollHeight))));
  createEffect(on([ScanStore.logLines, showLogs], () => queueMicrotask(() => logBox && (logBox.scrollTop = logBox.scrollHeight))));

  const stop = async () => {
    try {
      await invoke('cmd_stop_scan');
      ScanStore.appendLog('Stopping scan...');
    } catch (e) {
      console.warn('Stop failed:', e);
    }
  };

  const barColour = () =>
    ScanStore.status() === 'error' ? 'bg-red-500' : ScanStore.status() === 'done' ? 'bg-emerald-500' : 'bg-amber-500';
  const fresh = (r: ResultRow) => running() && r.order >= ScanStore.liveResults().length - 2;

  return (
    <div data-live-view data-status={ScanStore.status()}>
      <div class="mb-4 flex flex-wrap items-center justify-between gap-3">
        <div class="flex items-center gap-3">
          <Show when={running()}>
            <span class="relative flex h-3 w-3" data-live-dot>
              <span class="absolute inline-flex h-full w-full animate-ping rounded-full bg-amber-400 opacity-75" />
              <span class="relative inline-flex h-3 w-3 rounded-full bg-amber-500" />
            </span>
          </Show>
          <Show when={ScanStore.status() === 'done'}>
            <IconCheck size={20} class="text-[var(--c-accent)]" />
          </Show>
          <Show when={ScanStore.status() === 'error'}>
            <IconX size={20} class="text-[var(--c-danger)]" />
          </Show>
          <h1 class="text-xl font-bold text-[var(--c-fg)]" data-live-title>
            {ScanStore.status() === 'done' ? t('scan.scanComplete') : ScanStore.status() === 'error' ? t('scan.scanFailed') : t('scan.scanning')}
          </h1>
          <Show when={running()}>
            <Badge variant="amber">
              <span data-live-percent>{Math.round(ScanStore.progress() * 100)}%</span>
            </Badge>
          </Show>
          <Show when={ScanStore.status() === 'done'}>
            <Badge variant="emerald">
              {ScanStore.liveResults().length} {t('scan.results')}
            </Badge>
          </Show>
        </div>
        <div class="flex items-center gap-2">
          <Show when={running()}>
            <Button size="sm" variant="danger" onClick={() => void stop()}>
              {t('scan.stopScan')}
            </Button>
          </Show>
          <Show when={ScanStore.status() === 'done'}>
            <Button size="sm" onClick={props.onShowResults}>
              {t('history.viewResults')}
            </Button>
          </Show>
          <Button size="sm" variant="secondary" onClick={() => setShowLogs(!showLogs())}>
            {showLogs() ? t('scan.hideLogs') : t('scan.showLogs')}
          </Button>
        </div>
      </div>

      <Show when={running() || ScanStore.status() === 'done'}>
        <ol class="mb-3 flex flex-wrap gap-2" data-phases>
          <For each={SCAN_PHASES}>
            {(phase, i) => {
              const state = () => phaseStateOf(i(), ScanStore.currentStep(), ScanStore.status());
              return (
                <li class={`rounded-full border px-3 py-1 text-xs font-semibold ${PHASE_LOOK[state()]}`} data-phase={phase.id} data-state={state()}>
                  {t(phase.labelKey)}
                </li>
              );
            }}
          </For>
        </ol>
      </Show>

      <div class="mb-4 h-2 overflow-hidden rounded-full bg-[var(--c-surface-input)]">
        <div class={`h-full transition-all ${barColour()}`} style={{ width: `${ScanStore.progress() * 100}%` }} data-progress-bar />
      </div>

      <div class="mb-4 grid grid-cols-2 gap-3 md:grid-cols-4" data-counters>
        {[
          [t('scan.liveKeywords'), () => stats().rows, 'text-[var(--c-fg)]'] as const,
          [t('scan.liveGolden'), () => stats().golden, 'text-[var(--c-accent)]'] as const,
          [t('scan.liveAvgScore'), () => stats().average, 'text-[var(--c-warn)]'] as const,
          [t('scan.liveLanguages'), () => stats().languages, 'text-[var(--c-info)]'] as const,
        ].map(([label, value, colour]) => (
          <div class="rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] px-4 py-3" data-counter={label}>
            <div class={`text-2xl font-bold tabular-nums ${colour}`}>{value()}</div>
            <div class="text-xs text-[var(--c-fg-hint)]">{label}</div>
          </div>
        ))}
      </div>

      <Show when={rows().length > LIVE_ROWS}>
        <p class="mb-2 text-xs text-[var(--c-fg-hint)]">{fill(t('scan.showingLatest'), LIVE_ROWS, rows().length)}</p>
      </Show>

      <div class="overflow-hidden rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)]">
        <Show
          when={rows().length > 0}
          fallback={
            <div class="flex flex-col items-center gap-3 py-14 text-sm text-[var(--c-fg-hint)]">
              <Show when={running()} fallback={<span>{t('scan.noResultsYet')}</span>}>
                <Spinner size={20} class="text-[var(--c-accent)]" />
                <span>{t('scan.discoveringKeywords')}</span>
              </Show>
            </div>
          }
        >
          <div class="max-h-[28rem] overflow-auto" ref={tableBox}>
            <table class="w-full border-collapse text-sm text-[var(--c-fg-tertiary)]">
              <thead class="sticky top-0 z-10 bg-[var(--c-surface-card)]">
                <tr class="font-mono text-[0.625rem] uppercase tracking-wider text-[var(--c-fg-hint)] [&_th]:px-3 [&_th]:py-2 [&_th]:text-left">
                  <th>#</th>
                  <th>Keyword</th>
                  <th>Lang</th>
                  <th>GP</th>
                  <th>AS</th>
                  <th title={SCORE_TIP}>Best</th>
                  <th title={VOL_TIP}>Vol</th>
                  <th title={DIFF_TIP}>Diff</th>
                </tr>
              </thead>
              <tbody data-live-table>
                <For each={drawn()}>
                  {(row, i) => (
                    <tr
                      class={`border-b border-[var(--c-edge-subtle)] [&_td]:px-3 [&_td]:py-2 ${fresh(row) ? 'animate-fade-in bg-[var(--c-accent-bg)]' : ''}`}
                      data-live-row={row.key}
                    >
                      <td class="font-mono text-xs text-[var(--c-fg-faint)]">{firstNumber() + i()}</td>
                      <td>
                        <KeywordCell row={row} />
                      </td>
                      <td class="text-xs">{languageName(row.language)}</td>
                      <td>
                        <ScorePill score={row.gp_score} waiting={running()} />
                      </td>
                      <td>
                        <ScorePill score={row.as_score} waiting={running()} />
                      </td>
                      <td>
                        <BestPill score={row.best_score} />
                      </td>
                      <td>
                        <VolCell value={row.volume_score} />
                      </td>
                      <td>
                        <DiffCell value={row.difficulty_score} />
                      </td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
          </div>
        </Show>
      </div>

      <Show when={showLogs()}>
        <div class="mt-4 max-h-72 overflow-auto rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-3 font-mono text-xs" ref={logBox} data-log>
          <For each={ScanStore.logLines()}>
            {(line, i) => (
              <div class={`whitespace-pre-wrap ${logColour(line)}`}>
                [{String(i()).padStart(2, '0')}] {line}
              </div>
            )}
          </For>
          <Show when={running()}>
            <div class="animate-pulse text-[var(--c-fg-faint)]">{t('scan.waitingForEvent')}</div>
          </Show>
        </div>
      </Show>
    </div>
  );
}
