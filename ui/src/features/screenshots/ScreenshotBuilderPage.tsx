// The screenshot builder: one project's slides on the canvas with its panels, saved by hand and
// automatically, replaced by templates or an AI template, exported as JSON and PNG.
import { useParams } from '@solidjs/router';
import { createEffect, createSignal, For, lazy, on, onCleanup, onMount, Show, Suspense } from 'solid-js';
import { BUILTIN_TEMPLATES, createBackground, DEVICE_SIZES, type ImageMap, type Slide } from '../../canvas';
import { errorText, invoke } from '../../bridge';
import { Button, FormField, IconDownload, IconRefresh, IconX, Modal, PageHeader, Select, TextInput, toast } from '../../components';
import { fill, useI18n } from '../../i18n';
import { aiConfigOf, SettingsStore } from '../../stores';
import EditorCanvas from './EditorCanvas';
import { editorStore as store, imageSources } from './editorStore';
import { EXPORT_CHOICES, exportFileName, sizesOf } from './exportSizes';
import { downloadFile, downloadFiles, jsonText, savedFilesText } from '../../lib/exports';
import { keepDataImages } from './files';
import { slideFiles } from './slideFiles';
import LayersPanel from './LayersPanel';
import PropertiesPanel from './PropertiesPanel';
import { slideCanvas, slideDataUrl, slideThumbnail } from './render';
import SlideStrip from './SlideStrip';

const TemplateGallery = lazy(() => import('./TemplateGallery'));

const AUTOSAVE_DELAY = 2000;

export function firstTemplate(): Slide {
  return structuredClone(BUILTIN_TEMPLATES[0]);
}

/** The slide of an AI reply: known element types with props, a background first. */
export function slideFromAi(text: string): Slide {
  const parsed = JSON.parse(text);
  if (!parsed || typeof parsed !== 'object') throw 'Invalid';
  const elements = (Array.isArray(parsed.elements) ? parsed.elements : []).filter(
    (el: any) => el && ['background', 'text', 'image'].includes(el.type) && el.props && typeof el.props === 'object',
  );
  if (elements.length === 0 || elements[0].type !== 'background') elements.unshift(createBackground({ fill: '#0a0a0a' }));
  return keepDataImages({ ...parsed, name: parsed.name ?? 'AI Template', width: parsed.width || 1290, height: parsed.height || 2796, elements });
}

export default function ScreenshotBuilderPage() {
  const { t } = useI18n();
  const params = useParams();
  const [projectId, setProjectId] = createSignal(0);
  const [name, setName] = createSignal('Untitled');
  const [loaded, setLoaded] = createSignal(false);
  const [saving, setSaving] = createSignal(false);
  const [previewSize, setPreviewSize] = createSignal('default');
  const [exportSize, setExportSize] = createSignal('1284x2778');
  const [exportOpen, setExportOpen] = createSignal(false);
  const [exporting, setExporting] = createSignal(false);
  const [chooserOpen, setChooserOpen] = createSignal(false);
  const [prompt, setPrompt] = createSignal('');
  const [aiRunning, setAiRunning] = createSignal(false);
  const galleryThumbs = new Map<string, string>();
  let autosave: ReturnType<typeof setTimeout> | undefined;
  let alive = true;
  onCleanup(() => {
    alive = false;
    clearTimeout(autosave);
  });

  // Loading when the page opens, and again when the address names another project.
  let loadToken = 0;
  async function load(idText: string | undefined): Promise<void> {
    const token = ++loadToken;
    setLoaded(false);
    clearTimeout(autosave);
    const id = Number(idText ?? 0);
    if (id > 0 && id === projectId()) {
      setLoaded(true);
      return;
    }
    setProjectId(0);
    setName('Untitled');
    let slides: Slide[] = [firstTemplate()];
    if (id > 0) {
      try {
        const project = await invoke<any>('cmd_get_screenshot_project', { id });
        if (token !== loadToken) return;
        setProjectId(project.id);
        setName(project.name);
        const parsed = JSON.parse(project.slides_json || '[]');
        if (Array.isArray(parsed) && parsed.length) slides = parsed;
      } catch (e) {
        if (token !== loadToken) return;
        toast.error('Failed to load project: ' + e);
      }
    }
    store.replaceSlides(slides);
    if (alive) setLoaded(true);
  }

  onMount(() => void SettingsStore.load());
  createEffect(on(() => params.id, (id) => void load(id)));

  createEffect(
    on([loaded, store.slides], ([isLoaded]) => {
      if (!isLoaded) return;
      clearTimeout(autosave);
      autosave = setTimeout(() => {
        if (alive && projectId() > 0) void save(true);
      }, AUTOSAVE_DELAY);
    }),
  );

  async function save(silent: boolean): Promise<void> {
    store.flushPending();
    // This save takes every change so far: an autosave still waiting would only repeat it.
    clearTimeout(autosave);
    const slides = store.slides();
    if (!silent) setSaving(true);
    try {
      await store.loadImages(imageSources(slides.slice(0, 1)));
      const thumbnail = slides.length ? slideThumbnail(slides[0], 288, store.imageCache) : '';
      const wasNew = projectId() === 0;
      const id = await invoke<number>('cmd_save_screenshot_project', {
        project: {
          id: projectId(),
          name: name(),
          slides_json: JSON.stringify(slides),
          image_assets: '{}',
          thumbnail,
          created_at: '',
          updated_at: '',
        },
      });
      if (wasNew) {
        setProjectId(id);
        window.history.replaceState(window.history.state, '', `/screenshot-builder/${id}`);
      }
      if (!silent) toast.success(t('screenshotBuilder.saved'));
    } catch (e) {
      if (!silent) toast.error('Save failed: ' + e);
    } finally {
      if (!silent) setSaving(false);
    }
  }

  function applyTemplate(slide: Slide): void {
    store.applyTemplate(slide);
    setChooserOpen(false);
  }

  async function generate(): Promise<void> {
    const text = prompt().trim();
    if (!text) {
      toast.error(t('screenshotBuilder.enterDescription'));
      return;
    }
    const settings = await SettingsStore.load();
    if (!settings.apiBaseUrl) {
      toast.error('Configure AI provider in Settings first.');
      return;
    }
    setAiRunning(true);
    try {
      const reply = await invoke<string>('cmd_generate_screenshot_template', { prompt: text, aiConfig: aiConfigOf(settings) });
      const slide = slideFromAi(reply);
      applyTemplate(slide);
      setPrompt('');
      toast.success(fill(t('screenshotBuilder.generated'), slide.name ?? ''));
    } catch (e) {
      toast.error('AI failed: ' + e);
    } finally {
      setAiRunning(false);
    }
  }

  async function exportJson(): Promise<void> {
    const slides = store.slides();
    if (!slides.length) return;
    if (await downloadFile('screenshots.json', jsonText({ slides }), 'application/json')) toast.success(t('screenshotBuilder.projectExported'));
  }

  let importInput!: HTMLInputElement;
  async function importJson(file: File): Promise<void> {
    try {
      const data = JSON.parse(await file.text());
      if (data && typeof data === 'object' && Array.isArray(data.slides)) {
        store.replaceSlides(data.slides.map((s: Slide) => keepDataImages(s)));
        toast.success(fill(t('screenshotBuilder.loadedSlides'), data.slides.length));
        return;
      }
      if (!data || typeof data !== 'object' || !data.width || !data.height) throw new Error('Invalid');
      applyTemplate(keepDataImages(data));
      toast.success(fill(t('screenshotBuilder.loadedTemplate'), data.name ?? ''));
    } catch (e) {
      toast.error('Invalid file: ' + String(e));
    }
  }

  // Closing the export dialog while it exports ends the export as leaving the page does: the
  // set ends after the file under way and nothing of it is saved.
  let exportRun = 0;
  function closeExport(): void {
    if (exporting()) exportRun++;
    setExportOpen(false);
  }

  async function exportPngs(): Promise<void> {
    const slides = store.slides();
    if (!slides.length) return;
    const run = ++exportRun;
    const ended = () => !alive || run !== exportRun;
    setExporting(true);
    const files = slideFiles();
    try {
      for (const src of imageSources(slides)) await store.loadImage(src);
      const sizes = sizesOf(exportSize());
      // Drawn a few files ahead, encoded beside the page and let go once handed over; the set is
      // saved as one, all or none.
      const saved = await downloadFiles(
        slides.length * sizes.length,
        async (n) => {
          const i = Math.floor(n / sizes.length);
          const size = sizes[n % sizes.length];
          const content = await files.png(slides[i], size.width, size.height, store.imageCache);
          return { name: exportFileName(i + 1, size, sizes.length > 1), content };
        },
        ended,
      );
      toast.success(
        savedFilesText(saved, t('screenshotBuilder.exportedImagesTo'), t('screenshotBuilder.exportedImages'), t('common.andMoreFiles')),
      );
      setExportOpen(false);
    } catch (e) {
      // Cancelled: the user asked for nothing to be saved.
      if (alive && run !== exportRun) return;
      toast.error(fill(t('screenshotBuilder.exportNothingSaved'), errorText(e)));
    } finally {
      files.close();
      setExporting(false);
    }
  }

  const designLabel = () => {
    const s = store.currentSlide();
    return s?.width ? `${'Design'} (${s.width}x${s.height})` : 'Design';
  };
  const previewOptions = () => [
    { value: 'default', label: designLabel() },
    { value: '_apple', label: '── Apple ──' },
    ...EXPORT_CHOICES.filter((c) => c.size.group === 'apple').map((c) => ({ value: c.key, label: c.label })),
    { value: '_android', label: '── Android ──' },
    ...EXPORT_CHOICES.filter((c) => c.size.group === 'android').map((c) => ({ value: c.key, label: c.label })),
  ];
  const preview = () => DEVICE_SIZES.find((s) => `${s.width}x${s.height}` === previewSize());

  return (
    <div data-page="ScreenshotBuilderPage" class="flex h-full flex-col p-4 md:p-6 lg:p-8">
      <PageHeader
        backHref="/screenshots"
        titleElement={
          <div class="flex items-center gap-2">
            <span class="font-mono text-sm text-[var(--c-fg-hint)]" data-testid="project-id">
              #{projectId()}
            </span>
            <input
              class="w-56 rounded-md border border-transparent bg-transparent px-2 py-1 text-lg font-bold text-[var(--c-fg)] outline-none hover:border-[var(--c-edge)] focus:border-emerald-500"
              placeholder={t('screenshotBuilder.projectName')}
              aria-label={t('screenshotBuilder.projectName')}
              value={name()}
              onInput={(e) => setName(e.currentTarget.value)}
            />
          </div>
        }
        actions={
          <>
            <Button variant="ghost" size="sm" title={t('screenshotBuilder.undoTooltip')} aria-label={t('screenshotBuilder.undoTooltip')} disabled={!store.canUndo()} onClick={() => store.undo()}>
              ↶
            </Button>
            <Button variant="ghost" size="sm" title={t('screenshotBuilder.redoTooltip')} aria-label={t('screenshotBuilder.redoTooltip')} disabled={!store.canRedo()} onClick={() => store.redo()}>
              ↷
            </Button>
            <div class="w-56">
              <Select size="sm" aria-label="Preview size" value={previewSize()} options={previewOptions()} onChange={(v) => !v.startsWith('_') && setPreviewSize(v)} />
            </div>
            <Button variant="secondary" size="sm" onClick={() => importInput.click()}>
              {t('screenshotBuilder.import')}
            </Button>
            <input
              ref={importInput}
              type="file"
              accept=".json"
              class="hidden"
              data-testid="import-input"
              onClick={(e) => (e.currentTarget.value = '')}
              onChange={(e) => {
                const f = e.currentTarget.files?.[0];
                if (f) void importJson(f);
              }}
            />
            <Button variant="secondary" size="sm" onClick={exportJson}>
              {t('screenshotBuilder.json')}
            </Button>
            <Button variant="secondary" size="sm" icon={<IconDownload size={14} />} onClick={() => setExportOpen(true)}>
              {t('screenshotBuilder.export')}
            </Button>
            <Button size="sm" loading={saving()} onClick={() => void save(false)}>
              {t('screenshotBuilder.save')}
            </Button>
          </>
        }
      />
      <div class="-mx-4 md:-mx-6 lg:-mx-8">
        <SlideStrip onTemplate={() => setChooserOpen(true)} />
      </div>
      {/* Wide windows: layers | canvas | properties. Narrower ones stack the two panels in one column
          beside the canvas, which keeps the canvas most of the width. A short window scrolls the page
          rather than shrink the canvas below a size that can still be edited. */}
      <div
        class="-mx-4 -mb-4 grid min-h-[460px] flex-1 grid-cols-[minmax(0,1fr)_280px] grid-rows-[minmax(0,2fr)_minmax(0,3fr)] md:-mx-6 md:-mb-6 lg:-mx-8 lg:-mb-8 xl:flex"
        data-testid="builder-panels"
      >
        <aside class="col-start-2 row-start-1 min-h-0 border-b border-l border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] xl:w-[240px] xl:shrink-0 xl:border-b-0 xl:border-l-0 xl:border-r">
          <LayersPanel />
        </aside>
        <div class="relative col-start-1 row-span-2 row-start-1 min-w-0 flex-1 overflow-hidden bg-[var(--c-surface)]">
          <div class="absolute inset-0 flex items-center justify-center">
            <EditorCanvas previewWidth={preview()?.width} previewHeight={preview()?.height} class="justify-center" />
          </div>
        </div>
        <aside class="col-start-2 row-start-2 min-h-0 border-l border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] xl:w-[280px] xl:shrink-0">
          <PropertiesPanel />
        </aside>
      </div>

      <Show when={chooserOpen()}>
        <Dialog title={t('screenshotBuilder.chooseTemplate')} onClose={() => setChooserOpen(false)} wide testid="template-chooser">
          <div class="mb-4 flex gap-2">
            <div class="flex-1">
              <TextInput
                value={prompt()}
                placeholder={t('screenshotBuilder.aiPlaceholder')}
                onInput={setPrompt}
                onKeyDown={(e) => e.key === 'Enter' && !aiRunning() && void generate()}
              />
            </div>
            <Button loading={aiRunning()} icon={<IconRefresh size={14} />} onClick={() => void generate()}>
              {t('screenshotBuilder.generate')}
            </Button>
          </div>
          <Suspense>
            <TemplateGallery onApply={applyTemplate} currentName={store.currentSlide()?.name} thumbs={galleryThumbs} />
          </Suspense>
        </Dialog>
      </Show>

      <Show when={exportOpen()}>
        <ExportDialog
          size={exportSize()}
          setSize={setExportSize}
          exporting={exporting()}
          onExport={() => void exportPngs()}
          onClose={closeExport}
        />
      </Show>
    </div>
  );
}

/** The builder's dialogs: the shared frame with a title and a close button; the backdrop closes it. */
function Dialog(props: { title: string; onClose: () => void; children: any; wide?: boolean; testid?: string }) {
  return (
    <Modal open onBackdrop={props.onClose} role="dialog" aria-label={props.title} data-testid={props.testid} width={props.wide ? 'max-w-5xl' : 'max-w-2xl'} layer="z-50" class="flex max-h-[90vh] flex-col p-5">
      <div class="mb-4 flex items-center justify-between">
        <h2 class="text-lg font-bold">{props.title}</h2>
        <button type="button" aria-label="Close" class="rounded p-1 text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)]" onClick={props.onClose}>
          <IconX size={18} />
        </button>
      </div>
      <div class="min-h-0 flex-1 overflow-y-auto">{props.children}</div>
    </Modal>
  );
}

function ExportDialog(props: { size: string; setSize: (s: string) => void; exporting: boolean; onExport: () => void; onClose: () => void }) {
  const { t } = useI18n();
  const [previews, setPreviews] = createSignal<string[]>([]);
  const cache: ImageMap = new Map();
  createEffect(
    on([store.slides, () => props.size], async ([slides, key]) => {
      const size = sizesOf(key)[0];
      await store.loadImages(imageSources(slides), cache);
      const w = 2 * Math.round((128 * size.width) / size.height);
      setPreviews(slides.map((s) => slideDataUrl(s, w, 256, cache)));
    }),
  );
  const count = () => store.slides().length;
  const files = () => count() * sizesOf(props.size).length;
  const summary = () => {
    const slides = `${count()} ${count() === 1 ? 'slide' : 'slides'}`;
    const sizes = props.size === 'all' ? `8 ${'sizes'}` : (EXPORT_CHOICES.find((c) => c.key === props.size)?.label ?? props.size);
    return `${t('screenshotBuilder.preview')} (${slides} · ${sizes})`;
  };
  return (
    <Dialog title={t('screenshotBuilder.exportTitle')} onClose={props.onClose} testid="export-dialog">
      <FormField label={t('screenshotBuilder.screenSize')}>
        <Select
          aria-label={t('screenshotBuilder.screenSize')}
          value={props.size}
          options={[...EXPORT_CHOICES.map((c) => ({ value: c.key, label: c.label })), { value: 'all', label: t('screenshotBuilder.allSizes') }]}
          onChange={props.setSize}
        />
      </FormField>
      <div class="mt-4 text-xs text-[var(--c-fg-hint)]" data-testid="export-summary">
        {summary()}
      </div>
      <div class="mt-2 flex gap-2 overflow-x-auto pb-2">
        <For each={previews()}>{(src) => <img src={src} alt="" class="h-32 rounded-md" data-testid="export-preview" />}</For>
      </div>
      <div class="mt-4 flex justify-end gap-2">
        <Button variant="secondary" onClick={props.onClose}>
          {t('screenshotBuilder.cancel')}
        </Button>
        <Button loading={props.exporting} icon={<IconDownload size={14} />} onClick={props.onExport}>
          {fill(files() === 1 ? 'Export {0} Image' : 'Export {0} Images', files())}
        </Button>
      </div>
    </Dialog>
  );
}
