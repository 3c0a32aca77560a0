import { children, For, Show, type JSX } from 'solid-js';

export interface TabItem {
  id: string;
  label: JSX.Element;
  count?: number;
}

export function Tabs(props: { tabs: TabItem[]; active: string; onChange: (id: string) => void; children?: JSX.Element }) {
  // Resolved once: reading props.children twice would build the children twice.
  const extra = children(() => props.children);
  // Wrapped in reverse: when the extra (stats, a selection bar) and the tabs don't fit on one line,
  // the extra moves onto a line above instead of squeezing the tabs. In reverse, "start" is the bottom.
  return (
    <div class="flex flex-wrap-reverse items-start justify-between gap-x-4 gap-y-2 border-b border-[var(--c-edge)]">
      <div role="tablist" class="flex gap-1 overflow-x-auto scrollbar-none">
        <For each={props.tabs}>
          {(tab) => {
            const active = () => tab.id === props.active;
            return (
              <button
                type="button"
                role="tab"
                aria-selected={active()}
                class={`-mb-px flex items-center gap-1.5 border-b-2 px-3 py-2 text-sm font-medium whitespace-nowrap transition-colors ${
                  active()
                    ? 'border-emerald-400 text-[var(--c-accent)]'
                    : 'border-transparent text-[var(--c-fg-hint)] hover:text-[var(--c-fg-secondary)]'
                }`}
                onClick={() => props.onChange(tab.id)}
              >
                {tab.label}
                <Show when={tab.count !== undefined}>
                  <span class="font-mono text-xs opacity-60">{tab.count}</span>
                </Show>
              </button>
            );
          }}
        </For>
      </div>
      <Show when={extra()}>
        <div class="flex min-w-0 flex-wrap items-center gap-2 pb-1.5">{extra()}</div>
      </Show>
    </div>
  );
}
