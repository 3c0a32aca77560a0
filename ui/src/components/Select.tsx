import { createMemo, createSignal, For, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { useI18n } from '../i18n';
import { IconChevronDown, IconSearch } from './icons';
import { dismissOnOutside, placeBelowOrAbove, type Placement } from './popover';
import {
  closedLabel,
  filterOptions,
  hasSearch,
  initialScroll,
  LIST_MAX_HEIGHT,
  ROW_HEIGHT,
  selectedOption,
  SELECT_UP_THRESHOLD,
  VIRTUAL_THRESHOLD,
  visibleRange,
  type SelectOption,
} from './selectLogic';

export type { SelectOption } from './selectLogic';

export interface SelectProps {
  value: string | number | null | undefined;
  onChange: (value: string) => void;
  options: SelectOption[];
  placeholder?: string;
  disabled?: boolean;
  class?: string;
  size?: 'sm' | 'md';
  'aria-label'?: string;
}

export function Select(props: SelectProps) {
  const { t } = useI18n();
  const [open, setOpen] = createSignal(false);
  const [search, setSearch] = createSignal('');
  const [scrollTop, setScrollTop] = createSignal(0);
  const [place, setPlace] = createSignal<Placement>({ left: 0, width: 0 });
  let control!: HTMLButtonElement;
  let list: HTMLDivElement | undefined;

  const current = () => selectedOption(props.options, props.value);
  const passing = createMemo(() => filterOptions(props.options, search()));
  const range = createMemo(() => visibleRange(passing().length, scrollTop()));
  const virtual = () => passing().length > VIRTUAL_THRESHOLD;

  const openList = () => {
    if (props.disabled) return;
    setSearch('');
    setPlace(placeBelowOrAbove(control, SELECT_UP_THRESHOLD));
    const idx = props.options.findIndex((o) => String(o.value) === String(props.value));
    const top = initialScroll(idx);
    setScrollTop(top);
    setOpen(true);
    queueMicrotask(() => {
      if (list) list.scrollTop = top;
    });
  };
  const choose = (o: SelectOption) => {
    props.onChange(String(o.value));
    setOpen(false);
  };

  const row = (o: SelectOption) => {
    const selected = () => String(o.value) === String(props.value);
    return (
      <button
        type="button"
        role="option"
        aria-selected={selected()}
        class={`flex h-[30px] w-full items-center truncate px-3 text-left text-sm ${
          selected()
            ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
            : 'text-[var(--c-fg-tertiary)] hover:bg-[var(--c-surface-hover)]'
        }`}
        style={o.style}
        onClick={() => choose(o)}
      >
        {o.label}
      </button>
    );
  };

  return (
    <div class={`relative ${props.class ?? ''}`}>
      <DropdownControl
        ref={(el) => (control = el)}
        open={open()}
        disabled={props.disabled}
        size={props.size}
        label={closedLabel(props.options, props.value, props.placeholder)}
        labelStyle={current()?.style}
        muted={!current()}
        aria-label={props['aria-label']}
        onClick={() => (open() ? setOpen(false) : openList())}
      />
      <Show when={open()}>
        <Portal>
          <SelectList place={place()} parts={() => [control, list]} onClose={() => setOpen(false)}>
            <Show when={hasSearch(props.options.length)}>
              <div class="border-b border-[var(--c-edge-subtle)] p-1.5">
                <ListSearch
                  value={search()}
                  onInput={(text) => {
                    setSearch(text);
                    setScrollTop(0);
                    if (list) list.scrollTop = 0;
                  }}
                />
              </div>
            </Show>
            <div
              role="listbox"
              data-select-list
              class="overflow-y-auto py-1"
              style={{ 'max-height': `${LIST_MAX_HEIGHT}px` }}
              ref={(el) => (list = el)}
              onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
            >
              <Show
                when={passing().length > 0}
                fallback={<div class="px-3 py-2 text-sm text-[var(--c-fg-hint)]">{t('common.noResults')}</div>}
              >
                <Show when={virtual()} fallback={<For each={passing()}>{row}</For>}>
                  <div style={{ height: `${passing().length * ROW_HEIGHT}px`, position: 'relative' }}>
                    <div style={{ position: 'absolute', top: `${range().start * ROW_HEIGHT}px`, left: 0, right: 0 }}>
                      <For each={passing().slice(range().start, range().end)}>{row}</For>
                    </div>
                  </div>
                </Show>
              </Show>
            </div>
          </SelectList>
        </Portal>
      </Show>
    </div>
  );
}

/** The closed control of a drop-down: its summary and a chevron that turns while open. */
export function DropdownControl(props: {
  ref: (el: HTMLButtonElement) => void;
  open: boolean;
  label: string;
  labelStyle?: string | Record<string, string>;
  muted?: boolean;
  disabled?: boolean;
  size?: 'sm' | 'md';
  'aria-label'?: string;
  onClick: () => void;
}) {
  return (
    <button
      ref={props.ref}
      type="button"
      aria-haspopup="listbox"
      aria-expanded={props.open}
      aria-label={props['aria-label']}
      disabled={props.disabled}
      class={`flex w-full items-center justify-between gap-2 rounded-xl border border-[var(--c-edge-input)] bg-[var(--c-surface-input)] text-left text-[var(--c-fg-secondary)] shadow-[0_3px_0_var(--c-shadow)] outline-none focus:ring-2 focus:ring-emerald-500/50 ${
        props.size === 'sm' ? 'px-3 py-1.5 text-xs' : 'px-3 py-2 text-sm'
      } ${props.disabled ? 'cursor-not-allowed opacity-60' : 'cursor-pointer'}`}
      onClick={() => props.onClick()}
    >
      <span class={`truncate ${props.muted ? 'text-[var(--c-fg-hint)]' : ''}`} style={props.labelStyle}>
        {props.label}
      </span>
      <IconChevronDown size={14} class={`text-[var(--c-fg-hint)] transition-transform ${props.open ? 'rotate-180' : ''}`} />
    </button>
  );
}

/** The search field at the top of an open list; it takes the focus at once. */
export function ListSearch(props: { value: string; onInput: (text: string) => void }) {
  return (
    <div class="relative flex-1">
      <IconSearch size={12} class="absolute top-1/2 left-2 -translate-y-1/2 text-[var(--c-fg-hint)]" />
      <input
        ref={(el) => queueMicrotask(() => el.focus())}
        class="w-full rounded-md bg-[var(--c-surface-input)] py-1 pr-2 pl-6 text-xs text-[var(--c-fg-secondary)] outline-none placeholder:text-[var(--c-fg-hint)]"
        placeholder="Search..."
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
      />
    </div>
  );
}

/** The floating card of a drop-down list. */
export function SelectList(props: {
  place: Placement;
  parts: () => Array<HTMLElement | undefined>;
  onClose: () => void;
  children: any;
}) {
  let card!: HTMLDivElement;
  dismissOnOutside(() => [...props.parts(), card], props.onClose);
  return (
    <div
      ref={card}
      class="fixed z-[95] overflow-hidden rounded-xl border border-[var(--c-edge)] bg-[var(--c-surface-card)] shadow-xl"
      style={{
        left: `${props.place.left}px`,
        width: `${props.place.width}px`,
        'min-width': '10rem',
        top: props.place.top !== undefined ? `${props.place.top}px` : undefined,
        bottom: props.place.bottom !== undefined ? `${props.place.bottom}px` : undefined,
      }}
    >
      {props.children}
    </div>
  );
}
