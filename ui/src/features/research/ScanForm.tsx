// The collapsible new-scan form: type, idea or keywords, languages, keyword limit and project.
import { useNavigate } from '@solidjs/router';
import { createEffect, createSignal, on, Show } from 'solid-js';
import type { PocScanResult } from '../../api/types';
import { invoke } from '../../bridge';
import {
  Button,
  FormField,
  IconAlertTriangle,
  IconChevronDown,
  MultiSelect,
  Select,
  Slider,
  TextInput,
  toast,
} from '../../components';
import { fill, useI18n } from '../../i18n';
import { chromeDetected, notifyUser, ProjectStore, ScanStore, SettingsStore } from '../../stores';
import { SCAN_LANGUAGES } from './languages';
import { mergeResults } from './resultRows';
import { checkScan, type ScanPrefill, type ScanType } from './scanForm';

const LANGUAGE_OPTIONS = SCAN_LANGUAGES.map((l) => ({ value: l.code, label: l.name }));

/** Resolves with the scan id once the events gave one, or null after 10 s or once the call has ended. */
function waitForScanId(ended: () => boolean): Promise<number | null> {
  return new Promise((resolve) => {
    const started = Date.now();
    const timer = setInterval(() => {
      const id = ScanStore.scanId();
      if (id) {
        clearInterval(timer);
        resolve(id);
      } else if (ended() || Date.now() - started >= 10_000) {
        clearInterval(timer);
        resolve(null);
      }
    }, 10);
  });
}

export function ScanForm(props: { prefill?: ScanPrefill | null }) {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [open, setOpen] = createSignal(false);
  const [type, setType] = createSignal<ScanType>('idea');
  const [ideaText, setIdeaText] = createSignal('');
  const [keywordsText, setKeywordsText] = createSignal('');
  const [languages, setLanguages] = createSignal<string[]>(['en']);
  const [maxKeywords, setMaxKeywords] = createSignal(10);
  const [aiConfigured, setAiConfigured] = createSignal(true);
  const [creating, setCreating] = createSignal(false);
  const [newName, setNewName] = createSignal('');
  const [addingProject, setAddingProject] = createSignal(false);

  void ProjectStore.reload();
  void ScanStore.listen();

  // Each opening looks at the settings again: they may have changed on the settings page.
  createEffect(
    on(open, (isOpen) => {
      if (isOpen) void SettingsStore.load().then((s) => setAiConfigured(s.apiBaseUrl !== ''));
    }),
  );

  createEffect(
    on(
      () => props.prefill,
      (p) => {
        if (!p) return;
        setOpen(true);
        if (p.customKeywords && p.customKeywords.length > 0) {
          setType('keywords');
          setKeywordsText(p.customKeywords.join('\n'));
        } else {
          setType('idea');
          setIdeaText(p.idea);
        }
        setLanguages([...p.languages]);
      },
    ),
  );

  const inputLabel = () =>
    type() === 'idea' ? t('research.describeIdea') : type() === 'url' ? t('research.enterUrl') : t('research.enterKeywords');

  const closeNewProject = () => {
    setCreating(false);
    setNewName('');
  };

  const addProject = async () => {
    const name = newName().trim();
    if (name === '' || addingProject()) return;
    setAddingProject(true);
    try {
      const id = await invoke<number>('cmd_create_project', { name, description: '' });
      await ProjectStore.reload(true);
      ProjectStore.select(id);
      closeNewProject();
    } catch (e) {
      toast.error(`Failed to create project: ${e}`);
    } finally {
      setAddingProject(false);
    }
  };

  // A second click while the settings load must not start a second scan.
  let starting = false;
  const start = async () => {
    if (ScanStore.running() || starting) return;
    starting = true;
    try {
      await startScan();
    } finally {
      starting = false;
    }
  };

  const startScan = async () => {
    const settings = await SettingsStore.load();
    const check = checkScan(
      { type: type(), ideaText: ideaText(), keywordsText: keywordsText(), languages: languages(), maxKeywords: maxKeywords() },
      settings,
      ProjectStore.selectedProjectId(),
    );
    if (!check.ok) {
      toast.error(t(check.errorKey));
      return;
    }
    // Every event of the new scan must find the store listening.
    await ScanStore.listen().catch(() => {});
    ScanStore.begin();
    ScanStore.setIdea(check.idea);
    let ended = false;
    const call = invoke<PocScanResult>('cmd_start_poc_scan', check.args).finally(() => {
      ended = true;
      // The store makes project 1 for the first scan filed under it.
      void ProjectStore.reload(true);
    });
    call.catch(() => {});
    const id = await waitForScanId(() => ended);
    navigate(id ? `/scan/${id}` : '/scan/live');
    try {
      const result = await call;
      ScanStore.setReportResults(result.results);
      ScanStore.finish(true);
      const top = result.results.reduce((m, r) => Math.max(m, r.opportunity_score), 0);
      // The list holds one result per store search; the report counts a keyword in a language once.
      const found = mergeResults(result.results).length;
      toast.success(fill(t('research.scanComplete'), found, result.scan_id));
      void notifyUser(t('research.scanCompleteTitle'), fill(t('research.scanCompleteBody'), found, top));
    } catch (e) {
      const text = String(e);
      toast.error(`${t('research.scanFailed')}: ${text}`);
      ScanStore.finish(false, text);
      void notifyUser(t('research.scanFailedTitle'), text);
    }
  };

  const typeButton = (value: ScanType, label: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={type() === value}
      class={`rounded-lg px-3 py-1.5 text-xs font-semibold transition-colors ${
        type() === value
          ? 'bg-[var(--c-accent-bg)] text-[var(--c-accent)]'
          : 'text-[var(--c-fg-hint)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg-secondary)]'
      }`}
      onClick={() => setType(value)}
    >
      {label}
    </button>
  );

  return (
    <section class="mb-6 rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)]" data-scan-form>
      <button
        type="button"
        class="flex w-full items-center justify-between gap-3 px-5 py-4 text-left"
        aria-expanded={open()}
        onClick={() => setOpen(!open())}
      >
        <div>
          <h2 class="text-base font-semibold text-[var(--c-fg)]">{t('research.startScan')}</h2>
          <p class="text-xs text-[var(--c-fg-hint)]">{t('research.subtitle')}</p>
        </div>
        <IconChevronDown size={18} class={`text-[var(--c-fg-hint)] transition-transform ${open() ? 'rotate-180' : ''}`} />
      </button>

      <Show when={open()}>
        <div class="flex flex-col gap-4 border-t border-[var(--c-edge-subtle)] px-5 py-5">
          <Show when={!aiConfigured()}>
            <div class="flex flex-wrap items-center justify-between gap-3 rounded-lg bg-[var(--c-warn-bg)] px-4 py-3 text-sm text-[var(--c-warn)]" role="alert">
              <span class="flex items-center gap-2">
                <IconAlertTriangle size={16} />
                {t('research.settingsWarning')}
              </span>
              <Button size="sm" variant="warning" href="/settings">
                {t('common.goToSettings')}
              </Button>
            </div>
          </Show>
          <Show when={!chromeDetected()}>
            <div class="flex flex-wrap items-center justify-between gap-3 rounded-lg bg-[var(--c-warn-bg)] px-4 py-3 text-sm text-[var(--c-warn)]" role="alert">
              <span class="flex items-center gap-2">
                <IconAlertTriangle size={16} />
                {t('research.chromeWarning')}
              </span>
              <Button size="sm" variant="warning" href="/settings">
                {t('nav.settings')}
              </Button>
            </div>
          </Show>

          <FormField
            label={t('research.project')}
            action={
              <Show when={!creating()}>
                <button type="button" data-new-project class="text-xs font-medium text-[var(--c-accent)] hover:underline" onClick={() => setCreating(true)}>
                  + {t('projects.newProject')}
                </button>
              </Show>
            }
          >
            <Show
              when={creating()}
              fallback={
                <Select
                  aria-label={t('research.project')}
                  value={ProjectStore.selectedProjectId()}
                  onChange={(v) => ProjectStore.select(Number(v))}
                  options={ProjectStore.projects().map((p) => ({ value: p.id, label: p.name }))}
                />
              }
            >
              <div class="flex items-center gap-2" data-new-project-input>
                <TextInput
                  value={newName()}
                  onInput={setNewName}
                  placeholder={t('projects.namePlaceholder')}
                  autofocus
                  aria-label={t('projects.namePlaceholder')}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' && newName().trim() !== '') void addProject();
                    if (e.key === 'Escape') closeNewProject();
                  }}
                />
                <Button size="sm" disabled={newName().trim() === '' || addingProject()} onClick={() => void addProject()}>
                  {t('common.add')}
                </Button>
                <Button size="sm" variant="ghost" onClick={closeNewProject}>
                  {t('common.cancel')}
                </Button>
              </div>
            </Show>
          </FormField>

          <FormField
            label={inputLabel()}
            action={
              <div role="radiogroup" class="flex gap-1">
                {typeButton('idea', t('research.appIdea'))}
                {typeButton('url', t('research.urlText'))}
                {typeButton('keywords', t('research.customKeywords'))}
              </div>
            }
          >
            <Show when={type() === 'idea'}>
              <TextInput multiline rows={3} value={ideaText()} onInput={setIdeaText} placeholder={t('research.ideaPlaceholder')} aria-label={inputLabel()} />
            </Show>
            <Show when={type() === 'url'}>
              <TextInput value={ideaText()} onInput={setIdeaText} placeholder={t('research.urlPlaceholder')} aria-label={inputLabel()} />
            </Show>
            <Show when={type() === 'keywords'}>
              <TextInput
                multiline
                rows={3}
                class="font-mono"
                value={keywordsText()}
                onInput={setKeywordsText}
                placeholder={'pomodoro timer\nfocus app\nstudy planner'}
                aria-label={inputLabel()}
              />
            </Show>
          </FormField>

          <FormField label={t('research.targetLanguages')}>
            <MultiSelect
              aria-label={t('research.targetLanguages')}
              options={LANGUAGE_OPTIONS}
              selected={languages()}
              onChange={setLanguages}
              placeholder={t('research.targetLanguages')}
            />
          </FormField>

          <FormField label={`${t('research.maxKeywords')} (${maxKeywords()})`}>
            <Slider value={maxKeywords()} onChange={setMaxKeywords} min={1} max={20} showEnds />
          </FormField>

          <Button full size="lg" loading={ScanStore.running()} onClick={() => void start()}>
            {ScanStore.running() ? t('research.scanning') : t('research.startScan')}
          </Button>
        </div>
      </Show>
    </section>
  );
}

