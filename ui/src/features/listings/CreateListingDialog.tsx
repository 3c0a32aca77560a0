// The AI writes a new listing from a brand name, an idea, the app's page and a research project;
// opened from a scan, the scan's best keywords become the listing's target keywords.
import { createMemo, createSignal, For, onMount, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button, FormField, IconChevronDown, IconX, Select, Spinner, TextInput, toast } from '../../components';
import { useI18n } from '../../i18n';
import { DialogFrame } from './Dialog';
import { aiConfig, aiReady, chromeArgs, ProjectStore } from './env';
import {
  gradeOf,
  LISTING_LANGUAGES,
  normaliseLanguage,
  normaliseStore,
  scanKeywords,
  storeFromUrl,
  uniq,
  writeTargets,
  type Grade,
  type ScanRecord,
} from './logic';
import type { ScreenshotSetBrief, StoreListing } from './types';

const GRADES: { grade: Grade; label: string; colour: string }[] = [
  { grade: 'high', label: 'High ', colour: 'var(--c-green)' },
  { grade: 'medium', label: 'Med ', colour: 'var(--c-warn)' },
  { grade: 'low', label: 'Low ', colour: 'var(--c-danger)' },
];

export default function CreateListingDialog(props: {
  prefillProjectId: number;
  prefillScanId: number;
  onClose: () => void;
  onCreated: (listing: StoreListing) => void;
}) {
  const { t } = useI18n();
  const [brandName, setBrandName] = createSignal('');
  const [appIdea, setAppIdea] = createSignal('');
  const [appUrl, setAppUrl] = createSignal('');
  const [store, setStore] = createSignal('app_store');
  const [language, setLanguage] = createSignal('en');
  const [projectId, setProjectId] = createSignal(props.prefillProjectId || 0);
  const [screenshotSetId, setScreenshotSetId] = createSignal(0);
  const [screenshotSets, setScreenshotSets] = createSignal<ScreenshotSetBrief[]>([]);
  const [scanResults, setScanResults] = createSignal<ScanRecord[]>([]);
  const [scanLoading, setScanLoading] = createSignal(false);
  const [creating, setCreating] = createSignal(false);
  const [status, setStatus] = createSignal('');
  const [moreOptions, setMoreOptions] = createSignal(false);
  const [keywordsExpanded, setKeywordsExpanded] = createSignal(false);
  const [removed, setRemoved] = createSignal<Set<string>>(new Set());

  onMount(async () => {
    await ProjectStore.reload(false);
    const projects = ProjectStore.projects();
    if (props.prefillProjectId) setProjectId(props.prefillProjectId);
    else if (projects.length > 0) setProjectId(projects[0].id);
    try {
      setScreenshotSets(await invoke<ScreenshotSetBrief[]>('cmd_get_screenshot_projects'));
    } catch {
      // no sets to offer
    }
    if (props.prefillScanId) {
      setScanLoading(true);
      try {
        const records = await invoke<ScanRecord[]>('cmd_get_detailed_scan', { scanId: props.prefillScanId });
        setScanResults(records);
        if (records.length) {
          setLanguage(normaliseLanguage(records[0].language));
          setStore(normaliseStore(records[0].store));
        }
      } catch (e) {
        console.error('Failed to load scan results:', e);
      }
      setScanLoading(false);
    }
  });

  const scanKw = createMemo(() => scanKeywords(scanResults(), language(), store()));
  const targets = createMemo(() => scanKw().filter((k) => !removed().has(k.keyword)));
  const gradeCount = (g: Grade) => targets().filter((k) => gradeOf(k.score) === g).length;

  const toggleGrade = (g: Grade) => {
    const ofGrade = scanKw().filter((k) => gradeOf(k.score) === g).map((k) => k.keyword);
    const next = new Set(removed());
    if (ofGrade.every((k) => next.has(k))) ofGrade.forEach((k) => next.delete(k));
    else ofGrade.forEach((k) => next.add(k));
    setRemoved(next);
  };
  const setRemovedOne = (k: string, on: boolean) => {
    const next = new Set(removed());
    if (on) next.add(k);
    else next.delete(k);
    setRemoved(next);
  };

  const storeOptions = createMemo(() => {
    const all = [
      { value: 'app_store', label: t('createListing.appStore') },
      { value: 'google_play', label: t('createListing.googlePlay') },
    ];
    if (!scanResults().length) return all;
    const found = uniq(scanResults().map((r) => normaliseStore(r.store)));
    return all.filter((o) => found.includes(o.value));
  });
  const languageOptions = createMemo(() => {
    const all = LISTING_LANGUAGES.map((l) => ({ value: l.code, label: t(l.key) }));
    if (!scanResults().length) return all;
    const found = uniq(scanResults().map((r) => normaliseLanguage(r.language)));
    return all.filter((o) => found.includes(o.value));
  });

  const create = async () => {
    if (!aiReady()) return void toast.error(t('createListing.configureAi'));
    const idea = appIdea().trim();
    const url = appUrl().trim();
    const brand = brandName().trim();
    if (projectId() === 0 && !idea && !url) return void toast.error(t('createListing.needInput'));
    if (!brand) return void toast.error(t('createListing.appNameRequired'));
    setCreating(true);
    try {
      let appInfo = '';
      if (url) {
        setStatus(t('createListing.fetchingAppInfo'));
        try {
          appInfo = await invoke<string>('cmd_fetch_url_text', { url, ...chromeArgs() });
        } catch (e) {
          console.error('Failed to fetch app info:', e);
          appInfo = `App URL: ${url}`;
        }
      }
      setStatus(t('createListing.aiGenerating'));
      let listing: StoreListing;
      try {
        listing = await invoke<StoreListing>('cmd_create_listing_with_ai', {
          request: {
            app_name: brand,
            app_idea: idea,
            app_url: url,
            store: store(),
            language: language(),
            project_id: projectId(),
            screenshot_project_id: screenshotSetId(),
          },
          appInfo,
          aiConfig: aiConfig(),
        });
      } catch (e) {
        toast.error(`Failed to create listing: ${e}`);
        return;
      }
      const kws = targets().map((k) => k.keyword);
      if (kws.length) {
        listing = { ...listing, target_keywords: writeTargets(kws) };
        try {
          await invoke('cmd_save_listing', { listing });
        } catch (e) {
          console.error('Failed to save target keywords:', e);
        }
      }
      toast.success(t('createListing.created'));
      props.onCreated(listing);
    } finally {
      setCreating(false);
      setStatus('');
    }
  };

  const chip = 'rounded-full px-2 py-0.5 text-xs font-medium border transition';

  return (
    <DialogFrame
      title={t('createListing.title')}
      subtitle={t('createListing.subtitle')}
      onBackdrop={() => props.onClose()}
      footer={
        <>
          <Button variant="secondary" disabled={creating()} onClick={() => props.onClose()}>
            {t('common.cancel')}
          </Button>
          <Button loading={creating()} onClick={create}>
            {t('createListing.createWithAi')}
          </Button>
        </>
      }
    >
      <div class="flex flex-col gap-4">
        <Show when={scanLoading()}>
          <div class="flex items-center gap-2 text-sm text-[var(--c-fg-muted)]">
            <Spinner /> Loading scan data...
          </div>
        </Show>
        <Show when={scanKw().length > 0}>
          <div data-testid="scan-keywords" class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-input)] p-3">
            <div class="flex flex-wrap items-center gap-2">
              <button
                type="button"
                class="flex items-center gap-1 text-sm font-medium text-[var(--c-fg-secondary)]"
                aria-expanded={keywordsExpanded()}
                onClick={() => setKeywordsExpanded(!keywordsExpanded())}
              >
                <IconChevronDown size={14} class={keywordsExpanded() ? 'rotate-180' : ''} />
                {t('createListing.targetKeywords')} <span data-testid="target-count">({targets().length})</span>
              </button>
              <div class="ml-auto flex gap-1">
                <For each={GRADES}>
                  {(g) => {
                    const active = () => gradeCount(g.grade) > 0;
                    return (
                      <button
                        type="button"
                        data-grade={g.grade}
                        class={`${chip} ${active() ? '' : 'line-through opacity-50'}`}
                        style={{ color: active() ? g.colour : 'var(--c-fg-faint)', 'border-color': active() ? g.colour : 'var(--c-edge)' }}
                        onClick={(e) => {
                          e.stopPropagation();
                          toggleGrade(g.grade);
                        }}
                      >
                        {g.label}
                        {gradeCount(g.grade)}
                      </button>
                    );
                  }}
                </For>
              </div>
            </div>
            <div class="mt-2 flex flex-wrap gap-1.5">
              <Show
                when={keywordsExpanded()}
                fallback={
                  <>
                    <For each={targets().slice(0, 8)}>
                      {(k) => <span class="rounded-md bg-[var(--c-surface-card)] px-2 py-0.5 text-xs text-[var(--c-fg-tertiary)]">{k.keyword}</span>}
                    </For>
                    <Show when={targets().length > 8}>
                      <span class="px-1 text-xs text-[var(--c-fg-hint)]">+{targets().length - 8}</span>
                    </Show>
                  </>
                }
              >
                <For each={targets()}>
                  {(k) => (
                    <span class="flex items-center gap-1 rounded-md bg-[var(--c-surface-card)] px-2 py-0.5 text-xs text-[var(--c-fg-tertiary)]">
                      {k.keyword}
                      <button type="button" aria-label={`${t('listingDetail.remove')} ${k.keyword}`} class="hover:text-[var(--c-danger)]" onClick={() => setRemovedOne(k.keyword, true)}>
                        <IconX size={12} />
                      </button>
                    </span>
                  )}
                </For>
              </Show>
            </div>
            <Show when={keywordsExpanded() && removed().size > 0}>
              <div class="mt-2 flex flex-wrap items-center gap-1.5 text-xs text-[var(--c-fg-hint)]">
                Removed:
                <For each={scanKw().filter((k) => removed().has(k.keyword))}>
                  {(k) => (
                    <button type="button" class="line-through hover:text-[var(--c-fg-secondary)]" onClick={() => setRemovedOne(k.keyword, false)}>
                      {k.keyword}
                    </button>
                  )}
                </For>
              </div>
            </Show>
          </div>
        </Show>

        <FormField label={t('createListing.appName')}>
          <TextInput value={brandName()} onInput={setBrandName} placeholder={t('createListing.appNamePlaceholder')} disabled={creating()} aria-label={t('createListing.appName')} />
        </FormField>
        <FormField label={<>{t('createListing.appIdea')} <span class="text-[var(--c-fg-faint)]">({t('createListing.appIdeaHint')})</span></>}>
          <TextInput multiline rows={2} value={appIdea()} onInput={setAppIdea} placeholder={t('createListing.appIdeaPlaceholder')} disabled={creating()} aria-label={t('createListing.appIdea')} />
        </FormField>
        <div class="grid grid-cols-2 gap-3">
          <FormField label={t('createListing.store')}>
            <Select value={store()} onChange={setStore} options={storeOptions()} disabled={creating()} aria-label={t('createListing.store')} />
          </FormField>
          <FormField label={t('createListing.language')}>
            <Select value={language()} onChange={setLanguage} options={languageOptions()} disabled={creating()} aria-label={t('createListing.language')} />
          </FormField>
        </div>
        <button
          type="button"
          class="flex items-center gap-1 self-start text-xs font-medium text-[var(--c-fg-muted)] hover:text-[var(--c-fg-secondary)]"
          aria-expanded={moreOptions()}
          onClick={() => setMoreOptions(!moreOptions())}
        >
          <IconChevronDown size={14} class={`transition ${moreOptions() ? 'rotate-180' : ''}`} />
          {t('createListing.moreOptions')}
        </button>
        <Show when={moreOptions()}>
          <FormField label={<>{t('createListing.appUrl')} <span class="text-[var(--c-fg-faint)]">({t('createListing.optional')})</span></>}>
            <TextInput
              value={appUrl()}
              onInput={(v) => {
                setAppUrl(v);
                setStore(storeFromUrl(v, store()));
              }}
              placeholder={t('createListing.urlPlaceholder')}
              disabled={creating()}
              aria-label={t('createListing.appUrl')}
            />
          </FormField>
          <div class="grid grid-cols-2 gap-3">
            <FormField label={t('createListing.researchProject')}>
              <Select
                value={projectId()}
                onChange={(v) => setProjectId(Number(v))}
                options={[{ value: 0, label: t('createListing.noProject') }, ...ProjectStore.projects().map((p: { id: number; name: string }) => ({ value: p.id, label: p.name }))]}
                disabled={creating()}
                aria-label={t('createListing.researchProject')}
              />
            </FormField>
            <FormField label={t('createListing.screenshotSet')}>
              <Select
                value={screenshotSetId()}
                onChange={(v) => setScreenshotSetId(Number(v))}
                options={[{ value: 0, label: t('createListing.none') }, ...screenshotSets().map((s) => ({ value: s.id, label: s.name }))]}
                disabled={creating()}
                aria-label={t('createListing.screenshotSet')}
              />
            </FormField>
          </div>
        </Show>
        <Show when={creating() && status()}>
          <div data-testid="create-status" class="flex items-center gap-2 text-sm text-[var(--c-accent)]">
            <Spinner /> {status()}
          </div>
        </Show>
      </div>
    </DialogFrame>
  );
}
