import { Show, splitProps, type JSX } from 'solid-js';
import { Portal } from 'solid-js/web';

export interface ModalProps extends JSX.HTMLAttributes<HTMLDivElement> {
  open: boolean;
  /** A click on the darkened backdrop; without it the backdrop does nothing. */
  onBackdrop?: () => void;
  /** Width class of the card, max-w-md unless given. */
  width?: string;
  /** Stacking level class of the layer. */
  layer?: string;
  children: JSX.Element;
}

/** A card over a darkened, blurred backdrop, above the page. */
export function Modal(props: ModalProps) {
  const [own, rest] = splitProps(props, ['open', 'onBackdrop', 'width', 'layer', 'children', 'class']);
  return (
    <Show when={own.open}>
      <Portal>
        <div
          class={`fixed inset-0 flex items-center justify-center bg-black/60 p-4 backdrop-blur-sm ${own.layer ?? 'z-[90]'}`}
          onClick={() => own.onBackdrop?.()}
        >
          <div
            aria-modal="true"
            {...rest}
            class={`w-full ${own.width ?? 'max-w-md'} rounded-2xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] text-[var(--c-fg)] shadow-2xl animate-fade-in ${own.class ?? ''}`}
            onClick={(e) => e.stopPropagation()}
          >
            {own.children}
          </div>
        </div>
      </Portal>
    </Show>
  );
}
