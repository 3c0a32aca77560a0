// Toast messages at the bottom right: success 2000 ms, error and plain 4000 ms. A toast stays while
// the pointer rests on it; newer toasts stack below older ones still shown.
import { createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import { IconAlertCircle, IconCheckCircle } from './icons';

export type ToastKind = 'success' | 'error' | 'plain';

export interface ToastEntry {
  id: number;
  kind: ToastKind;
  text: string;
}

export const TOAST_DURATION: Record<ToastKind, number> = { success: 2000, error: 4000, plain: 4000 };

const [entries, setEntries] = createSignal<ToastEntry[]>([]);
let nextId = 1;

function push(kind: ToastKind, text: string): number {
  const id = nextId++;
  setEntries((list) => [...list, { id, kind, text }]);
  return id;
}

export function dismissToast(id: number): void {
  setEntries((list) => list.filter((e) => e.id !== id));
}

export const toast = {
  success: (text: string) => push('success', text),
  error: (text: string) => push('error', text),
  plain: (text: string) => push('plain', text),
  dismiss: dismissToast,
};

/** The toasts currently shown, oldest first. */
export const shownToasts = entries;

function ToastItem(props: { entry: ToastEntry }) {
  let remaining = TOAST_DURATION[props.entry.kind];
  let startedAt = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const start = () => {
    startedAt = Date.now();
    timer = setTimeout(() => dismissToast(props.entry.id), remaining);
  };
  const pause = () => {
    if (timer === undefined) return;
    clearTimeout(timer);
    timer = undefined;
    remaining = Math.max(0, remaining - (Date.now() - startedAt));
  };
  onMount(start);
  onCleanup(() => clearTimeout(timer));
  return (
    <div
      role={props.entry.kind === 'error' ? 'alert' : 'status'}
      data-toast={props.entry.kind}
      class="ostrel-toast pointer-events-auto flex max-w-sm items-start gap-2 rounded-lg px-4 py-3 shadow-lg animate-fade-in"
      onMouseEnter={pause}
      onMouseLeave={() => {
        if (timer === undefined) start();
      }}
    >
      <Show when={props.entry.kind === 'success'}>
        <IconCheckCircle size={18} class="mt-px text-emerald-500" />
      </Show>
      <Show when={props.entry.kind === 'error'}>
        <IconAlertCircle size={18} class="mt-px text-red-500" />
      </Show>
      <span class="break-words whitespace-pre-line">{props.entry.text}</span>
    </div>
  );
}

/** The container; the layout renders it once. */
export function Toaster() {
  return (
    <div
      aria-live="polite"
      class="pointer-events-none fixed right-4 bottom-4 z-[100] flex flex-col items-end gap-2"
      data-toaster
    >
      <For each={entries()}>{(e) => <ToastItem entry={e} />}</For>
    </div>
  );
}
