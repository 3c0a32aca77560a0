// The favourite keywords tab: searchable, paged, deletable, exportable, and a source of keyword scans.
import { createEffect, createMemo, createSignal, For, on, Show } from 'solid-js';
import { invoke } from '../../bridge';
import {
  Button,
  ConfirmDialog,
  EmptyState,
  IconButton,
  IconStar,
  IconTrash,
  ScoreBadge,
  SearchInput,
  TableCard,
  toast,
  useDebouncedText,
} from '../../components';
import { useI18n } from '../../i18n';
import { datedName, downloadFile } from '../../lib/exports';
import { favoritesCsv, favoritesJson, favoritesPrefill, filterFavorites } from './favorites';
import { languageName } from './languages';
import { ListFooter } from './ListFooter';
import { countSucceeded, pageOf, plural } from './lists';
import type { ScanPrefill } from './scanForm';
import type { FavoriteEntry } from './types';

export function createFavorites() {
  const [rows, setRows] = createSignal<FavoriteEntry[] | null>(null);
  const [search, setSearch, searchShown] = useDebouncedText('');
  const [page, setPage] = createSignal(1);
  const [pageSize, setPageSize] = createSignal(25);
  const [selected, setSelected] = createSignal<number[]>([]);
  const [confirming, setConfirming] = createSignal(false);
  let loadStarted = false;

  /** The first showing of the tab loads the list. */
  const load = () => {
    if (loadStarted) return;
    loadStarted = true;
    void invoke<FavoriteEntry[]>('cmd_get_favorites').then(
      (list) => setRows(list),
      (e) => {
        setRows([]);
        toast.error(`Failed to load favorites: ${e}`);
      },
    );
  };

  const matching = createMemo(() => filterFavorites(rows() ?? [], search()));
  createEffect(on([search, pageSize], () => setPage(1), { defer: true }));
  const shown = createMemo(() => pageOf(matching(), page(), pageSize()));
  const selectedRows = () => (rows() ?? []).filter((f) => selected().includes(f.id));

  const remove = (ids: number[]) => {
    setRows((list) => (list ?? []).filter((f) => !ids.includes(f.id)));
    setSelected((s) => s.filter((x) => !ids.includes(x)));
  };

  const deleteOne = async (id: number) => {
    try {
      await invoke('cmd_delete_favorite', { id });
      remove([id]);
      toast.success('Favorite removed.');
    } catch (e) {
      toast.error(`Failed to delete: ${e}`);
    }
  };

  const deleteSelected = async () => {
    const ids = [...selected()];
    setConfirming(false);
    const ok = await countSucceeded(ids, (id) => invoke('cmd_delete_favorite', { id }));
    remove(ids);
    setSelected([]);
    toast.success(`Removed ${plural(ok, 'favorite')}.`);
  };

  const exportAs = async (kind: 'csv' | 'json') => {
    const list = matching();
    if (list.length === 0) {
      toast.error('No favorites to export.');
      return;
    }
    const saved =
      kind === 'csv'
        ? await downloadFile(datedName('ostrel-favorites-', '.csv'), favoritesCsv(list), 'text/csv')
        : await downloadFile(datedName('ostrel-favorites-', '.json'), favoritesJson(list), 'application/json');
    if (saved) toast.success(`Exported ${list.length} favorites.`);
  };

  /** The header box: the whole current page, or nothing when the page is selected already. */
  const togglePage = () => {
    const ids = shown().map((f) => f.id);
    if (ids.length > 0 && ids.every((id) => selected().includes(id))) setSelected([]);
    else setSelected(ids);
  };

  return {
    rows,
    load,
    search,
    searchShown,
    setSearch,
    page,
    setPage,
    pageSize,
    setPageSize,
    matching,
    shown,
    selected,
    selectedRows,
    toggle: (id: number) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id])),
    togglePage,
    clearSelection: () => setSelected([]),
    confirming,
    setConfirming,
    deleteOne,
    deleteSelected,
    exportAs,
  };
}

export type FavoritesState = ReturnType<typeof createFavorites>;

export function FavoritesBar(props: { favorites: FavoritesState; onScan: (p: ScanPrefill) => void }) {
  const { t } = useI18n();
  const f = props.favorites;
  const n = () => f.selected().length;
  return (
    <>
      <Show when={n() > 0}>
        <div class="flex items-center gap-2 text-xs" data-selection-bar>
          <span class="text-[var(--c-fg-muted)]">{n()} selected</span>
          <Button size="sm" onClick={() => props.onScan(favoritesPrefill(f.selectedRows()))}>
            Start Scan
          </Button>
          <Button size="sm" variant="danger" onClick={() => f.setConfirming(true)}>
            {t('favorites.removeSelected')}
          </Button>
          <Button size="sm" variant="ghost" onClick={f.clearSelection}>
            Clear
          </Button>
        </div>
      </Show>
      <Show when={n() === 0 && (f.rows() ?? []).length > 0}>
        <div class="flex items-center gap-2 text-xs">
          <Button size="sm" onClick={() => props.onScan(favoritesPrefill(f.matching()))}>
            Start Scan
          </Button>
          <Button size="sm" variant="secondary" onClick={() => f.exportAs('csv')}>
            CSV
          </Button>
          <Button size="sm" variant="secondary" onClick={() => f.exportAs('json')}>
            JSON
          </Button>
        </div>
      </Show>
    </>
  );
}

/** The confirmation of a multi-remove, kept outside the tab row. */
export function FavoritesRemoveDialog(props: { favorites: FavoritesState }) {
  const f = props.favorites;
  const n = () => f.selected().length;
  return (
    <ConfirmDialog
      isOpen={f.confirming()}
      title="Remove Selected"
      message={`Are you sure you want to remove ${plural(n(), 'selected favorite')}? This action cannot be undone.`}
      confirmLabel={`Remove Selected ${n()}`}
      onConfirm={() => void f.deleteSelected()}
      onCancel={() => f.setConfirming(false)}
    />
  );
}

export function FavoritesList(props: { favorites: FavoritesState }) {
  const { t } = useI18n();
  const f = props.favorites;
  const pageAllSelected = () => f.shown().length > 0 && f.shown().every((r) => f.selected().includes(r.id));
  return (
    <Show when={f.rows() !== null} fallback={<p class="py-10 text-center text-sm text-[var(--c-fg-hint)]">{t('common.loading')}</p>}>
      <Show
        when={(f.rows() ?? []).length > 0}
        fallback={<EmptyState icon={<IconStar size={24} />} title={t('favorites.noFavorites')} description={t('favorites.noFavoritesHint')} />}
      >
        <div class="mb-3">
          <SearchInput
            size="sm"
            class="max-w-xs"
            value={f.searchShown()}
            onInput={f.setSearch}
            placeholder={t('favorites.searchPlaceholder')}
            aria-label={t('favorites.searchPlaceholder')}
          />
        </div>
        <Show
          when={f.matching().length > 0}
          fallback={<p class="py-10 text-center text-sm text-[var(--c-fg-hint)]">No favorites match "{f.search()}"</p>}
        >
          <TableCard>
            <thead>
              <tr>
                <th class="w-10">
                  <input type="checkbox" class="h-4 w-4 accent-emerald-500" aria-label="Select all" title="Select all" checked={pageAllSelected()} onChange={f.togglePage} />
                </th>
                <th>Keyword</th>
                <th>Language</th>
                <th>Score</th>
                <th>Store</th>
                <th class="w-10" />
              </tr>
            </thead>
            <tbody data-favorites-table>
              <For each={f.shown()}>
                {(fav) => (
                  <tr data-favorite={fav.id}>
                    <td>
                      <input
                        type="checkbox"
                        class="h-4 w-4 accent-emerald-500"
                        aria-label={`Select ${fav.keyword}`}
                        checked={f.selected().includes(fav.id)}
                        onChange={() => f.toggle(fav.id)}
                      />
                    </td>
                    <td class="font-medium text-[var(--c-fg)]">{fav.keyword}</td>
                    <td>{languageName(fav.language)}</td>
                    <td>
                      <Show when={fav.score !== null} fallback="—">
                        <ScoreBadge score={fav.score!} size="sm" />
                      </Show>
                    </td>
                    <td>{fav.store ?? '—'}</td>
                    <td>
                      <IconButton icon={<IconTrash size={15} />} variant="danger" title={t('common.delete')} onClick={() => void f.deleteOne(fav.id)} />
                    </td>
                  </tr>
                )}
              </For>
            </tbody>
          </TableCard>
        </Show>
        <ListFooter
          class="mt-3 text-xs text-[var(--c-fg-faint)]"
          total={f.matching().length}
          page={f.page()}
          size={f.pageSize()}
          noun="favorite"
          onPage={f.setPage}
          onSize={f.setPageSize}
        />
      </Show>
    </Show>
  );
}
