import { createMemo, createSignal, For, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { IconCheck, IconChevronDown, IconSearch } from './icons';
import { placeBelowOrAbove, type Placement } from './popover';
import { SelectList } from './Select';
import {
  allSelected,
  filterOptions,
  LIST_MAX_HEIGHT,
  MULTI_UP_THRESHOLD,
  multiSummary,
  selectAllResult,
  toggleValue,
  type SelectOption,
} from './selectLogic';

export interface MultiSelectProps<T extends string | number = string> {
  options: Array<{ value: T; label: string }>;
  selected: T[];
  onChange: (selected: T[]) => void;
  placeholder?: string;
  class?: string;
  'aria-label'?: string;
}

export function MultiSelect<T extends string | number = string>(props: MultiSelectProps<T>) {
  const [open, setOpen] = createSignal(false);
  const [search, setSearch] = createSignal('');
  const [place, setPlace] = createSignal<Placement>({ left: 0, width: 0 });
  let control!: HTMLButtonElement;
  const passing = createMemo(() => filterOptions(props.options as SelectOption[], search()));
  const all = () => allSelected(props.options, props.selected);

  const openList = () => {
    setSearch('');
    setPlace(placeBelowOrAbove(control, MULTI_UP_THRESHOLD));
    setOpen(true);
  };

  return (
    <div class={`relative ${props.class ?? ''}`}>
      <button
        ref={control}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open()}
        aria-label={props['aria-label']}
        class="flex w-full cursor-pointer items-center justify-between gap-2 rounded-xl border border-[var(--c-edge-input)] bg-[var(--c-surface-input)] px-3 py-2 text-left text-sm text-[var(--c-fg-secondary)] shadow-[0_3px_0_var(--c-shadow)] outline-none focus:ring-2 focus:ring-emerald-500/50"
        onClick={() => (open() ? setOpen(false) : openList())}
      >
        <span class={`truncate ${props.selected.length ? '' : 'text-[var(--c-fg-hint)]'}`}>
          {multiSummary(props.options, props.selected, props.placeholder)}
        </span>
        <IconChevronDown size={14} class={`text-[var(--c-fg-hint)] transition-transform ${open() ? 'rotate-180' : ''}`} />
      </button>
      <Show when={open()}>
        <Portal>
          <SelectList place={place()} parts={() => [control]} onClose={() => setOpen(false)}>
            <div class="flex items-center gap-1.5 border-b border-[var(--c-edge-subtle)] p-1.5">
              <div class="relative flex-1">
                <IconSearch size={12} class="absolute top-1/2 left-2 -translate-y-1/2 text-[var(--c-fg-hint)]" />
                <input
                  ref={(el) => queueMicrotask(() => el.focus())}
                  class="w-full rounded-md bg-[var(--c-surface-input)] py-1 pr-2 pl-6 text-xs text-[var(--c-fg-secondary)] outline-none placeholder:text-[var(--c-fg-hint)]"
                  placeholder="Search..."
                  value={search()}
                  onInput={(e) => setSearch(e.currentTarget.value)}
                />
              </div>
              <button
                type="button"
                class="rounded-md px-2 py-1 text-xs font-medium whitespace-nowrap text-[var(--c-accent)] hover:bg-[var(--c-surface-hover)]"
                onClick={() => props.onChange(selectAllResult(props.options, props.selected) as T[])}
              >
                {all() ? 'Deselect all' : 'Select all'}
              </button>
            </div>
            <div role="listbox" aria-multiselectable="true" class="overflow-y-auto py-1" style={{ 'max-height': `${LIST_MAX_HEIGHT}px` }}>
              <For each={passing()}>
                {(o) => {
                  const on = () => props.selected.includes(o.value as T);
                  return (
                    <button
                      type="button"
                      role="option"
                      aria-selected={on()}
                      class="flex h-[30px] w-full items-center gap-2 px-3 text-left text-sm text-[var(--c-fg-tertiary)] hover:bg-[var(--c-surface-hover)]"
                      onClick={() => props.onChange(toggleValue(props.selected, o.value as T))}
                    >
                      <span
                        class={`flex h-4 w-4 shrink-0 items-center justify-center rounded border ${
                          on() ? 'border-emerald-500 bg-emerald-500 text-white' : 'border-[var(--c-edge-hover)]'
                        }`}
                      >
                        <Show when={on()}>
                          <IconCheck size={12} />
                        </Show>
                      </span>
                      <span class="truncate">{o.label}</span>
                    </button>
                  );
                }}
              </For>
            </div>
          </SelectList>
        </Portal>
      </Show>
    </div>
  );
}
