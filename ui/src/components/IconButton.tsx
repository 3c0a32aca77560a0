import type { JSX } from 'solid-js';

export interface IconButtonProps {
  icon: JSX.Element;
  onClick?: (e: MouseEvent) => void;
  title?: string;
  disabled?: boolean;
  variant?: 'default' | 'danger' | 'success';
  class?: string;
}

const HOVER = {
  default: 'hover:text-[var(--c-fg-secondary)]',
  danger: 'hover:text-[var(--c-danger)]',
  success: 'hover:text-[var(--c-accent)]',
};

export function IconButton(props: IconButtonProps) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      class={`inline-flex items-center justify-center rounded-md p-1 text-[var(--c-fg-hint)] transition-colors ${
        props.disabled ? 'cursor-not-allowed opacity-40' : `cursor-pointer ${HOVER[props.variant ?? 'default']}`
      } ${props.class ?? ''}`}
      onClick={(e) => props.onClick?.(e)}
    >
      {props.icon}
    </button>
  );
}
