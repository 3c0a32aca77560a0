import { Show } from 'solid-js';

export interface ToggleProps {
  label?: string;
  description?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}

/** Keeps no state of its own: a click asks for the opposite of checked. */
export function Toggle(props: ToggleProps) {
  return (
    <div class="flex items-center justify-between gap-4">
      <Show when={props.label || props.description}>
        <div class="min-w-0">
          <Show when={props.label}>
            <div class="text-sm font-medium text-[var(--c-fg-secondary)]">{props.label}</div>
          </Show>
          <Show when={props.description}>
            <div class="text-xs text-[var(--c-fg-muted)]">{props.description}</div>
          </Show>
        </div>
      </Show>
      <button
        type="button"
        role="switch"
        aria-checked={props.checked}
        aria-label={props.label}
        disabled={props.disabled}
        class={`relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors ${
          props.checked ? 'bg-emerald-500' : 'bg-[var(--c-surface-active)]'
        } ${props.disabled ? 'cursor-not-allowed opacity-50' : 'cursor-pointer'}`}
        onClick={() => {
          if (!props.disabled) props.onChange(!props.checked);
        }}
      >
        <span
          class={`inline-block h-4 w-4 rounded-full bg-white shadow transition-transform ${
            props.checked ? 'translate-x-6' : 'translate-x-1'
          }`}
        />
      </button>
    </div>
  );
}
