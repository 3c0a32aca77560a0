import { createMemo, createSignal, For, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { IconCheck } from './icons';
import { placeBelowOrAbove, type Placement } from './popover';
import { DropdownControl, ListSearch, SelectList } from './Select';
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
      <DropdownControl
        ref={(el) => (control = el)}
        open={open()}
        label={multiSummary(props.options, props.selected, props.placeholder)}
        muted={props.selected.length === 0}
        aria-label={props['aria-label']}
        onClick={() => (open() ? setOpen(false) : openList())}
      />
      <Show when={open()}>
        <Portal>
          <SelectList place={place()} parts={() => [control]} onClose={() => setOpen(false)}>
            <div class="flex items-center gap-1.5 border-b border-[var(--c-edge-subtle)] p-1.5">
              <ListSearch value={search()} onInput={setSearch} />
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
