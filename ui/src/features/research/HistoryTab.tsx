// The scan history tab: every stored scan, searchable, sortable, paged, with re-scan, delete,
// multi-delete and the choice of two scans to compare.
import { useNavigate } from '@solidjs/router';
import { createEffect, createMemo, createSignal, For, on, Show } from 'solid-js';
import { invoke } from '../../bridge';
import {
  Button,
  ConfirmDialog,
  EmptyState,
  IconAlertTriangle,
  IconChart,
  SearchInput,
  Spinner,
  toast,
  useDebouncedText,
} from '../../components';
import { useI18n } from '../../i18n';
import { filterHistory, nextSort, rescanPrefill, sortHistory, type Dir, type HistorySortKey } from './history';
import { ListFooter } from './ListFooter';
import { countSucceeded, localTime, pageOf, plural } from './lists';
import type { ScanPrefill } from './scanForm';
import type { ScanSummary } from './types';

export function createHistory() {
  const [rows, setRows] = createSignal<ScanSummary[] | null>(null);
  const [search, setSearch, searchShown] = useDebouncedText('');
  const [sort, setSort] = createSignal<{ key: HistorySortKey; dir: Dir }>({ key: 'date', dir: 'desc' });
  const [page, setPage] = createSignal(1);
  const [pageSize, setPageSize] = createSignal(10);
  // In the order of selection, so that Compare opens the first chosen scan on the left.
  const [selected, setSelected] = createSignal<number[]>([]);
  const [confirming, setConfirming] = createSignal(false);

  void invoke<ScanSummary[]>('cmd_get_scan_history', { projectId: null }).then(
    (list) => setRows(list),
    (e) => {
      setRows([]);
      toast.error(`Failed to load history: ${e}`);
    },
  );

  const matching = createMemo(() => sortHistory(filterHistory(rows() ?? [], search()), sort().key, sort().dir));
  createEffect(on([search, sort, pageSize], () => setPage(1), { defer: true }));
  const shown = createMemo(() => pageOf(matching(), page(), pageSize()));

  const toggle = (id: number) =>
    setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const removeRows = (ids: number[]) => {
    setRows((list) => (list ?? []).filter((r) => !ids.includes(r.id)));
    setSelected((s) => s.filter((x) => !ids.includes(x)));
  };

  const deleteOne = async (id: number) => {
    try {
      await invoke('cmd_delete_scan', { scanId: id });
      removeRows([id]);
    } catch (e) {
      toast.error(`Delete failed: ${e}`);
    }
  };

  const deleteSelected = async () => {
    const ids = [...selected()];
    setConfirming(false);
    // A refused deletion is counted out; its row still leaves the list and comes back on the next visit.
    const ok = await countSucceeded(ids, (id) => invoke('cmd_delete_scan', { scanId: id }));
    removeRows(ids);
    setSelected([]);
    toast.success(`Deleted ${plural(ok, 'scan')}.`);
  };

  return {
    rows,
    search,
    searchShown,
    setSearch,
    sort,
    clickSort: (key: HistorySortKey) => setSort(nextSort(sort(), key)),
    page,
    setPage,
    pageSize,
    setPageSize,
    matching,
    shown,
    selected,
    toggle,
    clearSelection: () => setSelected([]),
    confirming,
    setConfirming,
    deleteOne,
    deleteSelected,
  };
}

export type HistoryState = ReturnType<typeof createHistory>;

/** Beside the tabs while scans are selected. */
export function HistorySelectionBar(props: { history: HistoryState }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const h = props.history;
  const n = () => h.selected().length;
  return (
    <Show when={n() > 0}>
      <div class="flex items-center gap-2 text-xs" data-selection-bar>
        <span class="text-[var(--c-fg-muted)]">{n()} selected</span>
        <Show when={n() === 2}>
          <Button size="sm" onClick={() => navigate(`/compare/${h.selected()[0]}/${h.selected()[1]}`)}>
            {t('history.compare')}
          </Button>
        </Show>
        <Button size="sm" variant="danger" onClick={() => h.setConfirming(true)}>
          {t('history.deleteSelected')}
        </Button>
        <Button size="sm" variant="ghost" onClick={h.clearSelection}>
          Clear
        </Button>
      </div>
    </Show>
  );
}

/** The confirmation of a multi-delete; kept outside the tab row, which may render its content more than once. */
export function HistoryDeleteDialog(props: { history: HistoryState }) {
  const h = props.history;
  const n = () => h.selected().length;
  return (
    <ConfirmDialog
      isOpen={h.confirming()}
      title="Delete Selected Scans"
      message={`Are you sure you want to delete ${plural(n(), 'selected scan')}? This action cannot be undone.`}
      confirmLabel={`Delete ${n()}`}
      onConfirm={() => void h.deleteSelected()}
      onCancel={() => h.setConfirming(false)}
    />
  );
}

const SORT_LABELS: Array<[HistorySortKey, string]> = [
  ['date', 'Date'],
  ['name', 'Name'],
  ['results', 'Results'],
];

export function HistoryList(props: { history: HistoryState; onRescan: (p: ScanPrefill) => void }) {
  const { t } = useI18n();
  const h = props.history;
  return (
    <Show when={h.rows() !== null} fallback={<p class="py-10 text-center text-sm text-[var(--c-fg-hint)]">Loading history...</p>}>
      <Show
        when={(h.rows() ?? []).length > 0}
        fallback={<EmptyState icon={<IconChart size={24} />} title="No scans yet" description="Use the scanner above to research keywords for your app." />}
      >
        <div class="mb-3 flex flex-wrap items-center gap-3">
          <SearchInput
            size="sm"
            class="max-w-xs"
            value={h.searchShown()}
            onInput={h.setSearch}
            placeholder={t('history.searchPlaceholder')}
            aria-label={t('history.searchPlaceholder')}
          />
          <div class="flex items-center gap-1 text-xs text-[var(--c-fg-hint)]">
            <span>Sort:</span>
            <For each={SORT_LABELS}>
              {([key, label]) => (
                <button
                  type="button"
                  data-sort={key}
                  class={`rounded-md px-2 py-1 font-medium ${
                    h.sort().key === key ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]' : 'hover:bg-[var(--c-surface-hover)]'
                  }`}
                  onClick={() => h.clickSort(key)}
                >
                  {label}
                  {h.sort().key === key ? (h.sort().dir === 'asc' ? ' ↑' : ' ↓') : ''}
                </button>
              )}
            </For>
          </div>
        </div>

        <Show
          when={h.matching().length > 0}
          fallback={<p class="py-10 text-center text-sm text-[var(--c-fg-hint)]">No scans match "{h.search()}"</p>}
        >
          <ul class="flex flex-col gap-2" data-history-list>
            <For each={h.shown()}>{(row) => <HistoryRow row={row} history={h} onRescan={props.onRescan} />}</For>
          </ul>
        </Show>

        <ListFooter
          class="mt-3 text-xs text-[var(--c-fg-faint)]"
          total={h.matching().length}
          page={h.page()}
          size={h.pageSize()}
          noun="scan"
          onPage={h.setPage}
          onSize={h.setPageSize}
        />
      </Show>
    </Show>
  );
}

function HistoryRow(props: { row: ScanSummary; history: HistoryState; onRescan: (p: ScanPrefill) => void }) {
  const { t } = useI18n();
  const [askDelete, setAskDelete] = createSignal(false);
  const r = () => props.row;
  const langs = () => r().chosen_languages.split(',').filter((l) => l.trim() !== '').length;
  return (
    <li
      class="flex flex-wrap items-center gap-3 rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] px-4 py-3"
      data-scan-row={r().id}
    >
      <input
        type="checkbox"
        class="h-4 w-4 accent-emerald-500"
        aria-label={`Select scan #${r().id}`}
        checked={props.history.selected().includes(r().id)}
        onChange={() => props.history.toggle(r().id)}
      />
      <div
        class={`flex h-9 w-9 shrink-0 items-center justify-center rounded-lg ${
          r().status === 'scanning'
            ? 'bg-[var(--c-warn-bg)] text-[var(--c-warn)]'
            : r().status === 'error'
              ? 'bg-[var(--c-danger-bg)] text-[var(--c-danger)]'
              : 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
        }`}
        data-status={r().status}
      >
        <Show when={r().status === 'scanning'} fallback={<IconChart size={16} />}>
          <Spinner size={16} />
        </Show>
      </div>
      <div class="min-w-0 flex-1">
        <div class="flex items-baseline gap-2">
          <span class="truncate text-sm font-medium text-[var(--c-fg)]" title={r().app_idea}>
            {r().app_idea}
          </span>
          <span class="shrink-0 font-mono text-xs text-[var(--c-fg-faint)]">#{r().id}</span>
        </div>
        <div class="mt-0.5 flex flex-wrap items-center gap-x-3 gap-y-0.5 text-xs text-[var(--c-fg-hint)]">
          <span>{localTime(r().timestamp)}</span>
          <span>{plural(r().result_count, 'result')}</span>
          <span>{plural(langs(), 'lang')}</span>
          <Show when={r().error_count > 0}>
            <span class="flex items-center gap-1 text-[var(--c-warn)]">
              <IconAlertTriangle size={12} />
              {plural(r().error_count, 'error')}
            </span>
          </Show>
        </div>
      </div>
      <div class="flex items-center gap-2">
        <Button size="sm" variant="secondary" href={`/scan/${r().id}`}>
          {r().status === 'scanning' ? 'Scanning...' : t('history.viewResults')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          onClick={() => {
            props.onRescan(rescanPrefill(r()));
            (document.getElementById('main-content') ?? window).scrollTo({ top: 0, behavior: 'smooth' });
          }}
        >
          Re-scan
        </Button>
        <Show
          when={askDelete()}
          fallback={
            <Button size="sm" variant="ghost" onClick={() => setAskDelete(true)}>
              {t('common.delete')}
            </Button>
          }
        >
          <span class="text-xs text-[var(--c-danger)]">{t('common.delete')}?</span>
          <Button size="sm" variant="danger" onClick={() => void props.history.deleteOne(r().id)}>
            {t('common.yes')}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setAskDelete(false)}>
            {t('common.no')}
          </Button>
        </Show>
      </div>
    </li>
  );
}
