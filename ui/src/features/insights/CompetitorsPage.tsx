// Every competitor app the selected project's scans found, with two opportunity filters, store
// descriptions fetched on demand or in the background, and exports of the shown list.
import { createEffect, createMemo, createSignal, For, on, onMount, Show } from 'solid-js';
import { invoke, openUrl } from '../../bridge';
import { Badge } from '../../components/Badge';
import { Button } from '../../components/Button';
import { EmptyState } from '../../components/EmptyState';
import { IconChevronRight, IconDownload } from '../../components/icons';
import { LoadingState } from '../../components/LoadingState';
import { PageHeader } from '../../components/PageHeader';
import { StatRow } from '../../components/ScoreBadge';
import { SearchInput } from '../../components/SearchInput';
import { Select } from '../../components/Select';
import { TableCard } from '../../components/TableCard';
import { Tabs } from '../../components/Tabs';
import { useDebouncedText } from '../../components/useDebouncedText';
import { useI18n } from '../../i18n';
import { datedName, downloadFile, jsonText } from '../../lib/exports';
import { ProjectStore } from '../../stores/projects';
import { languageName } from '../research/languages';
import { competitorsCsv, jsonRecords, storeLink } from './competitorExport';
import {
  appKey,
  isMarketGap,
  isTopRated,
  shownCompetitors,
  shownDescription,
  sortedDistinct,
  TOP_RATED_LIMIT,
  type Competitor,
  type CompetitorTab,
} from './competitors';
import { CompetitorDetailFetch as Fetch } from './detailFetch';
import { createPaging, PagedFooter, ProjectSelect } from './listParts';
import { ProgressBar } from './ProgressBar';

const groupDigits = (n: number) => n.toLocaleString();

export default function CompetitorsPage() {
  const { t } = useI18n();
  const [competitors, setCompetitors] = createSignal<Competitor[]>([]);
  const [loading, setLoading] = createSignal(true);
  const [search, setSearch, searchText] = useDebouncedText('', 300);
  const [storeFilter, setStoreFilter] = createSignal('');
  const [languageFilter, setLanguageFilter] = createSignal('');
  const [tab, setTab] = createSignal<CompetitorTab>('');
  const paging = createPaging();
  const setPage = paging.setPage;
  const [expandedKey, setExpandedKey] = createSignal<string | null>(null);
  const [fetchingKey, setFetchingKey] = createSignal<string | null>(null);
  const project = () => ProjectStore.selectedProjectId();

  onMount(() => void ProjectStore.reload(false));

  let loadId = 0;
  async function load(projectId: number, quiet = false) {
    const id = ++loadId;
    if (!quiet) setLoading(true);
    let list: Competitor[] = [];
    try {
      list = await invoke<Competitor[]>('cmd_get_project_competitors', { projectId });
    } catch {
      list = [];
    }
    if (id !== loadId) return;
    setCompetitors(list);
    setLoading(false);
  }

  createEffect(on(project, (p) => void load(p)));

  // A background run for the shown project refreshes the list every tenth app and at its end.
  const fetchingHere = () => Fetch.status() === 'running' && Fetch.projectId() === project();
  createEffect(
    on(Fetch.done, (done) => {
      if (fetchingHere() && done > 0 && done % 10 === 0) void load(project(), true);
    }),
  );
  createEffect(
    on(Fetch.status, (status, previous) => {
      if (previous === 'running' && (status === 'done' || status === 'cancelled') && Fetch.projectId() === project()) {
        void load(project(), true);
      }
    }),
  );

  const shown = createMemo(() =>
    shownCompetitors(competitors(), { search: search(), store: storeFilter(), language: languageFilter(), tab: tab() }),
  );
  createEffect(on(shown, () => setPage(1), { defer: true }));
  const pageRows = () => paging.slice(shown());

  const stores = () => sortedDistinct(competitors().map((c) => c.store));
  const languages = () => sortedDistinct(competitors().map((c) => c.language));
  const undescribed = () => competitors().filter((c) => !c.description).length;
  const marketGapCount = () => competitors().filter(isMarketGap).length;
  const topRatedCount = () => Math.min(TOP_RATED_LIMIT, competitors().filter(isTopRated).length);
  const countOrNone = (n: number) => (n > 0 ? n : undefined);

  async function toggle(a: Competitor) {
    const key = appKey(a);
    if (expandedKey() === key) {
      setExpandedKey(null);
      return;
    }
    setExpandedKey(key);
    if (a.description || !a.app_id) return;
    const shownProject = project();
    setFetchingKey(key);
    try {
      const text = await invoke<string>('cmd_fetch_competitor_detail', {
        scanId: a.scan_id,
        appId: a.app_id,
        name: a.name,
        store: a.store,
        language: a.language || 'en',
      });
      // A reply that comes after a switch of project belongs to rows no longer shown.
      if (text && project() === shownProject) await load(shownProject, true);
    } catch {
      // The row simply stays without a description.
    } finally {
      if (fetchingKey() === key) setFetchingKey(null);
    }
  }

  function exportCsv() {
    void downloadFile(datedName('competitors-', '.csv'), competitorsCsv(shown(), groupDigits), 'text/csv;charset=utf-8');
  }

  function exportJson() {
    void downloadFile(datedName('competitors-', '.json'), jsonText(jsonRecords(shown())), 'application/json');
  }

  return (
    <div data-page="CompetitorsPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader
        title={t('competitors.title')}
        subtitle={t('competitors.subtitle')}
        actions={
          <Show when={!loading() && competitors().length > 0}>
            <div class="flex flex-wrap items-center gap-2">
              {/* One run at a time, whichever project it is for: it is cancelled before another starts. */}
              <Show
                when={Fetch.status() === 'running'}
                fallback={
                  <Show when={undescribed() > 0}>
                    <Button
                      size="sm"
                      variant="secondary"
                      onClick={() => {
                        Fetch.reset();
                        void Fetch.start(project());
                      }}
                    >
                      {t('competitors.fetchDetails')} ({undescribed()})
                    </Button>
                  </Show>
                }
              >
                <Button size="sm" variant="danger" onClick={() => Fetch.cancel()}>
                  {t('competitors.cancelFetch')}
                </Button>
              </Show>
              <Button size="sm" variant="secondary" icon={<IconDownload class="h-3.5 w-3.5" />} onClick={exportCsv}>
                {t('competitors.exportCSV')}
              </Button>
              <Button size="sm" variant="secondary" icon={<IconDownload class="h-3.5 w-3.5" />} onClick={exportJson}>
                {t('competitors.exportJSON')}
              </Button>
            </div>
          </Show>
        }
      />
      <div class="mt-4 space-y-4">
        <div class="flex flex-wrap items-center gap-2">
          <div class="min-w-56 flex-1">
            <SearchInput
              size="sm"
              value={searchText()}
              onInput={setSearch}
              placeholder={t('competitors.searchPlaceholder')}
              aria-label={t('competitors.searchPlaceholder')}
            />
          </div>
          <div class="w-44" data-testid="competitors-project">
            <ProjectSelect />
          </div>
          <div class="w-40" data-testid="competitors-store">
            <Select
              size="sm"
              value={storeFilter()}
              options={[{ value: '', label: t('competitors.allStores') }, ...stores().map((s) => ({ value: s, label: s }))]}
              onChange={(v) => {
                setStoreFilter(v);
                setPage(1);
              }}
            />
          </div>
          <Show when={languages().length > 0}>
            <div class="w-40" data-testid="competitors-language">
              <Select
                size="sm"
                value={languageFilter()}
                options={[
                  { value: '', label: t('competitors.allLanguages') },
                  ...languages().map((l) => ({ value: l, label: languageName(l) })),
                ]}
                onChange={(v) => {
                  setLanguageFilter(v);
                  setPage(1);
                }}
              />
            </div>
          </Show>
        </div>

        <Show when={!loading()} fallback={<LoadingState />}>
          <Show
            when={competitors().length > 0}
            fallback={<EmptyState title={t('competitors.emptyTitle')} description={t('competitors.emptyDescription')} />}
          >
            <Tabs
              tabs={[
                { id: '', label: t('competitors.filterAll'), count: countOrNone(competitors().length) },
                { id: 'market-gap', label: t('competitors.filterMarketGap'), count: countOrNone(marketGapCount()) },
                { id: 'top-rated', label: t('competitors.filterTopRated'), count: countOrNone(topRatedCount()) },
              ]}
              active={tab()}
              onChange={(id) => {
                setTab(id as CompetitorTab);
                setPage(1);
              }}
            >
              <StatRow
                stats={[
                  { value: shown().length, label: t('competitors.total') },
                  { value: shown().filter((c) => c.description).length, label: t('competitors.withDetails'), color: 'emerald' },
                  { value: sortedDistinct(shown().map((c) => c.store)).length, label: t('competitors.stores'), color: 'violet' },
                ]}
              />
            </Tabs>
            <Show when={tab() !== ''}>
              <p class="text-xs text-[var(--c-fg-muted)]" data-testid="tab-hint">
                {tab() === 'market-gap' ? t('competitors.marketGapHint') : t('competitors.topRatedHint')}
              </p>
            </Show>
            <Show when={fetchingHere()}>
              <div class="flex items-center gap-3" data-testid="fetch-progress">
                <div class="flex-1">
                  <ProgressBar value={Fetch.done()} max={Fetch.total()} height={4} />
                </div>
                <span class="font-mono text-xs text-[var(--c-fg-hint)]">
                  {Fetch.done()}/{Fetch.total()}
                </span>
              </div>
            </Show>
            <TableCard
              footer={
                <PagedFooter paging={paging} total={shown().length} empty={t('common.noResults')} testid="competitors-footer" />
              }
            >
              <thead>
                <tr>
                  <th class="min-w-48">{t('competitors.name')}</th>
                  <th>{t('competitors.store')}</th>
                  <th>{t('competitors.lang')}</th>
                  <th class="hidden md:table-cell">{t('competitors.rating')}</th>
                  <th class="hidden md:table-cell">{t('competitors.downloads')}</th>
                  <th class="hidden md:table-cell">{t('competitors.developer')}</th>
                  <th class="hidden md:table-cell">{t('competitors.category')}</th>
                </tr>
              </thead>
              <tbody>
                <Show when={shown().length > 0}>
                  <For each={pageRows()}>
                    {(a) => (
                      <CompetitorRow
                        app={a}
                        expanded={expandedKey() === appKey(a)}
                        fetching={fetchingKey() === appKey(a)}
                        onToggle={() => void toggle(a)}
                      />
                    )}
                  </For>
                </Show>
                <Show when={shown().length === 0}>
                  <tr>
                    <td colSpan={7} class="py-10 text-center text-[var(--c-fg-hint)]">
                      {t('competitors.noResults')}
                    </td>
                  </tr>
                </Show>
              </tbody>
            </TableCard>
          </Show>
        </Show>
      </div>
    </div>
  );
}

const Dash = () => <span class="text-[var(--c-fg-faint)]">—</span>;

function RatingChip(props: { app: Competitor }) {
  return (
    <span class="inline-block whitespace-nowrap rounded-md bg-[var(--c-warn-bg)] px-1.5 py-0.5 text-xs font-semibold text-[var(--c-warn)]">
      ★ {props.app.avg_rating!.toFixed(1)}
      <Show when={props.app.rating_count != null}>
        {' '}
        <span class="font-normal opacity-80">({groupDigits(props.app.rating_count!)})</span>
      </Show>
    </span>
  );
}

function CompetitorRow(props: { app: Competitor; expanded: boolean; fetching: boolean; onToggle: () => void }) {
  const { t } = useI18n();
  const a = () => props.app;
  const hasRating = () => a().avg_rating != null;
  return (
    <>
      <tr class="cursor-pointer" data-testid="competitor-row" data-key={appKey(a())} onClick={props.onToggle}>
        <td>
          <div class="flex items-center gap-2">
            <IconChevronRight
              class={`h-3.5 w-3.5 shrink-0 text-[var(--c-fg-hint)] transition-transform ${props.expanded ? 'rotate-90' : ''}`}
            />
            <a
              href={storeLink(a())}
              title={`Open in ${a().store}`}
              class="font-medium text-[var(--c-fg)] hover:text-[var(--c-link)] hover:underline"
              onClick={(e) => {
                e.preventDefault();
                e.stopPropagation();
                void openUrl(storeLink(a())).catch(() => {});
              }}
            >
              {a().name}
            </a>
          </div>
        </td>
        <td>
          {a().store === 'Google Play' ? (
            <span class="font-mono text-xs font-bold text-[var(--c-green)]">GP</span>
          ) : (
            <span class="font-mono text-xs font-bold text-[var(--c-link)]">AS</span>
          )}
        </td>
        <td class="font-mono text-xs">{a().language ? a().language.toUpperCase() : <Dash />}</td>
        <td class="hidden md:table-cell">{hasRating() ? <RatingChip app={a()} /> : <Dash />}</td>
        <td class="hidden whitespace-nowrap md:table-cell">{a().download_count || <Dash />}</td>
        <td class="hidden max-w-48 truncate md:table-cell">{a().developer || <Dash />}</td>
        <td class="hidden md:table-cell">{a().category ? <Badge>{a().category!}</Badge> : <Dash />}</td>
      </tr>
      <Show when={props.expanded}>
        <tr data-testid="competitor-detail">
          <td colSpan={7} class="bg-[var(--c-surface-hover)]">
            <Show
              when={!props.fetching}
              fallback={
                <div class="flex items-center gap-2 py-2 text-sm text-[var(--c-fg-hint)]">
                  <span class="h-3.5 w-3.5 animate-spin rounded-full border-2 border-[var(--c-accent)] border-t-transparent" />
                  {t('competitors.fetchingDetail')}
                </div>
              }
            >
              <Show
                when={a().description}
                fallback={<p class="py-2 text-sm text-[var(--c-fg-hint)]">{t('competitors.noDescription')}</p>}
              >
                <div class="space-y-2 py-2">
                  <div class="flex flex-wrap items-center gap-2 text-xs">
                    <Show when={a().language}>
                      <Badge variant="cyan">{a().language.toUpperCase()}</Badge>
                    </Show>
                    <Show when={hasRating()}>
                      <RatingChip app={a()} />
                    </Show>
                    <Show when={a().download_count}>
                      <Badge variant="violet">{a().download_count!}</Badge>
                    </Show>
                    <Show when={a().developer}>
                      <span class="text-[var(--c-fg-muted)]">{a().developer}</span>
                    </Show>
                  </div>
                  <p class="whitespace-pre-line text-sm leading-relaxed text-[var(--c-fg-tertiary)]" data-testid="description">
                    {shownDescription(a().description)}
                  </p>
                </div>
              </Show>
            </Show>
          </td>
        </tr>
      </Show>
    </>
  );
}
