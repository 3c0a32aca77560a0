import { Show, type JSX } from 'solid-js';

export type BadgeVariant = 'emerald' | 'red' | 'amber' | 'violet' | 'cyan' | 'blue' | 'green' | 'neutral';

export const BADGE_COLOURS: Record<BadgeVariant, string> = {
  emerald: 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]',
  red: 'bg-[var(--c-danger-bg)] text-[var(--c-danger)]',
  amber: 'bg-[var(--c-warn-bg)] text-[var(--c-warn)]',
  violet: 'bg-[var(--c-violet-bg)] text-[var(--c-violet)]',
  cyan: 'bg-[var(--c-info-bg)] text-[var(--c-info)]',
  blue: 'bg-[var(--c-link-bg)] text-[var(--c-link)]',
  green: 'bg-[var(--c-green-bg)] text-[var(--c-green)]',
  neutral: 'bg-[var(--c-surface-input)] text-[var(--c-fg-muted)]',
};

export function Badge(props: { variant?: BadgeVariant; icon?: JSX.Element; children?: JSX.Element; class?: string }) {
  return (
    <span
      class={`inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-[0.6875rem] font-medium whitespace-nowrap ${
        BADGE_COLOURS[props.variant ?? 'neutral']
      } ${props.class ?? ''}`}
    >
      <Show when={props.icon}>{props.icon}</Show>
      {props.children}
    </span>
  );
}
