// Pieces of the insights page: cards, the score bar, the mover lists and the score-trend chart.
import { createEffect, createSignal, For, on, Show, type JSX } from 'solid-js';
import type { RankPoint } from '../../api/types';
import { invoke } from '../../bridge';
import { DeltaBadge } from '../../components/ScoreBadge';
import { Badge } from '../../components/Badge';
import { LoadingState } from '../../components/LoadingState';
import { useI18n } from '../../i18n';
import { languageName } from '../research/languages';
import { CHART_H, CHART_W, chartGeometry, GRID_YS, splitMovers, type Mover } from './trend';

export function ChartCard(props: { title: string; testid?: string; class?: string; children: JSX.Element }) {
  return (
    <section
      data-testid={props.testid}
      class={`rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4 ${props.class ?? ''}`}
    >
      <h2 class="mb-3 text-sm font-semibold text-[var(--c-fg)]">{props.title}</h2>
      {props.children}
    </section>
  );
}

export function DistributionBar(props: { high: number; medium: number; low: number }) {
  const { t } = useI18n();
  const sum = () => props.high + props.medium + props.low || 1;
  const segments = () =>
    [
      { key: 'high', count: props.high, class: 'bg-emerald-500' },
      { key: 'medium', count: props.medium, class: 'bg-amber-500' },
      { key: 'low', count: props.low, class: 'bg-red-500' },
    ].filter((s) => s.count > 0);
  const legend = [
    { label: 'analytics.high', class: 'bg-emerald-500' },
    { label: 'analytics.medium', class: 'bg-amber-500' },
    { label: 'analytics.low', class: 'bg-red-500' },
  ];
  return (
    <div class="space-y-3">
      <div class="flex h-7 overflow-hidden rounded-md" data-testid="score-bar">
        <For each={segments()}>
          {(s) => (
            <div
              data-segment={s.key}
              class={`flex items-center justify-center text-xs font-bold text-white ${s.class}`}
              style={{ width: `${(s.count / sum()) * 100}%` }}
            >
              {s.count}
            </div>
          )}
        </For>
      </div>
      <div class="flex flex-wrap gap-4 text-xs text-[var(--c-fg-hint)]">
        <For each={legend}>
          {(l) => (
            <span class="flex items-center gap-1.5">
              <span class={`inline-block h-2.5 w-2.5 rounded-sm ${l.class}`} />
              {t(l.label)}
            </span>
          )}
        </For>
      </div>
      <div class="grid grid-cols-3 gap-2 text-center">
        <Figure value={props.high} label={t('analytics.highOpportunity')} class="text-[var(--c-accent)]" />
        <Figure value={props.medium} label={t('analytics.mediumOpportunity')} class="text-[var(--c-warn)]" />
        <Figure value={props.low} label={t('analytics.lowOpportunity')} class="text-[var(--c-danger)]" />
      </div>
    </div>
  );
}

function Figure(props: { value: number; label: string; class: string }) {
  return (
    <div class="rounded-md bg-[var(--c-surface-hover)] px-2 py-2">
      <div class={`text-lg font-bold ${props.class}`}>{props.value}</div>
      <div class="text-[11px] text-[var(--c-fg-hint)]">{props.label}</div>
    </div>
  );
}

export function RankTracker(props: { movers: Mover[]; loading: boolean; language: string; generation: number }) {
  const { t } = useI18n();
  const [selected, setSelected] = createSignal<Mover | null>(null);
  const [history, setHistory] = createSignal<RankPoint[]>([]);
  const [historyLoading, setHistoryLoading] = createSignal(false);
  const [message, setMessage] = createSignal('');
  let request = 0;

  // A new load of the page drops the chosen mover and its history.
  createEffect(
    on(
      () => props.generation,
      () => {
        request++;
        setSelected(null);
        setHistory([]);
        setMessage('');
        setHistoryLoading(false);
      },
    ),
  );

  async function choose(m: Mover) {
    const id = ++request;
    setSelected(m);
    setHistory([]);
    setMessage('');
    setHistoryLoading(true);
    try {
      // The mover compares one store's scans, so its history is that store's.
      const points = await invoke<RankPoint[]>('cmd_get_rank_history', { keyword: m.keyword, language: m.language, store: m.store }).catch(
        () => [] as RankPoint[],
      );
      if (id !== request) return;
      setHistory(points);
      if (!points.length) setMessage(t('rankTracker.noHistory'));
    } catch (e) {
      if (id === request) setMessage(String(e));
    } finally {
      if (id === request) setHistoryLoading(false);
    }
  }

  const split = () => splitMovers(props.movers, props.language);

  return (
    <div class="space-y-4">
      <Show when={!props.loading} fallback={<LoadingState message={t('rankTracker.loadingMovers')} />}>
        <Show when={props.movers.length}>
          <div class="grid gap-4 lg:grid-cols-2">
            <MoverColumn
              title={t('rankTracker.improving')}
              empty={t('rankTracker.noImproving')}
              movers={split().improving}
              selected={selected()}
              onChoose={choose}
              testid="movers-improving"
              tone="text-[var(--c-accent)]"
            />
            <MoverColumn
              title={t('rankTracker.declining')}
              empty={t('rankTracker.noDeclining')}
              movers={split().declining}
              selected={selected()}
              onChoose={choose}
              testid="movers-declining"
              tone="text-[var(--c-danger)]"
            />
          </div>
        </Show>
      </Show>
      <Show when={historyLoading()}>
        <LoadingState message={t('rankTracker.loadingHistory')} />
      </Show>
      <Show when={!historyLoading() && message()}>
        <p class="py-6 text-center text-sm text-[var(--c-fg-hint)]" data-testid="history-message">
          {message()}
        </p>
      </Show>
      <Show when={!historyLoading() && history().length > 0 && selected()}>
        {(m) => <HistoryCard mover={m()} points={history()} />}
      </Show>
    </div>
  );
}

function MoverColumn(props: {
  title: string;
  empty: string;
  movers: Mover[];
  selected: Mover | null;
  onChoose: (m: Mover) => void;
  testid: string;
  tone: string;
}) {
  const isSelected = (m: Mover) =>
    props.selected !== null &&
    props.selected.keyword === m.keyword &&
    props.selected.language === m.language &&
    props.selected.store === m.store;
  return (
    <ChartCard title={props.title} testid={props.testid}>
      <Show when={props.movers.length} fallback={<p class="py-4 text-center text-sm text-[var(--c-fg-hint)]">{props.empty}</p>}>
        <ul class="space-y-1">
          <For each={props.movers}>
            {(m) => (
              <li>
                <button
                  type="button"
                  data-testid="mover"
                  onClick={() => props.onChoose(m)}
                  class={`flex w-full items-center gap-3 rounded-md px-2 py-1.5 text-left text-sm hover:bg-[var(--c-surface-hover)] ${
                    isSelected(m) ? 'bg-[var(--c-surface-hover)] ring-1 ring-[var(--c-edge-hover)]' : ''
                  }`}
                >
                  <span class="min-w-0 flex-1 truncate font-medium text-[var(--c-fg-secondary)]" title={m.keyword}>
                    {m.keyword}
                  </span>
                  <span class="shrink-0 text-xs text-[var(--c-fg-hint)]">{languageName(m.language)}</span>
                  <StoreMark store={m.store} />
                  <span class="shrink-0 font-mono text-xs text-[var(--c-fg-muted)]">
                    {m.prev_score} <span class={props.tone}>→</span> {m.latest_score}
                  </span>
                  <DeltaBadge delta={m.delta} />
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </ChartCard>
  );
}

function StoreMark(props: { store: string }) {
  return (
    <span class="shrink-0" title={props.store} data-store={props.store}>
      <Badge variant={props.store === 'Google Play' ? 'emerald' : 'blue'}>{props.store === 'Google Play' ? 'GP' : 'AS'}</Badge>
    </span>
  );
}

function HistoryCard(props: { mover: Mover; points: RankPoint[] }) {
  const { t } = useI18n();
  const g = () => chartGeometry(props.points);
  const date = (p: RankPoint) => p.scanned_at.slice(0, 10);
  return (
    <section
      data-testid="history-card"
      class="rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4"
    >
      <div class="mb-3 flex items-start justify-between gap-3">
        <div>
          <h2 class="text-sm font-semibold text-[var(--c-fg)]">{t('rankTracker.scoreTrend')}</h2>
          <p class="text-xs text-[var(--c-fg-hint)]">
            "{props.mover.keyword}" — {languageName(props.mover.language)} <StoreMark store={props.mover.store} />
          </p>
        </div>
        <span class="text-xs text-[var(--c-fg-hint)]" data-testid="history-count">
          {props.points.length} {props.points.length === 1 ? t('rankTracker.dataPoints') : t('rankTracker.dataPointsPlural')}
        </span>
      </div>
      <svg
        viewBox={`0 0 ${CHART_W} ${CHART_H}`}
        class="mx-auto block h-auto w-full max-w-[640px]"
        role="img"
        aria-label={t('rankTracker.scoreTrend')}
        data-testid="trend-chart"
      >
        <defs>
          <linearGradient id="trend-fill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stop-color="#10b981" stop-opacity="0.3" />
            <stop offset="100%" stop-color="#10b981" stop-opacity="0.02" />
          </linearGradient>
        </defs>
        <For each={GRID_YS}>
          {(y) => <line x1="0" x2={CHART_W} y1={y} y2={y} stroke="var(--c-edge-hover)" stroke-width="0.5" stroke-dasharray="3 3" />}
        </For>
        <text x="2" y="12" font-size="9" fill="var(--c-fg-hint)" data-testid="range-upper">
          {g().upper}
        </text>
        <text x="2" y="147" font-size="9" fill="var(--c-fg-hint)" data-testid="range-lower">
          {g().lower}
        </text>
        <path d={g().area} fill="url(#trend-fill)" />
        <path d={g().line} fill="none" stroke="#10b981" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round" />
        <For each={g().points}>
          {(p) => (
            <g data-testid="trend-point" data-x={p.x} data-y={p.y}>
              <circle cx={p.x} cy={p.y} r="5" fill="#171717" stroke="#10b981" stroke-width="2" />
              <text x={p.x} y={p.y - 10} text-anchor="middle" font-size="9" font-weight="600" fill="var(--c-fg-secondary)">
                {p.position}
              </text>
            </g>
          )}
        </For>
      </svg>
      <div class="mx-auto mt-1 flex max-w-[640px] justify-between text-[11px] text-[var(--c-fg-hint)]" data-testid="trend-dates">
        <span>{date(props.points[0])}</span>
        <span>{date(props.points[props.points.length - 1])}</span>
      </div>
      <table class="mt-4 w-full text-sm" data-testid="history-table">
        <thead>
          <tr class="text-left font-mono text-[10px] uppercase text-[var(--c-fg-hint)]">
            <th class="py-1.5">{t('rankTracker.date')}</th>
            <th class="py-1.5">{t('rankTracker.score')}</th>
            <th class="py-1.5">{t('rankTracker.change')}</th>
          </tr>
        </thead>
        <tbody>
          <For each={props.points}>
            {(p, i) => {
              const diff = () => (i() === 0 ? null : p.position - props.points[i() - 1].position);
              const tone = () => {
                const d = diff();
                if (d === null || d === 0) return 'text-[var(--c-fg-hint)]';
                return d > 0 ? 'text-[var(--c-green)]' : 'text-[var(--c-danger)]';
              };
              return (
                <tr class="border-t border-[var(--c-edge-subtle)]" data-testid="history-row">
                  <td class="py-1.5 text-[var(--c-fg-tertiary)]">{date(p)}</td>
                  <td class="py-1.5 font-mono text-[var(--c-fg)]">{p.position}</td>
                  <td class={`py-1.5 font-mono ${tone()}`}>
                    {diff() === null ? '' : diff()! > 0 ? `+${diff()}` : String(diff())}
                  </td>
                </tr>
              );
            }}
          </For>
        </tbody>
      </table>
    </section>
  );
}
