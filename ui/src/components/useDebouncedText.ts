import { createSignal, getOwner, onCleanup, type Accessor } from 'solid-js';

export interface Timers {
  set: (fn: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

/**
 * A text whose debounced copy follows `delay` ms after the last change; returns
 * [debounced, set, immediate]. A pending update is dropped when the owner goes away.
 */
export function useDebouncedText(
  initial = '',
  delay = 300,
  timers: Timers = realTimers,
): [Accessor<string>, (text: string) => void, Accessor<string>] {
  const [immediate, setImmediate] = createSignal(initial);
  const [debounced, setDebounced] = createSignal(initial);
  let pending: unknown;
  const set = (text: string) => {
    setImmediate(text);
    if (pending !== undefined) timers.clear(pending);
    pending = timers.set(() => {
      pending = undefined;
      setDebounced(text);
    }, delay);
  };
  if (getOwner()) {
    onCleanup(() => {
      if (pending !== undefined) timers.clear(pending);
      pending = undefined;
    });
  }
  return [debounced, set, immediate];
}
