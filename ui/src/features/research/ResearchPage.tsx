// The home route: the new-scan form, then the scan history and the favourite keywords.
import { useLocation, useNavigate } from '@solidjs/router';
import { createSignal, onMount, Show } from 'solid-js';
import { PageHeader, Tabs } from '../../components';
import { useI18n } from '../../i18n';
import { createFavorites, FavoritesBar, FavoritesList, FavoritesRemoveDialog } from './FavoritesTab';
import { createHistory, HistoryDeleteDialog, HistoryList, HistorySelectionBar } from './HistoryTab';
import { ScanForm } from './ScanForm';
import { prefillFromQuery, type ScanPrefill } from './scanForm';

export default function ResearchPage() {
  const { t } = useI18n();
  const location = useLocation();
  const navigate = useNavigate();
  const [prefill, setPrefill] = createSignal<ScanPrefill | null>(null);
  const [tab, setTab] = createSignal<'history' | 'favorites'>('history');
  const history = createHistory();
  const favorites = createFavorites();

  // Each hand-over is a new object, so the same prefill given twice still opens the form.
  const give = (p: ScanPrefill) => setPrefill({ ...p });

  onMount(() => {
    const params = new URLSearchParams(location.search);
    if (params.has('keywords') || params.has('scanIdea') || params.has('scanLang')) {
      const p = prefillFromQuery(params);
      for (const key of ['keywords', 'scanIdea', 'scanLang']) params.delete(key);
      const rest = params.toString();
      navigate(`${location.pathname}${rest ? `?${rest}` : ''}`, { replace: true });
      if (p) give(p);
    }
  });

  const showTab = (id: string) => {
    setTab(id as 'history' | 'favorites');
    if (id === 'favorites') favorites.load();
  };

  const favoriteCount = () => {
    const n = favorites.rows()?.length ?? 0;
    return n > 0 ? n : undefined;
  };

  return (
    <div data-page="ResearchPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader title={t('history.title')} subtitle={t('history.subtitle')} />
      <ScanForm prefill={prefill()} />
      <Tabs
        tabs={[
          { id: 'history', label: t('history.title') },
          { id: 'favorites', label: t('favorites.title'), count: favoriteCount() },
        ]}
        active={tab()}
        onChange={showTab}
      >
        <Show when={tab() === 'history'} fallback={<FavoritesBar favorites={favorites} onScan={give} />}>
          <HistorySelectionBar history={history} />
        </Show>
      </Tabs>
      <div class="pt-4">
        <Show when={tab() === 'history'} fallback={<FavoritesList favorites={favorites} />}>
          <HistoryList history={history} onRescan={give} />
        </Show>
      </div>
      <HistoryDeleteDialog history={history} />
      <FavoritesRemoveDialog favorites={favorites} />
    </div>
  );
}
