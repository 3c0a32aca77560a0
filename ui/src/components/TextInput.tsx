import { Show } from 'solid-js';

export interface TextInputProps {
  value: string | number;
  onInput?: (value: string, e: InputEvent) => void;
  onChange?: (value: string, e: Event) => void;
  onKeyDown?: (e: KeyboardEvent) => void;
  onBlur?: (e: FocusEvent) => void;
  placeholder?: string;
  type?: string;
  disabled?: boolean;
  autofocus?: boolean;
  class?: string;
  multiline?: boolean;
  rows?: number;
  size?: 'sm' | 'md';
  error?: boolean;
  id?: string;
  'aria-label'?: string;
  min?: number | string;
  max?: number | string;
}

export function inputClass(size: 'sm' | 'md' = 'md', error = false): string {
  return [
    'w-full rounded-xl border bg-[var(--c-surface-input)] text-[var(--c-fg-secondary)] placeholder:text-[var(--c-fg-hint)]',
    'outline-none focus:ring-2 disabled:cursor-not-allowed disabled:opacity-60',
    size === 'sm' ? 'px-3 py-1.5 text-xs' : 'px-3 py-2 text-sm',
    error
      ? 'border-red-500/50 focus:ring-red-500/50 shadow-[0_3px_0_var(--c-shadow-error)]'
      : 'border-[var(--c-edge-input)] focus:ring-emerald-500/50 shadow-[0_3px_0_var(--c-shadow)]',
  ].join(' ');
}

/** A controlled input: the shown text always follows value. */
export function TextInput(props: TextInputProps) {
  const cls = () => `${inputClass(props.size, props.error)} ${props.class ?? ''}`;
  // Solid sets the DOM property `value`, so typing that the owner refuses is put back.
  const sync = (el: HTMLInputElement | HTMLTextAreaElement) => {
    const v = String(props.value ?? '');
    if (el.value !== v) el.value = v;
  };
  const common = () => ({
    id: props.id,
    class: cls(),
    placeholder: props.placeholder,
    disabled: props.disabled,
    autofocus: props.autofocus,
    'aria-label': props['aria-label'],
    'aria-invalid': props.error ? ('true' as const) : undefined,
  });
  const handlers = {
    ref: (el: HTMLInputElement | HTMLTextAreaElement) => props.autofocus && queueMicrotask(() => el.focus()),
    onInput: (e: InputEvent & { currentTarget: HTMLInputElement | HTMLTextAreaElement }) => {
      props.onInput?.(e.currentTarget.value, e);
      sync(e.currentTarget);
    },
    onChange: (e: Event & { currentTarget: HTMLInputElement | HTMLTextAreaElement }) => props.onChange?.(e.currentTarget.value, e),
    onKeyDown: (e: KeyboardEvent) => props.onKeyDown?.(e),
    onBlur: (e: FocusEvent) => props.onBlur?.(e),
  };
  return (
    <Show
      when={props.multiline}
      fallback={
        <input {...common()} {...handlers} type={props.type ?? 'text'} value={props.value ?? ''} min={props.min} max={props.max} />
      }
    >
      <textarea {...common()} {...handlers} class={`${cls()} resize-none`} rows={props.rows ?? 3} value={String(props.value ?? '')} />
    </Show>
  );
}
