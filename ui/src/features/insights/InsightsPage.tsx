// The selected project's stored scans in figures: an overview and a tracker of keyword scores.
import { createEffect, createSignal, For, on, onMount, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { EmptyState } from '../../components/EmptyState';
import { LoadingState } from '../../components/LoadingState';
import { PageHeader } from '../../components/PageHeader';
import { Select } from '../../components/Select';
import { StatRow } from '../../components/ScoreBadge';
import { Tabs } from '../../components/Tabs';
import { toast } from '../../components/toast';
import { useI18n } from '../../i18n';
import { ProjectStore } from '../../stores/projects';
import { languageName } from '../research/languages';
import { ChartCard, DistributionBar, RankTracker } from './InsightsParts';
import { ProjectSelect } from './listParts';
import type { Mover } from './trend';

export interface Analytics {
  total_scans: number;
  total_keywords: number;
  avg_score: number;
  top_keywords: Array<{ keyword: string; avg_score: number; count: number }>;
  language_dist: Array<{ language: string; count: number }>;
  score_high: number;
  score_medium: number;
  score_low: number;
}

export default function InsightsPage() {
  const { t } = useI18n();
  const [tab, setTab] = createSignal<'overview' | 'rank-tracker'>('overview');
  const [language, setLanguage] = createSignal('');
  const [analytics, setAnalytics] = createSignal<Analytics | null>(null);
  const [analyticsLoading, setAnalyticsLoading] = createSignal(true);
  const [movers, setMovers] = createSignal<Mover[]>([]);
  const [moversLoading, setMoversLoading] = createSignal(true);
  const [languages, setLanguages] = createSignal<string[]>([]);
  // Bumped on every load, so that the rank tracker drops its chosen mover.
  const [generation, setGeneration] = createSignal(0);
  let loadId = 0;

  onMount(() => void ProjectStore.reload(false));

  async function load(projectId: number, lang: string) {
    const id = ++loadId;
    const current = () => id === loadId;
    setAnalyticsLoading(true);
    setMoversLoading(true);
    setGeneration((g) => g + 1);
    const choices = invoke<Analytics>('cmd_get_analytics', { projectId })
      .then((a) => current() && setLanguages(a.language_dist.map((d) => d.language).sort()))
      .catch(() => {});
    const figures = invoke<Analytics>('cmd_get_analytics', lang ? { projectId, language: lang } : { projectId })
      .then((a) => current() && setAnalytics(a))
      .catch((e) => {
        if (!current()) return;
        setAnalytics(null);
        toast.error(`Failed to load analytics: ${e}`);
      })
      .finally(() => current() && setAnalyticsLoading(false));
    const top = invoke<Mover[]>('cmd_get_top_movers', { limit: 20, projectId })
      .then((m) => current() && setMovers(m))
      .catch((e) => {
        if (!current()) return;
        setMovers([]);
        console.error('Failed to load top movers:', e);
      })
      .finally(() => current() && setMoversLoading(false));
    await Promise.all([choices, figures, top]);
  }

  createEffect(on([ProjectStore.selectedProjectId, language], ([p, l]) => void load(p, l)));

  const stats = () => {
    const a = analytics();
    if (!a) return [];
    return [
      { value: a.total_scans, label: t('analytics.totalScans'), color: 'emerald' as const },
      { value: a.total_keywords, label: t('analytics.totalKeywords') },
      { value: a.avg_score.toFixed(1), label: t('analytics.avgScore'), color: 'emerald' as const },
      { value: a.language_dist.length, label: t('analytics.languages'), color: 'violet' as const },
    ];
  };

  return (
    <div data-page="InsightsPage" class="p-4 md:p-6 lg:p-8">
      <PageHeader
        title={t('insights.title')}
        subtitle={t('insights.subtitle')}
        actions={
          <div class="flex items-center gap-2">
            <div class="w-48" data-testid="insights-project">
              <ProjectSelect />
            </div>
            <div class="w-44" data-testid="insights-language">
              <Select
                size="sm"
                value={language()}
                options={[
                  { value: '', label: t('insights.allLanguages') },
                  ...languages().map((code) => ({ value: code, label: languageName(code) })),
                ]}
                onChange={setLanguage}
              />
            </div>
          </div>
        }
      />
      <div class="mt-4 space-y-4">
        <Tabs
          tabs={[
            { id: 'overview', label: t('insights.overview') },
            { id: 'rank-tracker', label: t('insights.rankTracker') },
          ]}
          active={tab()}
          onChange={(id) => setTab(id as 'overview' | 'rank-tracker')}
        >
          <Show when={tab() === 'overview' && !analyticsLoading() && analytics()}>
            <StatRow stats={stats()} />
          </Show>
        </Tabs>
        <Show when={tab() === 'overview'}>
          <Overview analytics={analytics()} loading={analyticsLoading()} />
        </Show>
        <Show when={tab() === 'rank-tracker'}>
          <RankTracker movers={movers()} loading={moversLoading()} language={language()} generation={generation()} />
        </Show>
      </div>
    </div>
  );
}

function Overview(props: { analytics: Analytics | null; loading: boolean }) {
  const { t } = useI18n();
  return (
    <Show when={!props.loading} fallback={<LoadingState message="Loading analytics..." />}>
      <Show
        when={props.analytics}
        fallback={
          <EmptyState
            title="No insights yet"
            description="Run a keyword scan first to see trends and analytics."
            actionLabel="Go to Research"
            actionHref="/"
          />
        }
      >
        {(a) => {
          const maxScore = () => Math.max(...a().top_keywords.map((k) => k.avg_score), 0);
          const maxCount = () => Math.max(...a().language_dist.map((l) => l.count), 0);
          return (
            <div class="grid gap-4 lg:grid-cols-2">
              <ChartCard title={t('analytics.topKeywords')} testid="top-keywords" class="lg:row-span-2">
                <Show when={a().top_keywords.length} fallback={<NoData />}>
                  <ul class="space-y-2">
                    <For each={a().top_keywords}>
                      {(k) => (
                        <li class="flex items-center gap-3 text-sm" data-testid="top-keyword">
                          <span class="w-40 shrink-0 truncate text-[var(--c-fg-tertiary)]" title={k.keyword}>
                            {k.keyword}
                          </span>
                          <div class="h-5 flex-1 overflow-hidden rounded bg-[var(--c-surface-hover)]">
                            <div
                              data-testid="bar"
                              class="flex h-full items-center justify-end rounded bg-gradient-to-r from-emerald-500 to-emerald-400 pr-1.5 text-[10px] font-bold text-white"
                              style={{ width: `${Math.max(8, maxScore() ? (k.avg_score / maxScore()) * 100 : 0)}%` }}
                            >
                              {Math.round(k.avg_score)}
                            </div>
                          </div>
                          <span class="w-10 shrink-0 text-right font-mono text-xs text-[var(--c-fg-hint)]">{k.count}x</span>
                        </li>
                      )}
                    </For>
                  </ul>
                </Show>
              </ChartCard>
              <ChartCard title={t('analytics.scoreDistribution')} testid="score-distribution">
                <Show when={a().total_keywords > 0} fallback={<NoData />}>
                  <DistributionBar high={a().score_high} medium={a().score_medium} low={a().score_low} />
                </Show>
              </ChartCard>
              <ChartCard title={t('analytics.languageDistribution')} testid="language-distribution">
                <Show when={a().language_dist.length} fallback={<NoData />}>
                  <ul class="space-y-2">
                    <For each={a().language_dist}>
                      {(l) => (
                        <li class="flex items-center gap-3 text-sm" data-testid="language-line">
                          <span class="w-28 shrink-0 truncate text-[var(--c-fg-tertiary)]" title={l.language}>
                            {languageName(l.language)}
                          </span>
                          <div class="h-2.5 flex-1 overflow-hidden rounded-full bg-[var(--c-surface-hover)]">
                            <div
                              data-testid="bar"
                              class="h-full rounded-full bg-[var(--c-violet)]"
                              style={{ width: `${maxCount() ? (l.count / maxCount()) * 100 : 0}%` }}
                            />
                          </div>
                          <span class="w-10 shrink-0 text-right font-mono text-xs text-[var(--c-fg-hint)]">{l.count}</span>
                        </li>
                      )}
                    </For>
                  </ul>
                </Show>
              </ChartCard>
            </div>
          );
        }}
      </Show>
    </Show>
  );
}

function NoData() {
  const { t } = useI18n();
  return <p class="py-6 text-center text-sm text-[var(--c-fg-hint)]">{t('common.noData')}</p>;
}
