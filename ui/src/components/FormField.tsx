import { Show, type JSX } from 'solid-js';

export function FormField(props: { label: JSX.Element; action?: JSX.Element; children: JSX.Element; class?: string }) {
  return (
    <div class={`flex flex-col gap-1.5 ${props.class ?? ''}`}>
      <div class="flex items-center justify-between gap-2">
        <label class="text-xs font-medium text-[var(--c-fg-muted)]">{props.label}</label>
        <Show when={props.action}>{props.action}</Show>
      </div>
      {props.children}
    </div>
  );
}
