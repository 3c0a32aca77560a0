// The frame of the listing screens' dialogs: a card over a darkened, blurred backdrop.
import { Show, type JSX } from 'solid-js';

export function DialogFrame(props: {
  title: string;
  subtitle?: string;
  /** A click on the backdrop itself; none keeps the dialog open. */
  onBackdrop?: () => void;
  width?: string;
  children: JSX.Element;
  footer?: JSX.Element;
}) {
  return (
    <div
      class="fixed inset-0 z-50 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm"
      onClick={(e) => {
        if (e.target === e.currentTarget) props.onBackdrop?.();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={props.title}
        class={`flex max-h-[90vh] w-full ${props.width ?? 'max-w-lg'} flex-col rounded-2xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] text-[var(--c-fg)] shadow-xl`}
      >
        <div class="border-b border-[var(--c-edge-subtle)] px-5 py-4">
          <h2 class="text-base font-semibold">{props.title}</h2>
          <Show when={props.subtitle}>
            <p class="mt-0.5 text-xs text-[var(--c-fg-hint)]">{props.subtitle}</p>
          </Show>
        </div>
        <div class="flex-1 overflow-y-auto px-5 py-4">{props.children}</div>
        <Show when={props.footer}>
          <div class="flex justify-end gap-2 border-t border-[var(--c-edge-subtle)] px-5 py-3">{props.footer}</div>
        </Show>
      </div>
    </div>
  );
}
