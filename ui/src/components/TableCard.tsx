import { Show, type JSX } from 'solid-js';

export interface TableCardProps {
  /** The table's thead and tbody. */
  children: JSX.Element;
  footer?: JSX.Element;
  class?: string;
}

/** A card holding a scrolling full-width table; header and body cells get the shared look. */
export function TableCard(props: TableCardProps) {
  return (
    <div
      class={`overflow-hidden rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] ${props.class ?? ''}`}
    >
      <div class="overflow-auto">
        <table
          class={
            'w-full border-collapse text-sm text-[var(--c-fg-tertiary)] ' +
            '[&_thead_tr]:bg-[var(--c-surface-hover)] ' +
            '[&_th]:px-4 [&_th]:py-2.5 [&_th]:text-left [&_th]:font-mono [&_th]:text-[0.625rem] [&_th]:font-semibold [&_th]:uppercase [&_th]:tracking-wider [&_th]:text-[var(--c-fg-hint)] ' +
            '[&_td]:px-4 [&_td]:py-2.5 ' +
            '[&_tbody_tr]:border-b [&_tbody_tr]:border-[var(--c-edge-subtle)] [&_tbody_tr:hover]:bg-[var(--c-surface-hover)]'
          }
        >
          {props.children}
        </table>
      </div>
      <Show when={props.footer}>
        <div class="border-t border-[var(--c-edge-subtle)] px-4 py-2 text-xs text-[var(--c-fg-faint)]">{props.footer}</div>
      </Show>
    </div>
  );
}
