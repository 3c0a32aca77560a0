import { Show } from 'solid-js';
import { Button } from './Button';
import { IconAlertTriangle, IconInfo } from './icons';
import { Modal } from './Modal';

export interface ConfirmDialogProps {
  isOpen: boolean;
  title: string;
  message: string;
  confirmLabel?: string;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

/** Asks before an action; it never closes itself, and the backdrop does not dismiss it. */
export function ConfirmDialog(props: ConfirmDialogProps) {
  const destructive = () => props.destructive ?? true;
  return (
    <Modal open={props.isOpen} role="alertdialog" aria-label={props.title} class="p-6">
            <div class="flex items-center gap-3">
              <div
                data-badge={destructive() ? 'danger' : 'accent'}
                class={`flex h-10 w-10 shrink-0 items-center justify-center rounded-full ${
                  destructive() ? 'bg-[var(--c-danger-bg)] text-[var(--c-danger)]' : 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
                }`}
              >
                <Show when={destructive()} fallback={<IconInfo size={20} />}>
                  <IconAlertTriangle size={20} />
                </Show>
              </div>
              <h2 class="text-base font-semibold">{props.title}</h2>
            </div>
            <p class="mt-3 text-sm whitespace-pre-line text-[var(--c-fg-muted)]">{props.message}</p>
            <div class="mt-6 flex justify-end gap-3">
              <Button variant="secondary" onClick={() => props.onCancel()}>
                Cancel
              </Button>
              <Button variant={destructive() ? 'danger' : 'primary'} onClick={() => props.onConfirm()}>
                {props.confirmLabel ?? 'Delete'}
              </Button>
            </div>
    </Modal>
  );
}
