import { A } from '@solidjs/router';
import { Show, type JSX } from 'solid-js';
import { Spinner } from './icons';

export type ButtonVariant = 'primary' | 'secondary' | 'danger' | 'warning' | 'ghost';
export type ButtonSize = 'sm' | 'md' | 'lg';

export interface ButtonProps {
  variant?: ButtonVariant;
  size?: ButtonSize;
  disabled?: boolean;
  loading?: boolean;
  icon?: JSX.Element;
  children?: JSX.Element;
  class?: string;
  onClick?: (e: MouseEvent) => void;
  type?: 'button' | 'submit' | 'reset';
  title?: string;
  href?: string;
  full?: boolean;
  'aria-label'?: string;
}

const SIZES: Record<ButtonSize, string> = {
  sm: 'px-3 py-1.5 text-xs gap-1.5',
  md: 'px-4 py-2 text-sm gap-2',
  lg: 'px-6 py-3 text-sm gap-2',
};

const PRESS = 'active:translate-y-[2px] active:shadow-none';

const ENABLED: Record<ButtonVariant, string> = {
  primary: `bg-emerald-500 text-white hover:bg-emerald-400 shadow-[0_4px_0_#047857] ${PRESS}`,
  secondary:
    'bg-[var(--c-surface-input)] border border-[var(--c-edge-strong)] text-[var(--c-fg-secondary)] ' +
    `hover:bg-[var(--c-surface-active)] hover:text-[var(--c-fg)] shadow-[0_4px_0_var(--c-shadow)] ${PRESS}`,
  danger:
    'bg-red-500/10 border border-red-500/20 text-red-600 dark:text-red-400 hover:bg-red-500/20 ' +
    `shadow-[0_4px_0_var(--c-shadow-error)] ${PRESS}`,
  // amber 300 and red 400 text do not read on the light surfaces; the light theme takes darker shades
  warning: `bg-amber-500/20 text-amber-700 hover:text-amber-800 dark:text-amber-300 dark:hover:text-amber-200 hover:bg-amber-500/30 shadow-[0_4px_0_#92400e] ${PRESS}`,
  ghost: 'text-[var(--c-fg-muted)] hover:text-[var(--c-fg-secondary)] hover:bg-[var(--c-surface-hover)]',
};

const DISABLED: Record<ButtonVariant, string> = {
  primary: 'bg-[var(--c-surface-active)] text-[var(--c-fg-hint)]',
  secondary: 'bg-[var(--c-surface-card)] border-2 border-[var(--c-edge)] text-[var(--c-fg-faint)]',
  ghost: 'bg-[var(--c-surface-card)] border-2 border-[var(--c-edge)] text-[var(--c-fg-faint)]',
  warning: 'bg-[var(--c-surface-card)] border-2 border-[var(--c-edge)] text-[var(--c-fg-faint)]',
  danger: 'bg-[var(--c-surface-input)] text-[var(--c-fg-faint)]',
};

/** The classes of a button of this look, for links and controls that must look like one. */
export function buttonClass(variant: ButtonVariant = 'primary', size: ButtonSize = 'md', disabled = false, full = false): string {
  return [
    'inline-flex items-center justify-center font-semibold rounded-xl select-none transition-colors whitespace-nowrap',
    SIZES[size],
    disabled ? `${DISABLED[variant]} cursor-not-allowed` : `${ENABLED[variant]} cursor-pointer`,
    full ? 'w-full' : '',
  ].join(' ');
}

export function Button(props: ButtonProps) {
  const inactive = () => !!props.disabled || !!props.loading;
  const cls = () => `${buttonClass(props.variant, props.size, inactive(), props.full)} ${props.class ?? ''}`;
  const content = () => (
    <>
      <Show when={props.loading} fallback={props.icon}>
        <Spinner size="1em" />
      </Show>
      {props.children}
    </>
  );
  return (
    <Show
      when={props.href && !inactive()}
      fallback={
        <button
          type={props.type ?? 'button'}
          class={cls()}
          disabled={inactive()}
          title={props.title}
          aria-label={props['aria-label']}
          aria-busy={props.loading ? 'true' : undefined}
          onClick={(e) => props.onClick?.(e)}
        >
          {content()}
        </button>
      }
    >
      <A href={props.href!} class={cls()} title={props.title} aria-label={props['aria-label']} onClick={(e) => props.onClick?.(e)}>
        {content()}
      </A>
    </Show>
  );
}
