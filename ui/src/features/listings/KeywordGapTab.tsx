// The project's keywords against the listing's targets: who uses each one, which are gaps, and
// moving chosen gaps into the target list.
import { createEffect, createMemo, createSignal, For, Show } from 'solid-js';
import { invoke, openUrl } from '../../bridge';
import {
  Badge,
  Button,
  IconChevronDown,
  localizeStoreUrl,
  Pagination,
  SearchInput,
  Select,
  Spinner,
  StatRow,
  TableCard,
  Tabs,
  toast,
  useDebouncedText,
} from '../../components';
import { fill, useI18n } from '../../i18n';
import { appendTargets, rangeText, shownGaps, storeLabel, usedBy, type GapFilter } from './logic';
import { searchUrl } from '../../lib/storeLinks';
import type { KeywordGap, StoreListing } from './types';

const PAGE_SIZES = [15, 25, 50];

export default function KeywordGapTab(props: {
  listing: StoreListing;
  shown: boolean;
  targets: string[];
  setTargets: (list: string[]) => void;
  onGapCount: (n: number | null) => void;
}) {
  const { t } = useI18n();
  const [gaps, setGaps] = createSignal<KeywordGap[]>([]);
  const [gapsLoading, setGapsLoading] = createSignal(false);
  const [loadedFor, setLoadedFor] = createSignal<number | null>(null);
  let lastTargets = '';
  const [filter, setFilter] = createSignal<GapFilter>('gaps');
  const [search, setSearch, searchTyped] = useDebouncedText('', 300);
  const [page, setPage] = createSignal(0);
  const [pageSize, setPageSize] = createSignal(15);
  const [selection, setSelection] = createSignal<Set<string>>(new Set());
  const [expanded, setExpanded] = createSignal<string | null>(null);

  const language = () => props.listing.language || 'en';

  createEffect(() => {
    const id = props.listing.id;
    const text = props.listing.target_keywords ?? '';
    if (!props.shown || !(props.listing.project_id > 0)) return;
    if (loadedFor() === id && text === lastTargets) return;
    lastTargets = text;
    void load(id);
  });

  const load = async (id: number) => {
    setGapsLoading(true);
    try {
      const list = await invoke<KeywordGap[]>('cmd_get_keyword_gaps', { listingId: id });
      if (props.listing.id === id) {
        // The back end compares with the stored targets; the page's copy may hold unsaved ones.
        const mine = new Set(props.targets.map((k) => k.toLowerCase()));
        setGaps(list.map((g) => (g.is_yours || !mine.has(g.keyword.toLowerCase()) ? g : { ...g, is_yours: true })));
        setLoadedFor(id);
        setSelection(new Set<string>());
        setPage(0);
      }
    } catch (e) {
      toast.error(String(e));
      // Showing the tab again tries again.
      lastTargets = '\u0000';
    } finally {
      setGapsLoading(false);
    }
  };

  const mine = () => loadedFor() === props.listing.id;
  const yoursCount = () => gaps().filter((g) => g.is_yours).length;
  const gapsCount = () => gaps().length - yoursCount();
  createEffect(() => props.onGapCount(mine() ? gapsCount() : null));

  const shown = createMemo(() => shownGaps(gaps(), filter(), search()));
  const pageRows = createMemo(() => shown().slice(page() * pageSize(), (page() + 1) * pageSize()));
  const totalPages = () => Math.ceil(shown().length / pageSize());
  const pageGapRows = () => pageRows().filter((g) => !g.is_yours);
  const allPageSelected = () => pageGapRows().length > 0 && pageGapRows().every((g) => selection().has(g.keyword));

  const toggle = (k: string, on?: boolean) => {
    const next = new Set(selection());
    if (on ?? !next.has(k)) next.add(k);
    else next.delete(k);
    setSelection(next);
  };
  const togglePage = () => {
    const next = new Set(selection());
    const all = allPageSelected();
    for (const g of pageGapRows()) {
      if (all) next.delete(g.keyword);
      else next.add(g.keyword);
    }
    setSelection(next);
  };

  const addSelected = () => {
    if (selection().size === 0) return;
    const { list, added } = appendTargets(props.targets, [...selection()]);
    props.setTargets(list);
    setSelection(new Set<string>());
    const fresh = new Set(added);
    setGaps((gs) => gs.map((g) => (fresh.has(g.keyword) ? { ...g, is_yours: true } : g)));
    toast.success(fill(t('listingDetail.keywordGap.addedToTarget'), added.length));
  };

  return (
    <Show when={props.shown}>
      <div data-testid="keyword-gaps" class="mt-6">
        <Show when={!gapsLoading()} fallback={<div class="flex justify-center py-16 text-[var(--c-accent)]"><Spinner size={24} /></div>}>
          <Show when={mine()}>
            <Show
              when={gaps().length > 0}
              fallback={<p class="py-16 text-center text-sm text-[var(--c-fg-hint)]">{t('listingDetail.keywordGap.noScanData')}</p>}
            >
              <Tabs
                tabs={[
                  { id: 'all', label: t('listingDetail.keywordGap.all'), count: gaps().length },
                  { id: 'gaps', label: t('listingDetail.keywordGap.gapsOnly'), count: gapsCount() },
                  { id: 'yours', label: t('listingDetail.keywordGap.yours'), count: yoursCount() },
                ]}
                active={filter()}
                onChange={(id) => {
                  setFilter(id as GapFilter);
                  setPage(0);
                }}
              >
                <Show
                  when={selection().size > 0}
                  fallback={
                    <StatRow
                      stats={[
                        { value: yoursCount(), label: t('listingDetail.keywordGap.yourKeywords'), color: 'emerald' },
                        { value: gapsCount(), label: t('listingDetail.keywordGap.gapsFound'), color: 'red' },
                      ]}
                    />
                  }
                >
                  <span class="text-xs text-[var(--c-fg-muted)]">{selection().size} selected</span>
                  <Button size="sm" onClick={addSelected}>
                    {t('listingDetail.keywordGap.addToTarget')}
                  </Button>
                </Show>
              </Tabs>
              <div class="mt-3 max-w-sm">
                <SearchInput
                  size="sm"
                  value={searchTyped()}
                  placeholder="Search keywords..."
                  onInput={(v) => {
                    setSearch(v);
                    setPage(0);
                  }}
                />
              </div>
              <TableCard
                class="mt-3"
                footer={
                  <div class="flex flex-wrap items-center justify-between gap-2">
                    <span data-testid="range">{shown().length ? rangeText(page(), pageSize(), shown().length) : 'No results'}</span>
                    <div class="flex items-center gap-2">
                      <Select
                        size="sm"
                        class="w-28"
                        value={pageSize()}
                        options={PAGE_SIZES.map((n) => ({ value: n, label: `${n} / page` }))}
                        onChange={(v) => {
                          setPageSize(Number(v));
                          setPage(0);
                        }}
                        aria-label="Page size"
                      />
                      <Pagination currentPage={page() + 1} totalPages={totalPages()} onPageChange={(p) => setPage(p - 1)} />
                    </div>
                  </div>
                }
              >
                <thead>
                  <tr>
                    <th class="w-8">
                      <input type="checkbox" title="Select all on page" aria-label="Select all on page" checked={allPageSelected()}
                        onChange={(e) => {
                          togglePage();
                          e.currentTarget.checked = allPageSelected();
                        }}
                      />
                    </th>
                    <th>Source</th>
                    <th>Keyword</th>
                    <th>Used by</th>
                  </tr>
                </thead>
                <tbody>
                  <For each={pageRows()}>
                    {(g) => (
                      <>
                        <tr data-gap={g.keyword} class="cursor-pointer" onClick={() => setExpanded(expanded() === g.keyword ? null : g.keyword)}>
                          <td onClick={(e) => e.stopPropagation()}>
                            <Show when={!g.is_yours}>
                              <input
                                type="checkbox"
                                aria-label={`Select ${g.keyword}`}
                                checked={selection().has(g.keyword)}
                                onChange={(e) => toggle(g.keyword, e.currentTarget.checked)}
                              />
                            </Show>
                          </td>
                          <td>
                            <Badge variant={g.is_yours ? 'green' : 'red'}>
                              {g.is_yours ? t('listingDetail.keywordGap.you') : t('listingDetail.keywordGap.gap')}
                            </Badge>
                          </td>
                          <td>
                            <span class="flex items-center gap-1">
                              <a
                                href={searchUrl(storeLabel(props.listing.store), g.keyword, language())}
                                class="text-[var(--c-fg-secondary)] hover:text-[var(--c-link)] hover:underline"
                                onClick={(e) => {
                                  e.preventDefault();
                                  e.stopPropagation();
                                  void openUrl(searchUrl(storeLabel(props.listing.store), g.keyword, language()));
                                }}
                              >
                                {g.keyword}
                              </a>
                              <IconChevronDown size={12} class={`text-[var(--c-fg-faint)] transition ${expanded() === g.keyword ? 'rotate-180' : ''}`} />
                            </span>
                          </td>
                          <td class="text-xs text-[var(--c-fg-muted)]">{usedBy(g)}</td>
                        </tr>
                        <Show when={expanded() === g.keyword}>
                          <tr data-expanded={g.keyword}>
                            <td colSpan={4} class="bg-[var(--c-surface-hover)]">
                              <p class="text-xs font-medium text-[var(--c-fg-muted)]">Competitors using "{g.keyword}"</p>
                              <div class="mt-2 flex flex-wrap gap-1.5">
                                <For each={g.competitors}>
                                  {(c) =>
                                    c.url ? (
                                      <button
                                        type="button"
                                        class="rounded-md border border-[var(--c-edge)] px-2 py-0.5 text-xs text-[var(--c-link)] hover:border-[var(--c-edge-hover)]"
                                        onClick={(e) => {
                                          e.stopPropagation();
                                          void openUrl(localizeStoreUrl(c.url!, language()));
                                        }}
                                      >
                                        {c.name}
                                      </button>
                                    ) : (
                                      <span class="rounded-md px-2 py-0.5 text-xs text-[var(--c-fg-tertiary)]">{c.name}</span>
                                    )
                                  }
                                </For>
                              </div>
                              <Show when={!g.is_yours && !selection().has(g.keyword)}>
                                <Button
                                  size="sm"
                                  variant="secondary"
                                  class="mt-2"
                                  onClick={(e) => {
                                    e.stopPropagation();
                                    toggle(g.keyword, true);
                                  }}
                                >
                                  + Add to Target
                                </Button>
                              </Show>
                            </td>
                          </tr>
                        </Show>
                      </>
                    )}
                  </For>
                </tbody>
              </TableCard>
            </Show>
          </Show>
        </Show>
      </div>
    </Show>
  );
}
