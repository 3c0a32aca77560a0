// Adds a language to the listing's group: a quick AI translation, or a keyword scan of the target
// market followed by a new listing written for it.
import { createMemo, createSignal, For, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { Button, FormField, Select, Spinner, toast } from '../../components';
import { useI18n } from '../../i18n';
import { SCAN_LANGUAGES } from '../research/languages';
import { DialogFrame } from './Dialog';
import { aiConfig, aiReady, chromeArgs } from './env';
import { parseTargets, storeLabel } from './logic';
import type { StoreListing } from './types';

type Step = 'form' | 'translating' | 'scanning' | 'generating';

export default function ExpandMarketDialog(props: {
  open: boolean;
  sourceListingId: number;
  sourceStore: string;
  projectId: number;
  existingLanguages: string[];
  created: (id: number) => void;
  cancel: () => void;
}) {
  const { t } = useI18n();
  const [targetLanguage, setTargetLanguage] = createSignal('');
  const [mode, setMode] = createSignal<'quick' | 'optimized'>('quick');
  const [step, setStep] = createSignal<Step>('form');

  const options = createMemo(() =>
    SCAN_LANGUAGES.filter((l) => !props.existingLanguages.includes(l.code)).map((l) => ({ value: l.code, label: l.name })),
  );
  // A language chosen earlier that the group has since gained is no choice any more.
  const chosen = () => (options().some((o) => o.value === targetLanguage()) ? targetLanguage() : '');

  const quick = async (language: string) => {
    setStep('translating');
    const l = await invoke<StoreListing>('cmd_expand_to_market_quick', {
      sourceListingId: props.sourceListingId,
      targetStore: props.sourceStore,
      targetLanguage: language,
      aiConfig: aiConfig(),
    });
    return l.id;
  };

  // The scan works from the stored source's texts and target keywords; the new listing keeps the
  // source's brand, page address and research project, and joins the source's group.
  const optimized = async (language: string) => {
    setStep('scanning');
    const source = await invoke<StoreListing>('cmd_get_listing_by_id', { id: props.sourceListingId });
    const seeds = parseTargets(source.target_keywords);
    await invoke('cmd_start_poc_scan', {
      idea: [source.brand_name || source.app_name, source.description].filter((s) => !!s).join('\n\n'),
      languages: [language],
      aiConfig: aiConfig(),
      maxKeywords: 10,
      customKeywords: seeds.length ? seeds : null,
      projectId: props.projectId || null,
      ...chromeArgs(),
      store: storeLabel(props.sourceStore),
    });
    setStep('generating');
    let created = await invoke<StoreListing>('cmd_create_listing_with_ai', {
      request: {
        app_name: source.brand_name || source.app_name,
        app_idea: source.description,
        app_url: source.app_url,
        store: props.sourceStore,
        language,
        project_id: props.projectId,
        screenshot_project_id: 0,
      },
      appInfo: '',
      aiConfig: aiConfig(),
    });
    if (source.listing_group_id > 0 && created.listing_group_id !== source.listing_group_id) {
      created = { ...created, listing_group_id: source.listing_group_id };
      await invoke('cmd_save_listing', { listing: created });
    }
    return created.id;
  };

  const start = async () => {
    if (!aiReady()) return void toast.error(t('expandMarket.configureAiFirst'));
    const language = chosen();
    if (!language) return;
    try {
      const id = mode() === 'quick' ? await quick(language) : await optimized(language);
      toast.success(t('expandMarket.listingCreated'));
      setStep('form');
      props.created(id);
    } catch (e) {
      toast.error(String(e));
      setStep('form');
    }
  };

  const busyText = () =>
    step() === 'translating' ? t('expandMarket.translating') : step() === 'scanning' ? t('expandMarket.scanning') : t('expandMarket.generating');

  const modes = [
    { id: 'quick' as const, title: 'expandMarket.quickMode', description: 'expandMarket.quickModeDescription' },
    { id: 'optimized' as const, title: 'expandMarket.optimizedMode', description: 'expandMarket.optimizedModeDescription' },
  ];

  return (
    <Show when={props.open}>
      <DialogFrame
        title={t('expandMarket.title')}
        subtitle={`${storeLabel(props.sourceStore)} · ${t('expandMarket.addLanguage')}`}
        footer={
          step() === 'form' ? (
            <>
              <Button variant="secondary" onClick={() => props.cancel()}>
                {t('common.cancel')}
              </Button>
              <Button disabled={!chosen()} onClick={start}>
                {t('expandMarket.start')}
              </Button>
            </>
          ) : undefined
        }
      >
        <Show
          when={step() === 'form'}
          fallback={
            <div data-testid="expand-busy" class="flex flex-col items-center gap-3 py-10 text-sm text-[var(--c-fg-muted)]">
              <Spinner size={24} class="text-[var(--c-accent)]" />
              {busyText()}
            </div>
          }
        >
          <div class="flex flex-col gap-4">
            <FormField label={t('expandMarket.targetLanguage')}>
              <Select
                value={chosen()}
                onChange={setTargetLanguage}
                options={options()}
                placeholder={t('expandMarket.selectLanguage')}
                aria-label={t('expandMarket.targetLanguage')}
              />
            </FormField>
            <FormField label={t('expandMarket.mode')}>
              <div role="radiogroup" class="flex flex-col gap-2">
                <For each={modes}>
                  {(m) => (
                    <label
                      class={`flex cursor-pointer gap-3 rounded-xl border p-3 ${
                        mode() === m.id ? 'border-[var(--c-accent)] bg-[var(--c-accent-bg)]' : 'border-[var(--c-edge)] hover:border-[var(--c-edge-hover)]'
                      }`}
                    >
                      <input type="radio" name="expand-mode" class="mt-1 accent-emerald-500" checked={mode() === m.id} onChange={() => setMode(m.id)} />
                      <span>
                        <span class="block text-sm font-semibold text-[var(--c-fg)]">{t(m.title)}</span>
                        <span class="block text-xs text-[var(--c-fg-muted)]">{t(m.description)}</span>
                      </span>
                    </label>
                  )}
                </For>
              </div>
            </FormField>
          </div>
        </Show>
      </DialogFrame>
    </Show>
  );
}
