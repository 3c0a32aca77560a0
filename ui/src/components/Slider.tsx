import { Show } from 'solid-js';

export interface SliderProps {
  label?: string;
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  showEnds?: boolean;
  showValue?: boolean;
  class?: string;
}

/** Every movement reports the value as an integer. */
export function Slider(props: SliderProps) {
  const min = () => props.min ?? 0;
  const max = () => props.max ?? 100;
  return (
    <div class={`flex items-center gap-3 ${props.class ?? ''}`}>
      <Show when={props.label}>
        <span class="text-xs font-medium text-[var(--c-fg-muted)]">{props.label}</span>
      </Show>
      <Show when={props.showEnds}>
        <span class="text-xs text-[var(--c-fg-hint)]">{min()}</span>
      </Show>
      <input
        type="range"
        class="h-1.5 flex-1 cursor-pointer accent-emerald-500"
        min={min()}
        max={max()}
        step={props.step ?? 1}
        value={props.value}
        aria-label={props.label}
        onInput={(e) => props.onChange(parseInt(e.currentTarget.value, 10))}
      />
      <Show when={props.showEnds}>
        <span class="text-xs text-[var(--c-fg-hint)]">{max()}</span>
      </Show>
      <Show when={props.showValue}>
        <span class="min-w-[2.5ch] text-right font-mono text-xs text-[var(--c-fg-secondary)]">{props.value}</span>
      </Show>
    </div>
  );
}
