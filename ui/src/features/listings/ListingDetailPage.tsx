// The editor of one store listing: its store's fields with limits, AI regeneration, target
// keywords and their coverage, the group's other languages, screenshots, keyword gaps, and the
// entries to expansion, the store URL and publishing. Edits stay in the page's copy until Save.
import { useNavigate, useParams } from '@solidjs/router';
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show, untrack, type JSX } from 'solid-js';
import type { Slide } from '../../canvas';
import { invoke } from '../../bridge';
import {
  Button,
  FormField,
  IconButton,
  IconCopy,
  IconPlus,
  IconRefresh,
  IconSparkles,
  IconX,
  LoadingState,
  PageHeader,
  Tabs,
  TextInput,
  toast,
} from '../../components';
import { fill, useI18n } from '../../i18n';
import { editorStore } from '../screenshots';
import { aiConfig, aiReady, chromeArgs, ScanStore } from './env';
import ExpandMarketDialog from './ExpandMarketDialog';
import KeywordGapTab from './KeywordGapTab';
import ListingScreenshots from './ListingScreenshots';
import {
  appIdFromStoreUrl,
  counterTone,
  coverage,
  fieldsOf,
  generatedAll,
  generatedFor,
  parseTargets,
  percentTone,
  scanIdeaHref,
  scoreTone,
  splitKeywords,
  storeLabel,
  TONE_COLOUR,
  writeTargets,
  type ListingField,
} from './logic';
import PublishDialog from './PublishDialog';
import { LISTING_SCREEN_SIZES, parseSlides } from './slides';
import StoreUrlDialog from './StoreUrlDialog';
import type { ScoredKeyword, ScreenshotSetBrief, StoreListing } from './types';

const AI_FIELDS: ListingField[] = ['app_name', 'subtitle', 'description', 'short_description', 'keywords', 'promotional_text', 'whats_new'];
const ALL = '__all__';
const SLIDES_DELAY_MS = 800;

function MenuItem(props: { icon: JSX.Element; label: string; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      class="flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-[var(--c-fg-tertiary)] hover:bg-[var(--c-surface-hover)]"
      onClick={() => props.onClick()}
    >
      {props.icon} {props.label}
    </button>
  );
}

export default function ListingDetailPage() {
  const { t } = useI18n();
  const params = useParams();
  const navigate = useNavigate();

  const [listing, setListing] = createSignal<StoreListing | null>(null);
  const [loading, setLoading] = createSignal(true);
  const [saving, setSaving] = createSignal(false);
  // Entries are "<listing id>:<field>", so a run for one language never blocks or feeds another.
  const [regenerating, setRegenerating] = createSignal<Set<string>>(new Set());
  const [availableKeywords, setAvailableKeywords] = createSignal<ScoredKeyword[]>([]);
  const [siblings, setSiblings] = createSignal<{ id: number; language: string }[]>([]);
  const [credentials, setCredentials] = createSignal({ play_store_configured: false, apple_store_configured: false });
  const [screenshotSets, setScreenshotSets] = createSignal<ScreenshotSetBrief[]>([]);
  const [activeTab, setActiveTab] = createSignal<'listing' | 'keywords'>('listing');
  const [refreshing, setRefreshing] = createSignal(false);
  const [menuOpen, setMenuOpen] = createSignal(false);
  const [storeUrlOpen, setStoreUrlOpen] = createSignal(false);
  const [publishOpen, setPublishOpen] = createSignal(false);
  const [expandOpen, setExpandOpen] = createSignal(false);
  const [gapCount, setGapCount] = createSignal<number | null>(null);
  let loadedOnce = false;

  // Slides: the section edits them at once; the listing's copy follows 800 ms after the last change.
  const [slides, setSlidesNow] = createSignal<Slide[]>([]);
  const [selectedSlide, setSelectedSlide] = createSignal<number | null>(null);
  let slidesTimer: ReturnType<typeof setTimeout> | undefined;
  const flushSlides = () => {
    if (slidesTimer === undefined) return;
    clearTimeout(slidesTimer);
    slidesTimer = undefined;
    const text = JSON.stringify(slides());
    setListing((l) => (l ? { ...l, screenshots_json: text } : l));
  };
  const setSlides = (list: Slide[]) => {
    setSlidesNow(list);
    if (slidesTimer !== undefined) clearTimeout(slidesTimer);
    slidesTimer = setTimeout(flushSlides, SLIDES_DELAY_MS);
  };
  onCleanup(() => slidesTimer !== undefined && clearTimeout(slidesTimer));

  const update = (patch: Partial<StoreListing>) => setListing((l) => (l ? { ...l, ...patch } : l));
  const store = () => listing()?.store || 'app_store';
  const label = () => storeLabel(store());
  const targets = createMemo(() => parseTargets(listing()?.target_keywords));
  const setTargets = (list: string[]) => update({ target_keywords: writeTargets(list) });

  const load = async (id: number) => {
    if (!loadedOnce) setLoading(true);
    // Edits of the previous listing that were not saved go with it.
    if (slidesTimer !== undefined) clearTimeout(slidesTimer);
    slidesTimer = undefined;
    setSelectedSlide(null);
    const current = () => listing()?.id === id;
    try {
      const l = await invoke<StoreListing>('cmd_get_listing_by_id', { id });
      if (routeId() !== id) return;
      setListing(l);
      setSlidesNow(parseSlides(l.screenshots_json));
      setLoading(false);
      if (l.project_id > 0) {
        invoke<ScoredKeyword[]>('cmd_get_project_keywords_with_scores', {
          projectId: l.project_id,
          store: storeLabel(l.store),
          language: l.language,
          limit: 50,
        })
          .then((list) => current() && setAvailableKeywords(list))
          .catch(() => {});
      }
      if (l.listing_group_id > 0) {
        invoke<StoreListing[]>('cmd_get_listing_siblings', { listingGroupId: l.listing_group_id })
          .then((list) => current() && setSiblings(list.map((s) => ({ id: s.id, language: s.language }))))
          .catch(() => {});
      }
    } catch (e) {
      toast.error(`${t('listingDetail.notFound')}: ${e}`);
      navigate('/listings');
      setLoading(false);
    }
    loadedOnce = true;
    try {
      setCredentials(await invoke('cmd_get_store_credential_status'));
    } catch {
      // the publish button stays disabled
    }
    try {
      setScreenshotSets(await invoke<ScreenshotSetBrief[]>('cmd_get_screenshot_projects'));
    } catch {
      // no sets to offer
    }
  };

  const routeId = () => {
    const m = /^\d+/.exec(params.id ?? '');
    return m ? parseInt(m[0], 10) : 0;
  };

  createEffect(
    on(routeId, (id) => {
      if (!id) {
        toast.error(t('listingDetail.invalidId'));
        navigate('/listings');
        return;
      }
      untrack(() => void load(id));
    }),
  );

  // Keywords for an AI run: the targets, the project's best, or the listing's own words.
  const regenKeywords = async (l: StoreListing): Promise<string[]> => {
    let kws = parseTargets(l.target_keywords);
    if (!kws.length) {
      try {
        kws = await invoke<string[]>('cmd_get_project_keywords', {
          projectId: l.project_id,
          language: l.language,
          store: storeLabel(l.store),
          limit: 20,
        });
      } catch {
        kws = [];
      }
    }
    if (!kws.length) kws = splitKeywords(l.keywords || l.app_name);
    return kws;
  };

  const isRegenerating = (field: string) => {
    const id = listing()?.id;
    return regenerating().has(`${id}:${field}`) || regenerating().has(`${id}:${ALL}`);
  };

  const regenerate = async (field: ListingField | typeof ALL) => {
    if (!aiReady()) return void toast.error(t('createListing.configureAi'));
    const l = listing();
    if (!l) return;
    const tag = `${l.id}:${field}`;
    const mark = (on: boolean) =>
      setRegenerating((s) => {
        const n = new Set(s);
        if (on) n.add(tag);
        else n.delete(tag);
        return n;
      });
    mark(true);
    try {
      const keywords = await regenKeywords(l);
      if (!keywords.length) return void toast.error(t('listingDetail.noKeywordsFound'));
      const request: Record<string, unknown> = {
        keywords,
        language: l.language || 'en',
        tone: 'professional',
        store: l.store || 'app_store',
        app_name: l.brand_name || l.app_name || '',
        app_info: l.description || l.brand_name || '',
      };
      if (field !== ALL) request.field = field;
      let reply: Record<string, unknown>;
      try {
        reply = await invoke<Record<string, unknown>>('cmd_generate_listing', { request, aiConfig: aiConfig() });
      } catch (e) {
        toast.error(`${t('listingDetail.regenerationFailed')}: ${e}`);
        return;
      }
      // The page may have moved to another language of the group meanwhile: the reply belongs to l only.
      if (listing()?.id !== l.id) return;
      const st = l.store || 'app_store';
      if (field === ALL) {
        update(generatedAll(reply, st));
        toast.success(t('listingDetail.regeneratedAll'));
      } else {
        const v = generatedFor(reply, st, field);
        if (v === undefined) return void toast.error(t('listingDetail.aiNoData'));
        update({ [field]: v });
        toast.success(fill(t('listingDetail.regeneratedField'), field.replaceAll('_', ' ')));
      }
    } finally {
      mark(false);
    }
  };

  const copy = async (text: string) => {
    if (!text) return void toast.error(t('listingDetail.nothingToCopy'));
    try {
      await navigator.clipboard.writeText(text);
      toast.success(t('listingDetail.copiedToClipboard'));
    } catch (e) {
      toast.error(String(e));
    }
  };

  const save = async () => {
    // The slide editor's held-back restack first, so the stored slides are the laid-out ones.
    editorStore.flushPending();
    flushSlides();
    const l = listing();
    if (!l) return;
    setSaving(true);
    try {
      await invoke('cmd_save_listing', { listing: l });
      toast.success(t('listingDetail.listingSaved'));
    } catch (e) {
      toast.error(`${t('listingDetail.saveFailed')}: ${e}`);
    } finally {
      setSaving(false);
    }
  };

  const refreshScores = async () => {
    const l = listing();
    if (!l || !targets().length) return;
    // A scan asks the AI model too, so it is refused like every other AI run here.
    if (!aiReady()) return void toast.error(t('createListing.configureAi'));
    setRefreshing(true);
    ScanStore.begin();
    ScanStore.setIdea(`Refresh: ${l.app_name}`);
    try {
      await invoke('cmd_start_poc_scan', {
        idea: l.app_name,
        languages: [l.language],
        aiConfig: aiConfig(),
        maxKeywords: targets().length,
        customKeywords: targets(),
        ...chromeArgs(),
        projectId: l.project_id > 0 ? l.project_id : null,
        store: storeLabel(l.store),
      });
      ScanStore.finish(true);
      if (l.project_id > 0) {
        const list = await invoke<ScoredKeyword[]>('cmd_get_project_keywords_with_scores', {
          projectId: l.project_id,
          store: storeLabel(l.store),
          language: l.language,
          limit: 50,
        });
        if (listing()?.id === l.id) setAvailableKeywords(list);
      }
      toast.success(t('listingDetail.scoresRefreshed'));
    } catch (e) {
      ScanStore.finish(false, String(e));
      toast.error(String(e));
    } finally {
      setRefreshing(false);
    }
  };

  const publishEntry = () => {
    const l = listing();
    if (!l) return;
    const kind = l.store === 'google_play' ? 'play' : 'apple';
    if (!appIdFromStoreUrl(l.app_url || '', kind)) return void setStoreUrlOpen(true);
    setPublishOpen(true);
  };

  const scanKeywords = () => {
    const l = listing();
    if (!l) return;
    navigate(scanIdeaHref([l.brand_name || l.app_name, l.description], l.language));
  };

  // The actions menu closes on any click outside it.
  let menuRef: HTMLDivElement | undefined;
  const outside = (e: MouseEvent) => {
    if (menuOpen() && menuRef && !menuRef.contains(e.target as Node)) setMenuOpen(false);
  };
  document.addEventListener('mousedown', outside);
  onCleanup(() => document.removeEventListener('mousedown', outside));

  const cov = createMemo(() => {
    const l = listing();
    return l ? coverage(l, targets()) : { covered: [], missing: [], percent: 0 };
  });

  const configured = () => (store() === 'google_play' ? credentials().play_store_configured : credentials().apple_store_configured);

  const headerActions = () => (
    <>
      <Button loading={saving()} onClick={save}>
        {t('common.save')}
      </Button>
      <Button
        variant="secondary"
        disabled={!configured()}
        title={configured() ? undefined : t('listingDetail.configureCredentialsFirst')}
        onClick={publishEntry}
      >
        {store() === 'google_play' ? t('listingDetail.publishToPlayStore') : t('listingDetail.publishToAppStore')}
      </Button>
      <Button variant="secondary" onClick={() => setExpandOpen(true)}>
        {t('expandMarket.expandButton')}
      </Button>
      <div class="relative" ref={menuRef}>
        <Button variant="secondary" aria-label="More actions" onClick={() => setMenuOpen(!menuOpen())}>
          ⋯
        </Button>
        <Show when={menuOpen()}>
          <div role="menu" class="absolute right-0 z-30 mt-2 w-48 overflow-hidden rounded-xl border border-[var(--c-edge)] bg-[var(--c-surface-card)] py-1 shadow-lg">
            <MenuItem
              icon={<IconSparkles size={14} />}
              label={t('listingDetail.regenerateAll')}
              onClick={() => {
                setMenuOpen(false);
                void regenerate(ALL);
              }}
            />
            <MenuItem
              icon={<IconRefresh size={14} />}
              label={t('listingDetail.scanKeywords')}
              onClick={() => {
                setMenuOpen(false);
                scanKeywords();
              }}
            />
          </div>
        </Show>
      </div>
    </>
  );

  return (
    <div data-page="ListingDetailPage" class="p-4 md:p-6 lg:p-8">
      <Show when={!loading()} fallback={<LoadingState message={t('listingDetail.loadingListing')} />}>
        <Show when={listing()}>
          {(l) => (
            <>
              <PageHeader
                backHref="/listings"
                title={`#${l().id} ${l().app_name || t('listingDetail.untitled')}`}
                subtitle={`${label()} · ${l().language.toUpperCase()}${l().app_url ? ` · ${l().app_url}` : ''}`}
                actions={headerActions()}
              />

              <Show when={siblings().length > 1}>
                <div data-testid="sibling-bar" class="mt-4 flex flex-wrap items-center gap-1.5">
                  <For each={siblings()}>
                    {(s) => (
                      <button
                        type="button"
                        aria-current={s.id === l().id ? 'page' : undefined}
                        class={`rounded-lg px-2.5 py-1 font-mono text-xs font-semibold ${
                          s.id === l().id
                            ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
                            : 'bg-[var(--c-surface-input)] text-[var(--c-fg-muted)] hover:text-[var(--c-fg)]'
                        }`}
                        onClick={() => s.id !== l().id && navigate(`/listings/${s.id}`)}
                      >
                        {s.language.toUpperCase()}
                      </button>
                    )}
                  </For>
                  <IconButton
                    title={t('expandMarket.addLanguage')}
                    variant="success"
                    class="bg-[var(--c-surface-input)] p-1.5"
                    icon={<IconPlus size={12} />}
                    onClick={() => setExpandOpen(true)}
                  />
                </div>
              </Show>

              <div class="mt-4">
                <Tabs
                  tabs={[
                    { id: 'listing', label: t('listingDetail.tab.listing') },
                    ...(l().project_id > 0
                      ? [{ id: 'keywords', label: t('listingDetail.tab.keywordAnalysis'), count: gapCount() ? gapCount()! : undefined }]
                      : []),
                  ]}
                  active={activeTab()}
                  onChange={(id) => setActiveTab(id as 'listing' | 'keywords')}
                />
              </div>

              <Show when={activeTab() === 'listing' || l().project_id <= 0}>
                <div class="mt-6 flex flex-col gap-6 lg:flex-row">
                  <div class="flex min-w-0 flex-1 flex-col gap-5">
                    <FormField label={<>{t('listingDetail.brandName')} <span class="text-[var(--c-fg-faint)]">({t('listingDetail.brandNameHint')})</span></>}>
                      <TextInput
                        value={l().brand_name}
                        onInput={(v) => update({ brand_name: v })}
                        placeholder={t('listingDetail.brandNamePlaceholder')}
                        aria-label={t('listingDetail.brandName')}
                      />
                    </FormField>
                    <For each={fieldsOf(l().store)}>
                      {(f) => {
                        const value = () => (l()[f.field] as string) ?? '';
                        const n = () => value().length;
                        return (
                          <div data-field={f.field}>
                            <FormField
                              label={t(f.key)}
                              action={
                                <div class="flex items-center gap-1.5">
                                  <span data-testid="counter" class="font-mono text-xs" style={{ color: TONE_COLOUR[counterTone(n(), f.limit)] }}>
                                    {n()}/{f.limit}
                                  </span>
                                  <IconButton title={t('listingDetail.copyToClipboard')} icon={<IconCopy size={14} />} onClick={() => copy(value())} />
                                  <Show when={AI_FIELDS.includes(f.field)}>
                                    <IconButton
                                      title={t('listingDetail.regenerateWithAi')}
                                      variant="success"
                                      disabled={isRegenerating(f.field)}
                                      icon={<IconSparkles size={14} class={isRegenerating(f.field) ? 'animate-pulse' : ''} />}
                                      onClick={() => regenerate(f.field)}
                                    />
                                  </Show>
                                </div>
                              }
                            >
                              <TextInput
                                value={value()}
                                multiline={f.rows > 1}
                                rows={f.rows}
                                onInput={(v) => update({ [f.field]: v })}
                                placeholder={t(`${f.key}Placeholder`)}
                                aria-label={t(f.key)}
                              />
                              <Show when={f.hintKey}>
                                <p class="text-xs text-[var(--c-fg-hint)]">{t(f.hintKey!)}</p>
                              </Show>
                            </FormField>
                          </div>
                        );
                      }}
                    </For>
                    <ListingScreenshots
                      listing={l()}
                      update={update}
                      slides={slides()}
                      setSlides={setSlides}
                      selectedIndex={selectedSlide()}
                      setSelectedIndex={setSelectedSlide}
                      screenshotSets={screenshotSets()}
                    />
                  </div>

                  <aside class="flex w-full shrink-0 flex-col gap-4 lg:w-[280px]">
                    <section data-testid="coverage" class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4">
                      <div class="flex items-center justify-between gap-2">
                        <h3 class="text-sm font-semibold">{t('listingDetail.keywordCoverage')}</h3>
                        <Show when={targets().length > 0}>
                          <Button size="sm" variant="ghost" disabled={refreshing()} icon={<IconRefresh size={12} class={refreshing() ? 'animate-spin' : ''} />} onClick={refreshScores}>
                            {refreshing() ? t('listingDetail.refreshing') : t('listingDetail.refreshScores')}
                          </Button>
                        </Show>
                      </div>
                      <Show
                        when={targets().length > 0}
                        fallback={<p class="mt-2 text-xs text-[var(--c-fg-hint)]">{t('listingDetail.noTargetKeywords')}</p>}
                      >
                        <div class="mt-2 flex items-center justify-between text-xs">
                          <span class="text-[var(--c-fg-muted)]">{fill(t('listingDetail.covered'), cov().covered.length, targets().length)}</span>
                          <span data-testid="coverage-percent" class="font-mono font-semibold" style={{ color: TONE_COLOUR[percentTone(cov().percent)] }}>
                            {cov().percent}%
                          </span>
                        </div>
                        <div class="mt-1.5 h-1.5 overflow-hidden rounded-full bg-[var(--c-surface-active)]">
                          <div class="h-full rounded-full" style={{ width: `${cov().percent}%`, background: TONE_COLOUR[percentTone(cov().percent)] }} />
                        </div>
                        <ul class="mt-3 flex flex-col gap-1">
                          <For each={targets()}>
                            {(k) => {
                              const ok = () => cov().covered.includes(k);
                              const scored = () => availableKeywords().find((a) => a.keyword === k);
                              return (
                                <li data-target={k} class="flex items-center gap-2 text-xs">
                                  <span style={{ color: ok() ? 'var(--c-green)' : 'var(--c-danger)' }}>{ok() ? '✓' : '✗'}</span>
                                  <span class="min-w-0 flex-1 truncate text-[var(--c-fg-tertiary)]">{k}</span>
                                  <Show when={scored()}>
                                    {(s) => (
                                      <span data-testid="score" class="rounded px-1 font-mono text-[0.625rem]" style={{ color: TONE_COLOUR[scoreTone(s().score)] }}>
                                        {s().score}
                                      </span>
                                    )}
                                  </Show>
                                  <IconButton
                                    title={t('listingDetail.remove')}
                                    variant="danger"
                                    icon={<IconX size={12} />}
                                    onClick={() => setTargets(targets().filter((x) => x !== k))}
                                  />
                                </li>
                              );
                            }}
                          </For>
                        </ul>
                        <Show when={cov().missing.length > 0}>
                          <div data-testid="missing" class="mt-3 rounded-lg bg-[var(--c-danger-bg)] p-2 text-xs text-[var(--c-danger)]">
                            {t('listingDetail.missingFromListing')} {cov().missing.join(', ')}
                          </div>
                        </Show>
                      </Show>
                    </section>
                    <Show when={availableKeywords().length > 0}>
                      <section data-testid="available" class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4">
                        <h3 class="text-sm font-semibold">{t('listingDetail.availableKeywords')}</h3>
                        <p class="mt-0.5 text-xs text-[var(--c-fg-hint)]">{t('listingDetail.availableKeywordsHint')}</p>
                        <div class="mt-3 flex flex-wrap gap-1.5">
                          <For each={availableKeywords()}>
                            {(a) => {
                              const on = () => targets().includes(a.keyword);
                              return (
                                <button
                                  type="button"
                                  data-available={a.keyword}
                                  class={`rounded-md border px-2 py-0.5 text-xs ${
                                    on()
                                      ? 'border-[var(--c-accent)] bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
                                      : 'border-[var(--c-edge)] text-[var(--c-fg-tertiary)] hover:border-[var(--c-edge-hover)]'
                                  }`}
                                  onClick={() => setTargets(on() ? targets().filter((x) => x !== a.keyword) : [...targets(), a.keyword])}
                                >
                                  {on() ? '✓' : '+'} {a.keyword}
                                </button>
                              );
                            }}
                          </For>
                        </div>
                      </section>
                    </Show>
                  </aside>
                </div>
              </Show>

              <Show when={l().project_id > 0}>
                <KeywordGapTab
                  listing={l()}
                  shown={activeTab() === 'keywords'}
                  targets={targets()}
                  setTargets={setTargets}
                  onGapCount={setGapCount}
                />
              </Show>

              <ExpandMarketDialog
                  open={expandOpen()}
                  sourceListingId={l().id || 0}
                  sourceStore={l().store || 'app_store'}
                  projectId={l().project_id || 0}
                  existingLanguages={siblings().map((s) => s.language)}
                  created={(id) => {
                    setExpandOpen(false);
                    navigate(`/listings/${id}`);
                  }}
                  cancel={() => setExpandOpen(false)}
                />
              <StoreUrlDialog
                  open={storeUrlOpen()}
                  store={l().store || 'app_store'}
                  listingGroupId={l().listing_group_id || 0}
                  listingId={l().id}
                  saved={(url) => {
                    update({ app_url: url });
                    setStoreUrlOpen(false);
                    publishEntry();
                  }}
                  cancel={() => setStoreUrlOpen(false)}
                />
              <Show when={publishOpen()}>
                <PublishDialog
                  store={l().store || 'app_store'}
                  appId={appIdFromStoreUrl(l().app_url || '', l().store === 'google_play' ? 'play' : 'apple')}
                  siblings={siblings().length ? siblings() : [{ id: l().id, language: l().language }]}
                  sizes={LISTING_SCREEN_SIZES}
                  parseSlides={parseSlides}
                  done={() => setPublishOpen(false)}
                  cancel={() => setPublishOpen(false)}
                />
              </Show>
            </>
          )}
        </Show>
      </Show>
    </div>
  );
}
