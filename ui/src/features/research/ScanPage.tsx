// One keyword scan: the live view while it runs, its report once it has results.
import { A, useParams } from '@solidjs/router';
import { createEffect, createSignal, on, Show } from 'solid-js';
import type { KeywordResult, ReviewInsight } from '../../api/types';
import { invoke } from '../../bridge';
import { LoadingState } from '../../components';
import { useI18n } from '../../i18n';
import { ScanStore } from '../../stores';
import { LiveView } from './LiveView';
import { moverMarks, type MoverMark } from './resultRows';
import { ResultsView } from './ResultsView';
import type { FavoriteEntry, ScanCompetitor, ScanMeta, TopMover } from './types';

export default function ScanPage() {
  const { t } = useI18n();
  const params = useParams();
  const routeId = () => (/^\d+$/.test(params.scanId ?? '') ? Number(params.scanId) : null);
  const [view, setView] = createSignal<'live' | 'results'>('live');
  const [loading, setLoading] = createSignal(false);
  const [loadError, setLoadError] = createSignal<string | null>(null);
  const [movers, setMovers] = createSignal(new Map<string, MoverMark>());
  const [favoriteKeys, setFavoriteKeys] = createSignal(new Set<string>());
  const [competitors, setCompetitors] = createSignal<ScanCompetitor[]>([]);

  void ScanStore.listen();

  // The shown scan's own id first: a favourite saved from a stored report belongs to that scan,
  // not to the scan that ran last.
  const scanId = () => routeId() ?? ScanStore.scanId();

  const loadMovers = () => {
    if (ScanStore.reportResults().length === 0) return;
    invoke<TopMover[]>('cmd_get_top_movers', { limit: 200 }).then((m) => setMovers(moverMarks(m)), () => {});
  };
  const loadCompetitors = (id: number | null) => {
    if (id === null) return;
    invoke<ScanCompetitor[]>('cmd_get_competitor_apps', { scanId: id }).then(setCompetitors, () => {});
  };
  const loadFavorites = () => {
    invoke<FavoriteEntry[]>('cmd_get_favorites').then(
      (list) => setFavoriteKeys(new Set(list.map((f) => `${f.language}|${f.keyword}`))),
      () => {},
    );
  };

  const useLiveResults = (id: number | null) => {
    ScanStore.setReportResults(ScanStore.liveResults());
    loadMovers();
    loadCompetitors(id);
    setView('results');
  };

  const loadStored = async (id: number) => {
    ScanStore.setReviewInsights([]);
    setLoadError(null);
    setLoading(true);
    setView('results');
    try {
      const rows = await invoke<KeywordResult[]>('cmd_get_detailed_scan', { scanId: id });
      ScanStore.setReportResults(rows);
    } catch (e) {
      setLoadError(String(e));
      return;
    } finally {
      setLoading(false);
    }
    loadMovers();
    loadCompetitors(id);
    invoke<ReviewInsight[]>('cmd_get_review_insights', { scanId: id }).then(ScanStore.setReviewInsights, () => {});
    invoke<ScanMeta>('cmd_get_scan_meta', { scanId: id }).then((m) => {
      ScanStore.setIdea(m.appIdea);
      ScanStore.setSeedKeywords(m.seedKeywords);
    }, () => {});
    loadFavorites();
  };

  createEffect(
    on(routeId, (id) => {
      setLoadError(null);
      setCompetitors([]);
      setMovers(new Map());
      const storeId = ScanStore.scanId();
      if (ScanStore.status() === 'running' && !(id !== null && storeId && storeId !== id)) {
        setView('live');
        return;
      }
      const liveDone = ScanStore.status() === 'done' && ScanStore.liveResults().length > 0;
      if (id !== null) {
        if (liveDone && storeId === id) useLiveResults(id);
        else void loadStored(id);
        return;
      }
      if (liveDone) useLiveResults(storeId);
      else setView('live');
      loadFavorites();
    }),
  );

  // A live scan that finishes with results turns into its report.
  createEffect(() => {
    if (view() !== 'live' || ScanStore.status() !== 'done' || ScanStore.liveResults().length === 0) return;
    const id = routeId();
    const storeId = ScanStore.scanId();
    if (id !== null && storeId && id !== storeId) return;
    useLiveResults(storeId ?? id);
  });

  return (
    <div data-page="ScanPage" class="p-4 md:p-6 lg:p-8">
      <Show when={view() === 'results'} fallback={<LiveView onShowResults={() => useLiveResults(ScanStore.scanId() ?? routeId())} />}>
        <Show when={!loading()} fallback={<LoadingState message={t('common.loading')} />}>
          <Show
            when={loadError() === null}
            fallback={
              <div class="py-16 text-center" data-load-error>
                <p class="mb-3 text-sm text-[var(--c-danger)]">
                  Failed to load scan #{params.scanId}: {loadError()}
                </p>
                <A href="/history" class="text-sm text-[var(--c-link)] hover:underline">
                  {t('common.backToHistory')}
                </A>
              </div>
            }
          >
            <Show
              when={ScanStore.reportResults().length > 0}
              fallback={
                <div class="py-16 text-center" data-no-results>
                  <p class="mb-3 text-sm text-[var(--c-fg-hint)]">{t('scan.noResultsToDisplay')}</p>
                  <A href="/" class="text-sm text-[var(--c-link)] hover:underline">
                    {t('scan.startNewScan')}
                  </A>
                </div>
              }
            >
              <ResultsView
                routeId={routeId()}
                scanId={scanId()}
                movers={movers()}
                favoriteKeys={favoriteKeys()}
                onFavorited={(keys) => setFavoriteKeys((s) => new Set([...s, ...keys]))}
                competitors={competitors()}
              />
            </Show>
          </Show>
        </Show>
      </Show>
    </div>
  );
}
