import { For, Show, type JSX } from 'solid-js';
import { deltaLook, scoreLook, STAT_COLOURS, type StatColor } from './badges';

export function ScoreBadge(props: { score: number; showLabel?: boolean; size?: 'sm' | 'md'; class?: string }) {
  const look = () => scoreLook(props.score);
  return (
    <span
      data-score-class={look().cls}
      class={`inline-flex items-center gap-1 rounded-md border font-bold tabular-nums ${look().colours} ${
        props.size === 'sm' ? 'px-1.5 py-0.5 text-[10px]' : 'px-2 py-0.5 text-xs'
      } ${props.class ?? ''}`}
    >
      <span class={`h-1.5 w-1.5 rounded-full ${look().dot}`} />
      {Math.round(props.score)}
      <Show when={props.showLabel}>
        <span class="opacity-70">{look().label}</span>
      </Show>
    </span>
  );
}

export function DeltaBadge(props: { delta: number; class?: string }) {
  const look = () => deltaLook(props.delta);
  return (
    <span class={`inline-flex items-center rounded-md px-1.5 py-0.5 text-xs font-bold tabular-nums ${look().colours} ${props.class ?? ''}`}>
      {look().text}
    </span>
  );
}

export interface Stat {
  value: JSX.Element;
  label: JSX.Element;
  color?: StatColor;
}

export function StatRow(props: { stats: Stat[]; class?: string }) {
  return (
    <div class={`flex flex-wrap items-center gap-x-3 gap-y-1 text-xs ${props.class ?? ''}`}>
      <For each={props.stats}>
        {(s, i) => (
          <>
            <Show when={i() > 0}>
              <span class="text-[var(--c-fg-faint)]">|</span>
            </Show>
            <span class="flex items-baseline gap-1">
              <span class={`text-sm font-bold ${STAT_COLOURS[s.color ?? 'neutral']}`}>{s.value}</span>
              <span class="text-[var(--c-fg-hint)]">{s.label}</span>
            </span>
          </>
        )}
      </For>
    </div>
  );
}
