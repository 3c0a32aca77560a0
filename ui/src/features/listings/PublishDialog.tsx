// Publishes the stored texts of chosen languages of the group, and optionally their slides drawn
// at the store sizes, to the App Store or Google Play in one command.
import { createSignal, For, onMount, Show } from 'solid-js';
import type { ImageMap, Slide } from '../../canvas';
import { invoke } from '../../bridge';
import { Button, Spinner, toast } from '../../components';
import { useI18n } from '../../i18n';
import { DialogFrame } from './Dialog';
import { appIdFromStoreUrl, publishRefusal, storeLabel } from './logic';
import { APP_STORE_DISPLAY_TYPES, drawSlide, loadSlidePictures, type ListingScreenSize } from './slides';
import type { PublishListingData, PublishResult, StoreListing } from './types';

const JPEG_QUALITY = 0.95;

export default function PublishDialog(props: {
  store: string;
  /** The app of the listing the user publishes from: every chosen listing must be for it. */
  appId: string;
  siblings: { id: number; language: string }[];
  sizes: readonly ListingScreenSize[];
  parseSlides: (text: string) => Slide[];
  done: () => void;
  cancel: () => void;
}) {
  const { t } = useI18n();
  const play = () => props.store === 'google_play';
  const [step, setStep] = createSignal<'confirm' | 'rendering' | 'publishing'>('confirm');
  const [status, setStatus] = createSignal('');
  const [languages, setLanguages] = createSignal<Set<string>>(new Set());
  const [includeScreenshots, setIncludeScreenshots] = createSignal(true);
  const [sizes, setSizes] = createSignal<string[]>([]);

  // Every opening starts from all languages, screenshots on and the default sizes.
  onMount(() => {
    setLanguages(new Set(props.siblings.map((s) => s.language)));
    setIncludeScreenshots(true);
    setStep('confirm');
    setSizes(play() ? ['android'] : ['iphone65', 'iphone69']);
  });

  const allChosen = () => props.siblings.every((s) => languages().has(s.language));
  const toggleLanguage = (code: string) => {
    const next = new Set(languages());
    if (next.has(code)) next.delete(code);
    else next.add(code);
    setLanguages(next);
  };
  const toggleSize = (key: string) => setSizes((list) => (list.includes(key) ? list.filter((k) => k !== key) : [...list, key]));

  // Each picture is drawn in a task of its own, so the status line and the window stay live.
  const render = async (slides: Slide[], width: number, height: number, cache: ImageMap) => {
    const out: string[] = [];
    for (const s of slides) {
      await new Promise((r) => setTimeout(r, 0));
      out.push(drawSlide(s, width, height, cache, 'image/jpeg', JPEG_QUALITY));
    }
    return out;
  };

  const publish = async () => {
    const withShots = includeScreenshots();
    setStep(withShots ? 'rendering' : 'publishing');
    setStatus(withShots ? t('publish.renderingScreenshots') : t('publish.publishing'));
    try {
      const chosen = props.siblings.filter((s) => languages().has(s.language));
      const listings: StoreListing[] = [];
      for (const s of chosen) listings.push(await invoke<StoreListing>('cmd_get_listing_by_id', { id: s.id }));
      // A group that mixes stores or apps is refused before anything is drawn.
      const refusal = publishRefusal(listings, props.store, props.appId);
      if (refusal) throw new Error(refusal);
      const entries: PublishListingData[] = [];
      for (const [i, l] of listings.entries()) {
        // Each listing still names its own store and app, so the back end refuses a mixed group too.
        const kind = l.store === 'google_play' ? 'play' : 'apple';
        const entry: PublishListingData = {
          store: kind,
          language: l.language,
          app_id: appIdFromStoreUrl(l.app_url || '', kind),
          app_name: l.app_name,
          description: l.description,
          subtitle: l.subtitle,
          keywords: l.keywords,
          promotional_text: l.promotional_text,
          whats_new: l.whats_new,
          short_description: l.short_description,
          screenshots: [],
          screenshot_sets: {},
        };
        if (withShots) {
          setStatus(`${t('publish.renderingScreenshots')} (${i + 1}/${chosen.length})`);
          const slides = props.parseSlides(l.screenshots_json);
          if (slides.length) {
            const cache = await loadSlidePictures(slides);
            if (play()) {
              const android = props.sizes.find((z) => z.key === 'android');
              if (android) entry.screenshots = await render(slides, android.width, android.height, cache);
            } else {
              for (const key of sizes()) {
                const size = props.sizes.find((z) => z.key === key);
                const type = APP_STORE_DISPLAY_TYPES[key];
                if (!size || !type) continue;
                entry.screenshot_sets[type] = await render(slides, size.width, size.height, cache);
              }
            }
          }
        }
        entries.push(entry);
      }
      setStep('publishing');
      setStatus(t('publish.publishing'));
      const result = await invoke<PublishResult>('cmd_publish_to_store', { listings: entries });
      if (result.success) toast.success(result.message);
      else toast.error(result.message);
      props.done();
    } catch (e) {
      toast.error(`${t('listingDetail.publishFailed')}: ${e instanceof Error ? e.message : e}`);
      setStep('confirm');
    }
  };

  const box = (on: boolean) =>
    `flex cursor-pointer items-start gap-3 rounded-xl border p-3 ${on ? 'border-[var(--c-accent)] bg-[var(--c-accent-bg)]' : 'border-[var(--c-edge)]'}`;

  return (
    <DialogFrame
      title={t('publish.confirmTitle')}
      subtitle={`${storeLabel(props.store)} · ${languages().size} / ${props.siblings.length} ${t('publish.languages').toLowerCase()}`}
      footer={
        step() === 'confirm' ? (
          <>
            <Button variant="secondary" onClick={() => props.cancel()}>
              {t('common.cancel')}
            </Button>
            <Button disabled={languages().size === 0} onClick={publish}>
              {t('publish.publish')}
            </Button>
          </>
        ) : undefined
      }
    >
      <Show
        when={step() === 'confirm'}
        fallback={
          <div data-testid="publish-busy" class="flex flex-col items-center gap-3 py-10 text-sm text-[var(--c-fg-muted)]">
            <Spinner size={24} class="text-[var(--c-accent)]" />
            {status()}
          </div>
        }
      >
        <div class="flex flex-col gap-4">
          <p class="text-sm text-[var(--c-fg-muted)]">{t('publish.confirmDescription')}</p>
          <div>
            <div class="flex items-center justify-between">
              <span class="text-xs font-medium text-[var(--c-fg-muted)]">{t('publish.languages')}</span>
              <button
                type="button"
                class="text-xs text-[var(--c-link)] hover:underline"
                onClick={() => setLanguages(allChosen() ? new Set<string>() : new Set(props.siblings.map((s) => s.language)))}
              >
                {t('publish.selectAll')}
              </button>
            </div>
            <div class="mt-2 flex flex-wrap gap-2">
              <For each={props.siblings}>
                {(s) => (
                  <label class="flex items-center gap-1.5 rounded-lg border border-[var(--c-edge)] px-2.5 py-1 font-mono text-xs text-[var(--c-fg-secondary)]">
                    <input type="checkbox" class="accent-emerald-500" checked={languages().has(s.language)} onChange={() => toggleLanguage(s.language)} />
                    {s.language.toUpperCase()}
                  </label>
                )}
              </For>
            </div>
          </div>
          <label class={box(includeScreenshots())}>
            <input type="checkbox" class="mt-1 accent-emerald-500" checked={includeScreenshots()} onChange={() => setIncludeScreenshots(!includeScreenshots())} />
            <span>
              <span class="block text-sm font-semibold text-[var(--c-fg)]">{t('publish.includeScreenshots')}</span>
              <span class="block text-xs text-[var(--c-fg-muted)]">{t('publish.includeScreenshotsHint')}</span>
            </span>
          </label>
          <Show when={!play() && includeScreenshots()}>
            <div>
              <span class="text-xs font-medium text-[var(--c-fg-muted)]">{t('publish.screenshotSizes')}</span>
              <div class="mt-2 grid grid-cols-1 gap-1.5 sm:grid-cols-2">
                <For each={props.sizes.filter((z) => APP_STORE_DISPLAY_TYPES[z.key])}>
                  {(z) => (
                    <label class={`${box(sizes().includes(z.key))} py-2 text-xs text-[var(--c-fg-secondary)]`}>
                      <input type="checkbox" class="mt-0.5 accent-emerald-500" checked={sizes().includes(z.key)} onChange={() => toggleSize(z.key)} />
                      {z.label}
                    </label>
                  )}
                </For>
              </div>
            </div>
          </Show>
        </div>
      </Show>
    </DialogFrame>
  );
}
