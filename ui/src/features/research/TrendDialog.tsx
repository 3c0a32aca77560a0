// The score history of one keyword: a small line chart and the table of its values.
import { For, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Badge, IconButton, IconX } from '../../components';
import { useI18n } from '../../i18n';
import { languageName } from './languages';
import type { TrendPoint } from './types';

export interface TrendState {
  keyword: string;
  language: string;
  store: string;
  points: TrendPoint[];
}

/** Chart positions in a 400 x 150 box. */
export function trendXY(points: readonly TrendPoint[]): Array<{ x: number; y: number }> {
  return points.map((p, i) => ({
    x: points.length === 1 ? 200 : 10 + (380 * i) / (points.length - 1),
    y: 140 - (p.score / 100) * 130,
  }));
}

export function TrendDialog(props: { trend: TrendState; onClose: () => void }) {
  const { t } = useI18n();
  const xy = () => trendXY(props.trend.points);
  const day = (p: TrendPoint) => p.timestamp.slice(0, 10);
  return (
    <Portal>
      <div class="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm" onClick={props.onClose} data-trend-dialog>
        <div
          role="dialog"
          aria-modal="true"
          aria-label={t('scan.scoreTrend')}
          class="w-full max-w-lg rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-5 shadow-xl"
          onClick={(e) => e.stopPropagation()}
        >
          <div class="mb-3 flex items-start justify-between gap-3">
            <div>
              <h2 class="text-base font-semibold text-[var(--c-fg)]">{t('scan.scoreTrend')}</h2>
              <p class="text-xs text-[var(--c-fg-hint)]">
                "{props.trend.keyword}" in {languageName(props.trend.language)}{' '}
                <span title={props.trend.store} data-store={props.trend.store}>
                  <Badge variant={props.trend.store === 'Google Play' ? 'emerald' : 'blue'}>{props.trend.store === 'Google Play' ? 'GP' : 'AS'}</Badge>
                </span>
              </p>
            </div>
            <IconButton icon={<IconX size={18} />} title="Close" onClick={props.onClose} />
          </div>
          <svg viewBox="0 0 400 150" width="100%" class="rounded-lg bg-[var(--c-surface-input)]" data-trend-chart>
            <For each={[37.5, 75, 112.5]}>{(y) => <line x1="0" x2="400" y1={y} y2={y} stroke="var(--c-edge)" stroke-dasharray="3 3" />}</For>
            <polyline fill="none" stroke="var(--c-accent)" stroke-width="2" points={xy().map((p) => `${p.x},${p.y}`).join(' ')} />
            <For each={xy()}>{(p) => <circle cx={p.x} cy={p.y} r="3.5" fill="var(--c-accent)" />}</For>
          </svg>
          <div class="mt-1 flex justify-between text-[10px] text-[var(--c-fg-hint)]">
            <span>{day(props.trend.points[0])}</span>
            <span>{day(props.trend.points[props.trend.points.length - 1])}</span>
          </div>
          <div class="mt-3 max-h-48 overflow-auto">
            <table class="w-full text-xs">
              <thead>
                <tr class="text-left text-[var(--c-fg-hint)]">
                  <th class="py-1">Date</th>
                  <th class="py-1">Score</th>
                  <th class="py-1">Change</th>
                </tr>
              </thead>
              <tbody>
                <For each={props.trend.points}>
                  {(p, i) => {
                    const change = () => (i() === 0 ? null : p.score - props.trend.points[i() - 1].score);
                    return (
                      <tr class="border-t border-[var(--c-edge-subtle)] text-[var(--c-fg-tertiary)]">
                        <td class="py-1">{day(p)}</td>
                        <td class="py-1 tabular-nums">{p.score}</td>
                        <td
                          class={`py-1 tabular-nums ${
                            (change() ?? 0) > 0 ? 'text-[var(--c-accent)]' : (change() ?? 0) < 0 ? 'text-[var(--c-danger)]' : 'text-[var(--c-fg-hint)]'
                          }`}
                        >
                          <Show when={change() !== null} fallback="—">
                            {change()! > 0 ? '+' : ''}
                            {change()}
                          </Show>
                        </td>
                      </tr>
                    );
                  }}
                </For>
              </tbody>
            </table>
          </div>
        </div>
      </div>
    </Portal>
  );
}
