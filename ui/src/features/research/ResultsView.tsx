// The report of a scan: idea and seeds, then keywords, competitor apps and pain points.
import { createEffect, createMemo, createSignal, For, on, Show, type JSX } from 'solid-js';
import type { ReviewInsight } from '../../api/types';
import { invoke } from '../../bridge';
import {
  Badge,
  Button,
  IconChevronDown,
  IconChevronRight,
  IconCopy,
  IconStar,
  localizeStoreUrl,
  PageHeader,
  searchUrl,
  SearchInput,
  Select,
  Slider,
  StatRow,
  storeUrlFor,
  TableCard,
  Tabs,
  toast,
  useDebouncedText,
} from '../../components';
import { fill, useI18n } from '../../i18n';
import { datedName, downloadFile } from '../../lib/exports';
import { ProjectStore, ScanStore } from '../../stores';
import { BestPill, DIFF_TIP, DiffCell, KeywordCell, open, SCORE_TIP, ScorePill, VOL_TIP, VolCell } from './cells';
import { languageName } from './languages';
import { ListFooter } from './ListFooter';
import { pageOf, plural } from './lists';
import {
  favoriteFor,
  filterRows,
  firstDirection,
  bestStore,
  markFor,
  mergeResults,
  OPPORTUNITY_COLOUR,
  OPPORTUNITY_LABEL,
  opportunityClass,
  resultsCsv,
  resultsJson,
  rowStats,
  selectionKey,
  sortRows,
  type MoverMark,
  type ResultRow,
  type SortDir,
  type SortKey,
} from './resultRows';
import { TrendDialog, type TrendState } from './TrendDialog';
import type { ScanCompetitor, TrendPoint } from './types';

const PAGE_SIZES = [25, 50, 100];

export interface ResultsViewProps {
  routeId: number | null;
  /** The scan the page shows, for favourites. */
  scanId: number | null;
  movers: Map<string, MoverMark>;
  favoriteKeys: Set<string>;
  onFavorited: (keys: string[]) => void;
  competitors: ScanCompetitor[];
}

function Footer(props: { total: number; page: number; size: number; zero: string; onPage: (p: number) => void; onSize: (s: number) => void }) {
  const { t } = useI18n();
  return <ListFooter {...props} sizes={PAGE_SIZES} sizeLabel={(n) => fill(t('scan.perPage'), n)} />;
}

export function ResultsView(props: ResultsViewProps) {
  const { t } = useI18n();
  const [tab, setTab] = createSignal('keywords');
  const [text, setText, textShown] = useDebouncedText('', 300);
  const [language, setLanguage] = createSignal('');
  const [minScore, setMinScore] = createSignal(0);
  const [sortKey, setSortKey] = createSignal<SortKey>('score');
  const [sortDir, setSortDir] = createSignal<SortDir>('desc');
  const [page, setPage] = createSignal(1);
  const [size, setSize] = createSignal(50);
  const [compPage, setCompPage] = createSignal(1);
  const [compSize, setCompSize] = createSignal(25);
  const [painPage, setPainPage] = createSignal(1);
  const [painSize, setPainSize] = createSignal(25);
  const [expanded, setExpanded] = createSignal<string | null>(null);
  const [ideaOpen, setIdeaOpen] = createSignal(false);
  const [selection, setSelection] = createSignal<Set<string>>(new Set());
  const [trend, setTrend] = createSignal<TrendState | null>(null);

  const rows = createMemo(() => mergeResults(ScanStore.reportResults()));
  const stats = createMemo(() => rowStats(rows()));
  const languages = createMemo(() => [...new Set(rows().map((r) => r.language))].sort());
  const visible = createMemo(() =>
    sortRows(filterRows(rows(), { text: text(), language: language(), minScore: minScore() }), sortKey(), sortDir()),
  );
  createEffect(on(visible, () => setPage(1), { defer: true }));
  const shown = createMemo(() => pageOf(visible(), page(), size()));
  const selectedVisible = createMemo(() => visible().filter((r) => selection().has(selectionKey(r))));
  const insights = () => ScanStore.reviewInsights();
  const filtering = () => textShown() !== '' || language() !== '' || minScore() > 0;

  const clickSort = (key: SortKey) => {
    if (sortKey() === key) setSortDir(sortDir() === 'asc' ? 'desc' : 'asc');
    else {
      setSortKey(key);
      setSortDir(firstDirection(key));
    }
  };
  const sortMark = (key: SortKey) => (sortKey() !== key ? '↕' : sortDir() === 'asc' ? '↑' : '↓');

  const exportRows = async (list: ResultRow[], kind: 'csv' | 'json', prefix: string, message: (n: number) => string) => {
    if (list.length === 0) {
      toast.error(t('common.noResultsToExport'));
      return;
    }
    const saved =
      kind === 'csv'
        ? await downloadFile(datedName(prefix, '.csv'), resultsCsv(list), 'text/csv')
        : await downloadFile(datedName(prefix, '.json'), resultsJson(list), 'application/json');
    if (saved) toast.success(message(list.length));
  };

  const copyText = async (value: string, done: string) => {
    try {
      await navigator.clipboard.writeText(value);
      toast.success(done);
    } catch {
      toast.error('Failed to copy to clipboard.');
    }
  };

  const toggleRow = (r: ResultRow) =>
    setSelection((s) => {
      const next = new Set(s);
      const key = selectionKey(r);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const pageSelected = () => shown().length > 0 && shown().every((r) => selection().has(selectionKey(r)));
  const togglePage = () =>
    setSelection((s) => {
      const next = new Set(s);
      const all = shown().every((r) => next.has(selectionKey(r)));
      for (const r of shown()) {
        if (all) next.delete(selectionKey(r));
        else next.add(selectionKey(r));
      }
      return next;
    });

  const addFavorite = async (r: ResultRow) => {
    try {
      await invoke('cmd_add_favorite', { fav: favoriteFor(r, props.scanId) });
      props.onFavorited([selectionKey(r)]);
    } catch (e) {
      toast.error(`Failed to save favorite: ${e}`);
    }
  };

  const addSelectedToFavorites = async () => {
    const added: string[] = [];
    for (const r of selectedVisible()) {
      try {
        await invoke('cmd_add_favorite', { fav: favoriteFor(r, props.scanId) });
        added.push(selectionKey(r));
      } catch {
        // counted out
      }
    }
    props.onFavorited(added);
    setSelection(new Set<string>());
    toast.success(`Added ${plural(added.length, 'keyword')} to favorites.`);
  };

  const showTrend = async (r: ResultRow) => {
    try {
      const store = bestStore(r);
      const points = await invoke<TrendPoint[]>('cmd_get_keyword_trend', { keyword: r.translated_keyword, language: r.language, store });
      if (points.length < 2) {
        toast.plain('Not enough historical data for this keyword.');
        return;
      }
      setTrend({ keyword: r.translated_keyword, language: r.language, store, points });
    } catch (e) {
      toast.error(`Failed to load trend: ${e}`);
    }
  };

  const createListingHref = () =>
    `/listings?create=true&projectId=${ProjectStore.selectedProjectId()}${props.routeId !== null ? `&scanId=${props.routeId}` : ''}`;

  const seeds = () => ScanStore.seedKeywords();

  return (
    <div data-results-view>
      <PageHeader
        backHref="/"
        title={props.routeId !== null ? `#${props.routeId} ${t('results.title')}` : t('results.title')}
        subtitle={t('results.subtitle')}
        actions={
          <div class="flex flex-wrap gap-2">
            <Button size="sm" variant="secondary" onClick={() => exportRows(visible(), 'csv', 'ostrel-results-', (n) => `Exported ${n} keywords as CSV.`)}>
              {t('results.exportCSV')}
            </Button>
            <Button size="sm" variant="secondary" onClick={() => exportRows(visible(), 'json', 'ostrel-results-', (n) => `Exported ${n} keywords as JSON.`)}>
              {t('results.exportJSON')}
            </Button>
            <Show when={visible().length > 0}>
              <Button size="sm" href={createListingHref()}>
                {t('scan.createListing')}
              </Button>
            </Show>
          </div>
        }
      />

      <Show when={ScanStore.idea() !== '' || seeds().length > 0}>
        <section class="mb-4 rounded-lg border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)]" data-idea-panel>
          <button type="button" class="flex w-full items-start gap-3 px-4 py-3 text-left" aria-expanded={ideaOpen()} onClick={() => setIdeaOpen(!ideaOpen())}>
            <IconChevronRight size={16} class={`mt-0.5 shrink-0 text-[var(--c-fg-hint)] transition-transform ${ideaOpen() ? 'rotate-90' : ''}`} />
            <div class="min-w-0 flex-1">
              <div class="text-xs font-semibold uppercase tracking-wider text-[var(--c-fg-hint)]">{t('scan.appIdea')}</div>
              <Show
                when={ideaOpen()}
                fallback={
                  <div class="flex min-w-0 items-center gap-2">
                    <span class="truncate text-sm text-[var(--c-fg-secondary)]">{ScanStore.idea()}</span>
                    <For each={seeds().slice(0, 3)}>{(s) => <Badge variant="neutral">{s}</Badge>}</For>
                    <Show when={seeds().length > 3}>
                      <span class="shrink-0 text-xs text-[var(--c-fg-hint)]">+{seeds().length - 3}</span>
                    </Show>
                  </div>
                }
              >
                <p class="whitespace-pre-line text-sm text-[var(--c-fg-secondary)]">{ScanStore.idea()}</p>
                <Show when={seeds().length > 0}>
                  <div class="mt-3 text-xs font-semibold uppercase tracking-wider text-[var(--c-fg-hint)]">{t('scan.seedKeywords')}</div>
                  <div class="mt-1 flex flex-wrap gap-1.5">
                    <For each={seeds()}>{(s) => <Badge variant="emerald">{s}</Badge>}</For>
                  </div>
                </Show>
              </Show>
            </div>
          </button>
        </section>
      </Show>

      <Tabs
        tabs={[
          { id: 'keywords', label: t('scan.tabKeywords'), count: rows().length },
          { id: 'competitors', label: t('scan.tabCompetitors'), count: props.competitors.length || undefined },
          { id: 'painPoints', label: t('scan.tabPainPoints'), count: insights().length || undefined },
        ]}
        active={tab()}
        onChange={setTab}
      >
        <Show
          when={selection().size > 0}
          fallback={
            <StatRow
              stats={[
                { value: stats().rows, label: t('results.totalResults') },
                { value: stats().golden, label: t('results.goldenOpportunities'), color: 'emerald' },
                { value: stats().average, label: t('results.averageScore'), color: 'amber' },
              ]}
            />
          }
        >
          <div class="flex flex-wrap items-center gap-2 text-xs" data-selection-bar>
            <span class="text-[var(--c-fg-muted)]">
              {selection().size} {t('results.selected')}
            </span>
            <Button
              size="sm"
              variant="secondary"
              onClick={() => exportRows(selectedVisible(), 'csv', 'ostrel-selected-', (n) => `Exported ${n} selected keywords.`)}
            >
              CSV
            </Button>
            <Button
              size="sm"
              variant="secondary"
              onClick={() => exportRows(selectedVisible(), 'json', 'ostrel-selected-', (n) => `Exported ${n} selected results.`)}
            >
              JSON
            </Button>
            <Button
              size="sm"
              variant="secondary"
              onClick={() => {
                const words = [...new Set(selectedVisible().map((r) => r.translated_keyword))];
                void copyText(words.join('\n'), `Copied ${words.length} keywords to clipboard.`);
              }}
            >
              Copy
            </Button>
            <Button size="sm" onClick={() => void addSelectedToFavorites()}>
              {t('results.addToFavorites')}
            </Button>
            <Button size="sm" variant="ghost" onClick={() => setSelection(new Set<string>())}>
              {t('scan.clearSelection')}
            </Button>
          </div>
        </Show>
      </Tabs>

      <div class="pt-4">
        <Show when={tab() === 'keywords'}>
          <div class="mb-3 flex flex-wrap items-center gap-3" data-filters>
            <SearchInput
              size="sm"
              class="max-w-xs"
              value={textShown()}
              onInput={setText}
              placeholder={t('results.filterKeyword')}
              aria-label={t('results.filterKeyword')}
            />
            <Select
              size="sm"
              class="w-44"
              aria-label={t('results.filterLanguage')}
              value={language()}
              onChange={setLanguage}
              options={[{ value: '', label: t('results.filterLanguage') }, ...languages().map((l) => ({ value: l, label: languageName(l) }))]}
            />
            <Slider label="Score ≥" value={minScore()} onChange={setMinScore} min={0} max={100} showValue class="w-56" />
            <Show when={filtering()}>
              <Button
                size="sm"
                variant="ghost"
                onClick={() => {
                  setText('');
                  setLanguage('');
                  setMinScore(0);
                }}
              >
                {t('scan.clearAllFilters')}
              </Button>
            </Show>
          </div>

          <TableCard
            footer={<Footer total={visible().length} page={page()} size={size()} zero={t('scan.zeroResults')} onPage={setPage} onSize={(s) => { setSize(s); setPage(1); }} />}
          >
            <thead>
              <tr>
                <th class="w-10">
                  <input type="checkbox" class="h-4 w-4 accent-emerald-500" title={t('scan.selectAllOnPage')} aria-label={t('scan.selectAllOnPage')} checked={pageSelected()} onChange={togglePage} />
                </th>
                {/* A narrow window scrolls the table sideways rather than squeezing names to a word a line. */}
                <th class="min-w-64">
                  <button type="button" class="uppercase" data-sort="keyword" onClick={() => clickSort('keyword')}>
                    Keyword {sortMark('keyword')}
                  </button>
                </th>
                <th>
                  <button type="button" class="uppercase" data-sort="language" onClick={() => clickSort('language')}>
                    Lang {sortMark('language')}
                  </button>
                </th>
                <th>GP</th>
                <th>AS</th>
                <th title={SCORE_TIP}>
                  <button type="button" class="uppercase" data-sort="score" onClick={() => clickSort('score')}>
                    Best {sortMark('score')}
                  </button>
                </th>
                <th title={VOL_TIP}>Vol</th>
                <th title={DIFF_TIP}>Diff</th>
                <th>Apps</th>
              </tr>
            </thead>
            <tbody data-results-table>
              <Show
                when={visible().length > 0}
                fallback={
                  <tr>
                    <td colspan={9} class="py-10 text-center text-sm text-[var(--c-fg-hint)]">
                      {t('scan.noResultsMatchFilters')}
                    </td>
                  </tr>
                }
              >
                <For each={shown()}>
                  {(row) => (
                    <KeywordRow
                      row={row}
                      selected={selection().has(selectionKey(row))}
                      favorite={props.favoriteKeys.has(selectionKey(row))}
                      mover={markFor(props.movers, row)}
                      expanded={expanded() === row.key}
                      onToggleSelect={() => toggleRow(row)}
                      onExpand={() => setExpanded(expanded() === row.key ? null : row.key)}
                      onFavorite={() => void addFavorite(row)}
                      onCopy={() => void copyText(row.translated_keyword, `Copied "${row.translated_keyword}"`)}
                      onTrend={() => void showTrend(row)}
                    />
                  )}
                </For>
              </Show>
            </tbody>
          </TableCard>
        </Show>

        <Show when={tab() === 'competitors'}>
          <TableCard
            footer={
              <Footer
                total={props.competitors.length}
                page={compPage()}
                size={compSize()}
                zero={t('scan.zeroCompetitors')}
                onPage={setCompPage}
                onSize={(s) => { setCompSize(s); setCompPage(1); }}
              />
            }
          >
            <thead>
              <tr>
                <th class="min-w-48">{t('scan.appName')}</th>
                <th>{t('scan.store')}</th>
                <th>{t('scan.rating')}</th>
                <th>{t('scan.downloads')}</th>
                <th>{t('scan.developer')}</th>
                <th>{t('scan.category')}</th>
              </tr>
            </thead>
            <tbody data-competitors-table>
              <Show
                when={props.competitors.length > 0}
                fallback={
                  <tr>
                    <td colspan={6} class="py-10 text-center text-sm text-[var(--c-fg-hint)]">
                      {t('scan.noCompetitorData')}
                    </td>
                  </tr>
                }
              >
                <For each={pageOf(props.competitors, compPage(), compSize())}>
                  {(c) => (
                    <tr>
                      <td>
                        <button
                          type="button"
                          class="text-left font-medium text-[var(--c-link)] hover:underline"
                          title={`Open in ${c.store}`}
                          onClick={() => open(c.store_url || storeUrlFor(c.store, c.app_id, c.language || 'en'))}
                        >
                          {c.name}
                        </button>
                      </td>
                      <td>
                        <Badge variant={c.store === 'Google Play' ? 'emerald' : 'blue'}>{c.store === 'Google Play' ? 'GP' : 'AS'}</Badge>
                      </td>
                      <td class="whitespace-nowrap text-xs">
                        <Show when={c.avg_rating !== null} fallback="—">
                          ★ {c.avg_rating!.toFixed(1)}
                          <Show when={c.rating_count !== null}> ({c.rating_count!.toLocaleString()})</Show>
                        </Show>
                      </td>
                      <td class="text-xs">{c.download_count || '—'}</td>
                      <td class="text-xs">{c.developer || '—'}</td>
                      <td class="text-xs">{c.category || '—'}</td>
                    </tr>
                  )}
                </For>
              </Show>
            </tbody>
          </TableCard>
        </Show>

        <Show when={tab() === 'painPoints'}>
          <TableCard
            footer={
              <Footer
                total={insights().length}
                page={painPage()}
                size={painSize()}
                zero={t('scan.zeroInsights')}
                onPage={setPainPage}
                onSize={(s) => { setPainSize(s); setPainPage(1); }}
              />
            }
          >
            <thead>
              <tr>
                <th class="min-w-48">{t('scan.painPoint')}</th>
                <th>{t('scan.severity')}</th>
                <th>{t('scan.sourceApps')}</th>
                <th>{t('scan.tabKeywords')}</th>
              </tr>
            </thead>
            <tbody data-pain-table>
              <Show
                when={insights().length > 0}
                fallback={
                  <tr>
                    <td colspan={4} class="py-10 text-center text-sm text-[var(--c-fg-hint)]">
                      {t('scan.noReviewInsights')}
                    </td>
                  </tr>
                }
              >
                <For each={pageOf(insights(), painPage(), painSize())}>{(p) => <PainRow insight={p} />}</For>
              </Show>
            </tbody>
          </TableCard>
        </Show>
      </div>

      <Show when={trend()}>
        <TrendDialog trend={trend()!} onClose={() => setTrend(null)} />
      </Show>
    </div>
  );
}

const SEVERITY_LOOK: Record<string, 'red' | 'amber' | 'green'> = { high: 'red', medium: 'amber' };

function Chips(props: { list: string[] }) {
  return (
    <Show when={props.list.length > 0} fallback="—">
      <div class="flex flex-wrap gap-1">
        <For each={props.list}>{(k) => <Badge variant="neutral">{k}</Badge>}</For>
      </div>
    </Show>
  );
}

function PainRow(props: { insight: ReviewInsight }) {
  return (
    <tr data-pain-row>
      <td class="max-w-md">
        <div class="font-medium text-[var(--c-fg)]">{props.insight.label}</div>
        {/* Review texts are shown as text, their line breaks kept. */}
        <div class="line-clamp-2 whitespace-pre-line text-xs text-[var(--c-fg-muted)]" data-description>
          {props.insight.description}
        </div>
      </td>
      <td>
        <Badge variant={SEVERITY_LOOK[props.insight.severity] ?? 'green'}>{props.insight.severity.toUpperCase()}</Badge>
      </td>
      <td class="text-xs">
        <Chips list={props.insight.source_apps} />
      </td>
      <td class="text-xs">
        <Chips list={props.insight.keywords} />
      </td>
    </tr>
  );
}

function Chip(props: { children: JSX.Element }) {
  return <span class="rounded bg-[var(--c-surface-input)] px-1.5 py-0.5 text-[10px] text-[var(--c-fg-muted)]">{props.children}</span>;
}

function MetaChips(props: { row: ResultRow; developer?: boolean }) {
  const r = () => props.row;
  return (
    <>
      <Show when={r().avg_rating !== undefined}>
        <Chip>
          ★ {r().avg_rating!.toFixed(1)}
          <Show when={r().rating_count !== undefined}> ({r().rating_count!.toLocaleString()})</Show>
        </Chip>
      </Show>
      <Show when={r().download_count}>
        <Chip>↓ {r().download_count}</Chip>
      </Show>
      <Show when={props.developer && r().developer}>
        <Chip>{r().developer}</Chip>
      </Show>
      <Show when={r().category}>
        <Chip>{r().category}</Chip>
      </Show>
    </>
  );
}

interface KeywordRowProps {
  row: ResultRow;
  selected: boolean;
  favorite: boolean;
  mover?: MoverMark;
  expanded: boolean;
  onToggleSelect: () => void;
  onExpand: () => void;
  onFavorite: () => void;
  onCopy: () => void;
  onTrend: () => void;
}

function KeywordRow(props: KeywordRowProps) {
  const { t } = useI18n();
  const r = () => props.row;
  const cls = () => opportunityClass(r().best_score);
  const hasChips = () => r().avg_rating !== undefined || !!r().download_count || !!r().category;
  const moverSign = (m: MoverMark) => (m.direction === 1 ? '▲' : m.direction === -1 ? '▼' : '▬');
  const moverColour = (m: MoverMark) => (m.direction === 1 ? 'text-[var(--c-accent)]' : m.direction === -1 ? 'text-[var(--c-danger)]' : 'text-[var(--c-fg-hint)]');
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <>
      <tr
        class={`group cursor-pointer ${props.expanded ? 'bg-[var(--c-surface-hover)]' : ''}`}
        data-result-row={r().key}
        onClick={(e) => {
          const el = e.target as HTMLElement;
          if (el.closest('button, input, a')) return;
          props.onExpand();
        }}
      >
        <td>
          <input type="checkbox" class="h-4 w-4 accent-emerald-500" aria-label={`Select ${r().translated_keyword}`} checked={props.selected} onChange={props.onToggleSelect} onClick={stop} />
        </td>
        <td>
          <KeywordCell
            row={r()}
            extra={
              <>
                <button type="button" class="rounded p-0.5 text-[var(--c-fg-faint)] opacity-0 hover:text-[var(--c-fg-secondary)] group-hover:opacity-100" title="Copy keyword" onClick={props.onCopy}>
                  <IconCopy size={13} />
                </button>
                <button
                  type="button"
                  class={`rounded p-0.5 ${props.favorite ? 'text-amber-400' : 'text-[var(--c-fg-faint)] opacity-0 hover:text-amber-400 group-hover:opacity-100'}`}
                  title={props.favorite ? 'Favorited' : 'Add to favorites'}
                  data-favorite={props.favorite ? 'yes' : 'no'}
                  onClick={() => !props.favorite && props.onFavorite()}
                >
                  <IconStar size={13} fill={props.favorite ? 'currentColor' : 'none'} />
                </button>
              </>
            }
          />
          <Show when={hasChips()}>
            <div class="mt-1 flex flex-wrap gap-1">
              <MetaChips row={r()} />
            </div>
          </Show>
        </td>
        <td class="whitespace-nowrap text-xs">
          {languageName(r().language)} <span class="font-mono text-[var(--c-fg-faint)]">{r().language}</span>
        </td>
        <td>
          <ScorePill score={r().gp_score} dash />
        </td>
        <td>
          <ScorePill score={r().as_score} dash />
        </td>
        <td class="min-w-36">
          <div class="flex items-center gap-2">
            <span class="font-bold tabular-nums" style={{ color: OPPORTUNITY_COLOUR[cls()].fg }} data-best>
              {r().best_score}
            </span>
            <Show when={props.mover}>
              {(m) => (
                <button
                  type="button"
                  class={`text-xs ${moverColour(m())}`}
                  title={`${m().store}: score changed by ${m().delta > 0 ? '+' : ''}${m().delta} vs previous scan`}
                  onClick={props.onTrend}
                  data-mover={m().direction}
                >
                  {moverSign(m())}
                </button>
              )}
            </Show>
          </div>
          <div class="mt-1 h-1 w-20 overflow-hidden rounded-full bg-[var(--c-surface-input)]">
            <div class="h-full" style={{ width: `${r().best_score}%`, 'background-color': OPPORTUNITY_COLOUR[cls()].fg }} />
          </div>
          <div class="mt-0.5 text-[10px]" style={{ color: OPPORTUNITY_COLOUR[cls()].fg }}>
            {OPPORTUNITY_LABEL[cls()]}
          </div>
        </td>
        <td>
          <VolCell value={r().volume_score} />
        </td>
        <td>
          <DiffCell value={r().difficulty_score} />
        </td>
        <td class="whitespace-nowrap text-xs">
          {r().gp_apps + r().as_apps}
          <IconChevronDown size={12} class={`ml-1 inline transition-transform ${props.expanded ? 'rotate-180' : ''}`} />
        </td>
      </tr>
      <Show when={props.expanded}>
        <tr data-row-detail>
          <td />
          <td colspan={8} class="pb-4">
            <Show
              when={r().gp_top_apps.length > 0 || r().as_top_apps.length > 0}
              fallback={<p class="text-sm text-[var(--c-accent)]">{t('scan.noAppTitles')}</p>}
            >
              <TopApps store="Google Play" row={r()} titles={r().gp_top_apps} urls={r().gp_top_app_urls} />
              <TopApps store="App Store" row={r()} titles={r().as_top_apps} urls={r().as_top_app_urls} />
            </Show>
            <div class="mt-2 flex flex-wrap gap-1">
              <MetaChips row={r()} developer />
            </div>
          </td>
        </tr>
      </Show>
    </>
  );
}

function AppleMark() {
  return (
    <svg viewBox="0 0 24 24" width="12" height="12" class="inline align-[-1px]" fill="currentColor" aria-hidden="true">
      <path d="M16.4 12.6c0-2.4 2-3.5 2.1-3.6-1.1-1.7-2.9-1.9-3.5-1.9-1.5-.2-2.9.9-3.7.9-.8 0-1.9-.9-3.2-.8-1.6 0-3.2 1-4 2.4-1.7 3-.4 7.4 1.2 9.8.8 1.2 1.8 2.5 3 2.4 1.2 0 1.7-.8 3.1-.8 1.5 0 1.9.8 3.2.8 1.3 0 2.1-1.2 2.9-2.4.9-1.4 1.3-2.7 1.3-2.8-.1 0-2.6-1-2.6-4Zm-2.4-7.1c.7-.8 1.1-1.9 1-3-1 0-2.1.6-2.8 1.4-.6.7-1.2 1.8-1 2.9 1 .1 2.1-.5 2.8-1.3Z" />
    </svg>
  );
}

function TopApps(props: { store: 'Google Play' | 'App Store'; row: ResultRow; titles: string[]; urls: Array<string | null> }) {
  const openApp = (i: number) => {
    const url = props.urls[i];
    open(url ? localizeStoreUrl(url, props.row.language || 'en') : searchUrl(props.store, props.titles[i], props.row.language));
  };
  return (
    <Show when={props.titles.length > 0}>
      <div class="mb-2" data-top-apps={props.store}>
        <div class="mb-1 text-xs font-semibold text-[var(--c-fg-secondary)]">
          <Show when={props.store === 'Google Play'} fallback={<AppleMark />}>
            <span class="text-[var(--c-accent)]">▶</span>
          </Show>
          {props.store === 'Google Play' ? ' Google Play — ' : ' App Store — '}"{props.row.english_keyword}" in {languageName(props.row.language)}
        </div>
        <div class="flex flex-wrap gap-1.5">
          <For each={props.titles}>
            {(title, i) => (
              <button
                type="button"
                class="rounded-md border border-[var(--c-edge)] bg-[var(--c-surface-input)] px-2 py-1 text-xs text-[var(--c-fg-tertiary)] hover:border-[var(--c-edge-hover)] hover:text-[var(--c-fg)]"
                onClick={() => openApp(i())}
              >
                {i() + 1}. {title}
              </button>
            )}
          </For>
        </div>
      </div>
    </Show>
  );
}
