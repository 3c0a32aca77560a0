// A horizontal bar filled to value / max, in one of five colours.
export type ProgressColor = 'emerald' | 'violet' | 'amber' | 'red' | 'cyan';

const TONES: Record<ProgressColor, { plain: string; gradient: string }> = {
  emerald: { plain: 'bg-emerald-500', gradient: 'bg-gradient-to-r from-emerald-500 to-emerald-400' },
  violet: { plain: 'bg-violet-500', gradient: 'bg-gradient-to-r from-violet-500 to-violet-400' },
  amber: { plain: 'bg-amber-500', gradient: 'bg-gradient-to-r from-amber-500 to-amber-400' },
  red: { plain: 'bg-red-500', gradient: 'bg-gradient-to-r from-red-500 to-red-400' },
  cyan: { plain: 'bg-cyan-500', gradient: 'bg-gradient-to-r from-cyan-500 to-cyan-400' },
};

export const progressPercent = (value: number, max = 100) => (max > 0 ? Math.min(100, (value / max) * 100) : 0);

export function ProgressBar(props: { value: number; max?: number; height?: number; color?: ProgressColor; gradient?: boolean }) {
  const tone = () => TONES[props.color ?? 'emerald'];
  return (
    <div
      class="w-full overflow-hidden rounded-full bg-[var(--c-surface-hover)]"
      style={{ height: `${props.height ?? 16}px` }}
      role="progressbar"
      aria-valuenow={props.value}
      aria-valuemax={props.max ?? 100}
    >
      <div
        class={`h-full rounded-full transition-[width] duration-300 ${props.gradient === false ? tone().plain : tone().gradient}`}
        style={{ width: `${progressPercent(props.value, props.max ?? 100)}%` }}
      />
    </div>
  );
}
