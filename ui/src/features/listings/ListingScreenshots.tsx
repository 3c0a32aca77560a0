// The listing's own slides: thumbnails, the slide editor, applying a screenshot set, the AI text
// rewrite and the export as PNG files at the store sizes.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show } from 'solid-js';
import type { Slide } from '../../canvas';
import { errorText, invoke } from '../../bridge';
import { Button, ConfirmDialog, FormField, IconDownload, IconPhoto, IconSparkles, Select, toast } from '../../components';
import { fill, useI18n } from '../../i18n';
import { SlideEditor, slideFiles } from '../screenshots';
import { downloadFiles, savedFilesText } from '../../lib/exports';
import { DialogFrame } from './Dialog';
import { aiConfig, aiReady } from './env';
import { splitKeywords } from './logic';
import { drawSlide, LISTING_SCREEN_SIZES, loadSlidePictures, sizeByKey } from './slides';
import type { ScreenshotSetBrief, StoreListing } from './types';

const THUMB_W = 180;
const THUMB_H = 390;
const PREVIEW_W = 560;

export default function ListingScreenshots(props: {
  listing: StoreListing;
  update: (patch: Partial<StoreListing>) => void;
  slides: Slide[];
  setSlides: (slides: Slide[]) => void;
  selectedIndex: number | null;
  setSelectedIndex: (i: number | null) => void;
  screenshotSets: ScreenshotSetBrief[];
}) {
  const { t } = useI18n();
  const [slideThumbs, setSlideThumbs] = createSignal<string[]>([]);
  const [slidePreview, setSlidePreview] = createSignal('');
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const [pickerChoice, setPickerChoice] = createSignal<number | null>(null);
  const [replaceCandidate, setReplaceCandidate] = createSignal<number | null>(null);
  const [regeneratingTexts, setRegeneratingTexts] = createSignal(false);
  const [exportOpen, setExportOpen] = createSignal(false);
  const [exportSize, setExportSize] = createSignal('iphone65');
  const [exportThumbs, setExportThumbs] = createSignal<string[]>([]);
  const [exporting, setExporting] = createSignal(false);
  // An export still running when the page is left ends without saving anything.
  let alive = true;
  onCleanup(() => (alive = false));

  const drawPreview = async (slides: Slide[], index: number | null) => {
    const slide = index === null ? undefined : slides[index];
    if (!slide) return void setSlidePreview('');
    const cache = await loadSlidePictures([slide]);
    const h = Math.round((PREVIEW_W * slide.height) / slide.width);
    setSlidePreview(drawSlide(slide, PREVIEW_W, h, cache, 'image/png', 0.85));
  };

  createEffect(
    on(
      () => props.slides,
      async (slides) => {
        if (!slides.length) return void setSlideThumbs([]);
        const cache = await loadSlidePictures(slides);
        if (slides !== props.slides) return;
        setSlideThumbs(slides.map((s) => drawSlide(s, THUMB_W, THUMB_H, cache, 'image/png', 0.6)));
      },
    ),
  );
  createEffect(on([() => props.slides, () => props.selectedIndex], ([slides, index]) => void drawPreview(slides, index)));

  const count = () => props.slides.length;

  const applySet = async (id: number) => {
    try {
      const set = await invoke<{ slides_json: string; image_assets: string }>('cmd_get_screenshot_project', { id });
      const parsed = JSON.parse(set.slides_json || '[]');
      if (!Array.isArray(parsed)) throw 'the set holds no slide list';
      props.setSlides(parsed);
      props.update({ screenshot_project_id: id, image_assets: set.image_assets || '{}' });
      toast.success(t('listingDetail.templatePicker.applied'));
    } catch (e) {
      toast.error(fill(t('listingDetail.templatePicker.failed'), e instanceof Error ? e.message : String(e)));
    }
  };

  const choose = () => {
    const id = pickerChoice();
    if (id === null) return;
    setPickerOpen(false);
    setPickerChoice(null);
    if (count() > 0) setReplaceCandidate(id);
    else void applySet(id);
  };

  const regenerateTexts = async () => {
    if (!count()) return;
    if (!aiReady()) return void toast.error(t('createListing.configureAi'));
    setRegeneratingTexts(true);
    const l = props.listing;
    try {
      const reply = await invoke<string>('cmd_regenerate_screenshot_texts', {
        slidesJson: JSON.stringify(props.slides),
        appName: l.app_name || '',
        subtitle: l.subtitle || l.short_description || '',
        keywords: splitKeywords(l.keywords || l.app_name),
        language: l.language || 'en',
        aiConfig: aiConfig(),
      });
      const parsed = JSON.parse(reply);
      if (!Array.isArray(parsed)) throw new Error('the reply holds no slide list');
      // The page may show another listing by now; its slides are not this reply's.
      if (props.listing.id !== l.id) return;
      props.setSlides(parsed);
      toast.success(t('listingDetail.regeneratedScreenshotText'));
    } catch (e) {
      toast.error(`${t('listingDetail.screenshotRegenerationFailed')}: ${e instanceof Error ? e.message : e}`);
    } finally {
      setRegeneratingTexts(false);
    }
  };

  // Export dialog previews: twice a 128-pixel-high picture of the size's aspect.
  createEffect(
    on([exportOpen, exportSize, () => props.slides], async ([open, key, slides]) => {
      const size = sizeByKey(key);
      if (!open || !size) return void setExportThumbs([]);
      const cache = await loadSlidePictures(slides);
      const w = 2 * Math.round((128 * size.width) / size.height);
      setExportThumbs(slides.map((s) => drawSlide(s, w, 256, cache, 'image/png', 0.6)));
    }),
  );

  const exportCount = () => (exportSize() === 'all' ? count() * LISTING_SCREEN_SIZES.length : count());

  const runExport = async () => {
    if (!count()) return;
    setExporting(true);
    const files = slideFiles();
    try {
      const sizes = exportSize() === 'all' ? [...LISTING_SCREEN_SIZES] : [sizeByKey(exportSize())!];
      const cache = await loadSlidePictures(props.slides);
      const slides = props.slides;
      // Drawn a few files ahead, encoded beside the page and let go once handed over; the set is
      // saved as one, all or none.
      const saved = await downloadFiles(
        slides.length * sizes.length,
        async (n) => {
          const i = Math.floor(n / sizes.length);
          const size = sizes[n % sizes.length];
          const name = sizes.length > 1 ? `screenshot-${i + 1}-${size.width}x${size.height}.png` : `screenshot-${i + 1}.png`;
          try {
            return { name, content: await files.png(slides[i], size.width, size.height, cache) };
          } catch (e) {
            throw `${name}: ${errorText(e)}`;
          }
        },
        () => !alive,
      );
      toast.success(
        savedFilesText(saved, t('listingDetail.exportedScreenshotsTo'), t('listingDetail.exportedScreenshots'), t('common.andMoreFiles')),
      );
      setExportOpen(false);
    } catch (e) {
      toast.error(fill(t('listingDetail.exportNothingSaved'), errorText(e)));
    } finally {
      files.close();
      setExporting(false);
    }
  };

  const previewLine = () => {
    const head = `${t('listingDetail.preview')} (${count()} slide${count() > 1 ? 's' : ''})`;
    return exportSize() === 'all' ? `${head} · ${LISTING_SCREEN_SIZES.length} sizes` : `${head} · ${sizeByKey(exportSize())?.label ?? ''}`;
  };

  const exportPreviewWidth = createMemo(() => {
    const size = sizeByKey(exportSize());
    return size ? Math.round((128 * size.width) / size.height) : 0;
  });

  return (
    <section data-testid="screenshots" class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4">
      <div class="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h3 class="text-sm font-semibold">{t('listingDetail.screenshots')}</h3>
          <p class="text-xs text-[var(--c-fg-hint)]">
            {count() > 0 ? fill(t('listingDetail.slidesClickToEdit'), count(), count() > 1 ? 's' : '') : t('listingDetail.noScreenshotsLinked')}
          </p>
        </div>
        <div class="flex flex-wrap gap-2">
          <Show when={props.screenshotSets.length > 0}>
            <Button size="sm" variant="secondary" onClick={() => setPickerOpen(true)}>
              {count() > 0 ? t('listingDetail.changeTemplate') : t('listingDetail.useTemplate')}
            </Button>
          </Show>
          <Show when={count() > 0}>
            <Button size="sm" variant="secondary" loading={regeneratingTexts()} icon={<IconSparkles size={12} />} onClick={regenerateTexts}>
              {t('listingDetail.regenerate')}
            </Button>
            <Button size="sm" variant="secondary" icon={<IconDownload size={12} />} onClick={() => setExportOpen(true)}>
              {t('listingDetail.exportImages')}
            </Button>
          </Show>
        </div>
      </div>

      <Show
        when={count() > 0}
        fallback={
          <div class="mt-3 flex flex-col items-center gap-1 rounded-lg border border-dashed border-[var(--c-edge)] py-8 text-center">
            <IconPhoto size={24} class="text-[var(--c-fg-faint)]" />
            <p class="text-sm text-[var(--c-fg-muted)]">{t('listingDetail.noScreenshotsEmpty')}</p>
            <p class="text-xs text-[var(--c-fg-hint)]">{t('listingDetail.noScreenshotsHint')}</p>
          </div>
        }
      >
        <div class="mt-3 flex gap-2 overflow-x-auto pb-2">
          <For each={props.slides}>
            {(_, i) => (
              <button
                type="button"
                data-thumb={i()}
                aria-pressed={props.selectedIndex === i()}
                class={`relative h-[195px] w-[90px] shrink-0 overflow-hidden rounded-md bg-[#0a0a0a] ${
                  props.selectedIndex === i() ? 'ring-2 ring-emerald-400' : 'ring-1 ring-[var(--c-edge)]'
                }`}
                onClick={() => props.setSelectedIndex(props.selectedIndex === i() ? null : i())}
              >
                <Show when={slideThumbs()[i()]}>
                  <img src={slideThumbs()[i()]} alt="" class="h-full w-full object-contain" />
                </Show>
                <span class="absolute top-1 left-1 rounded bg-black/60 px-1 font-mono text-[0.625rem] text-white">{i() + 1}</span>
              </button>
            )}
          </For>
        </div>
        <Show when={props.selectedIndex !== null}>
          <div class="mt-3">
            <SlideEditor
              slides={props.slides}
              setSlides={props.setSlides}
              editingIndex={props.selectedIndex}
              setEditingIndex={props.setSelectedIndex}
              preview={slidePreview() || undefined}
              thumbnails={slideThumbs()}
            />
          </div>
        </Show>
      </Show>

      <Show when={pickerOpen()}>
        <DialogFrame
          title={t('listingDetail.templatePicker.title')}
          subtitle={t('listingDetail.templatePicker.subtitle')}
          width="max-w-2xl"
          onBackdrop={() => {
            setPickerOpen(false);
            setPickerChoice(null);
          }}
          footer={
            <>
              <Button
                variant="secondary"
                onClick={() => {
                  setPickerOpen(false);
                  setPickerChoice(null);
                }}
              >
                {t('common.cancel')}
              </Button>
              <Button disabled={pickerChoice() === null} onClick={choose}>
                {t('common.choose')}
              </Button>
            </>
          }
        >
          <div class="grid grid-cols-3 gap-3 sm:grid-cols-4">
            <For each={props.screenshotSets}>
              {(s) => (
                <button
                  type="button"
                  data-set={s.id}
                  aria-pressed={pickerChoice() === s.id}
                  class={`flex flex-col gap-1.5 rounded-lg p-1.5 text-left ${
                    pickerChoice() === s.id ? 'bg-[var(--c-accent-bg)] ring-2 ring-emerald-400' : 'hover:bg-[var(--c-surface-hover)]'
                  }`}
                  onClick={() => setPickerChoice(s.id)}
                >
                  <div class="flex aspect-[1290/2796] w-full items-center justify-center overflow-hidden rounded-md bg-[var(--c-surface-input)]">
                    <Show when={s.thumbnail} fallback={<IconPhoto size={20} class="text-[var(--c-fg-faint)]" />}>
                      <img src={s.thumbnail!} alt="" class="h-full w-full object-cover" />
                    </Show>
                  </div>
                  <span class="truncate text-xs text-[var(--c-fg-secondary)]">{s.name}</span>
                </button>
              )}
            </For>
          </div>
        </DialogFrame>
      </Show>

      <ConfirmDialog
        isOpen={replaceCandidate() !== null}
        title={t('listingDetail.templatePicker.confirmTitle')}
        message={t('listingDetail.templatePicker.confirmMessage')}
        confirmLabel={t('common.replace')}
        onConfirm={() => {
          const id = replaceCandidate();
          setReplaceCandidate(null);
          if (id !== null) void applySet(id);
        }}
        onCancel={() => setReplaceCandidate(null)}
      />

      <Show when={exportOpen()}>
        <DialogFrame
          title={t('listingDetail.exportScreenshots')}
          width="max-w-2xl"
          onBackdrop={() => !exporting() && setExportOpen(false)}
          footer={
            <>
              <Button variant="secondary" disabled={exporting()} onClick={() => setExportOpen(false)}>
                {t('common.cancel')}
              </Button>
              <Button loading={exporting()} icon={<IconDownload size={14} />} onClick={runExport}>
                {fill(t('listingDetail.exportButton'), exportCount(), exportCount() > 1 ? 's' : '')}
              </Button>
            </>
          }
        >
          <FormField label={t('listingDetail.screenSize')}>
            <Select
              value={exportSize()}
              onChange={setExportSize}
              options={[...LISTING_SCREEN_SIZES.map((s) => ({ value: s.key, label: s.label })), { value: 'all', label: t('listingDetail.allSizes') }]}
              aria-label={t('listingDetail.screenSize')}
            />
          </FormField>
          <p data-testid="export-preview-line" class="mt-4 text-xs text-[var(--c-fg-muted)]">{previewLine()}</p>
          <Show when={exportSize() !== 'all'}>
            <div class="mt-2 flex gap-2 overflow-x-auto pb-2">
              <For each={exportThumbs()}>
                {(src) => <img src={src} alt="" class="h-32 shrink-0 rounded" style={{ width: `${exportPreviewWidth()}px` }} />}
              </For>
            </div>
          </Show>
        </DialogFrame>
      </Show>
    </section>
  );
}
