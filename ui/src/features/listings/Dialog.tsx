// The layout of the listing screens' dialogs inside the kit's modal: a title bar, a scrolling body
// and a button row.
import { Show, type JSX } from 'solid-js';
import { Modal } from '../../components';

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
    <Modal
      open
      role="dialog"
      aria-label={props.title}
      onBackdrop={props.onBackdrop}
      width={props.width ?? 'max-w-lg'}
      class="flex max-h-[90vh] flex-col"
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
    </Modal>
  );
}
