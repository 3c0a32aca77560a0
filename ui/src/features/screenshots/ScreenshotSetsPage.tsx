// The template sets by category; choosing one stores it as a new project and opens it.
import { useNavigate } from '@solidjs/router';
import { createResource, createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import { invoke } from '../../bridge';
import { LoadingState, PageHeader, toast } from '../../components';
import { fill, useI18n } from '../../i18n';
import { editorStore, imageSources } from './editorStore';
import { slideThumbnail } from './render';
import type { TemplateSet } from './templates/sets';

const loadSets = () => import('./templates/sets');

export default function ScreenshotSetsPage() {
  const { t } = useI18n();
  const navigate = useNavigate();
  const [data] = createResource(loadSets);
  let choosing = false;

  async function choose(set: TemplateSet): Promise<void> {
    if (choosing) return;
    choosing = true;
    try {
      const slides = structuredClone(set.slides);
      await editorStore.loadImages(imageSources(slides.slice(0, 1)));
      const thumbnail = slides.length ? slideThumbnail(slides[0], 180, editorStore.imageCache) : '';
      const id = await invoke<number>('cmd_save_screenshot_project', {
        project: { id: 0, name: set.name, slides_json: JSON.stringify(slides), image_assets: '{}', thumbnail, created_at: '', updated_at: '' },
      });
      navigate(`/screenshot-builder/${id}`);
    } catch (e) {
      toast.error('Failed to create set: ' + e);
    } finally {
      choosing = false;
    }
  }

  return (
    <div data-page="ScreenshotSetsPage" class="p-4 md:p-6 lg:p-8">
      <Show when={data()} fallback={<LoadingState />}>
        {(m) => {
          const cats = () => m().TEMPLATE_CATEGORIES.filter((c) => m().TEMPLATE_SETS.some((s) => s.category === c.key));
          return (
            <>
              <PageHeader
                backHref="/screenshots"
                title={t('screenshotSets.title')}
                subtitle={fill(t('screenshotSets.subtitle'), m().TEMPLATE_SETS.length, cats().length)}
              />
              <div class="flex flex-col gap-8">
                <For each={cats()}>
                  {(cat) => {
                    const sets = m().TEMPLATE_SETS.filter((s) => s.category === cat.key);
                    return (
                      <section data-category={cat.key}>
                        <h2 class="mb-3 text-sm font-semibold text-[var(--c-fg)]">
                          {cat.label} <span class="font-normal text-[var(--c-fg-hint)]">{sets.length} {t('screenshotSets.sets')}</span>
                        </h2>
                        <div class="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
                          <For each={sets}>{(set) => <SetCard set={set} onChoose={() => void choose(set)} />}</For>
                        </div>
                      </section>
                    );
                  }}
                </For>
              </div>
            </>
          );
        }}
      </Show>
    </div>
  );
}

function SetCard(props: { set: TemplateSet; onChoose: () => void }) {
  const { t } = useI18n();
  const [thumbs, setThumbs] = createSignal<string[]>([]);
  let card!: HTMLButtonElement;
  onMount(() => {
    const observer = new IntersectionObserver(
      async (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        observer.disconnect();
        await editorStore.loadImages(imageSources(props.set.slides));
        setThumbs(props.set.slides.map((s) => slideThumbnail(s, 160, editorStore.imageCache)));
      },
      { rootMargin: '200px' },
    );
    observer.observe(card);
    onCleanup(() => observer.disconnect());
  });
  return (
    <button
      ref={card}
      type="button"
      class="group flex flex-col gap-3 rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-3 text-left transition hover:border-emerald-500/60"
      data-set={props.set.name}
      onClick={props.onChoose}
    >
      <div class="flex gap-1.5 overflow-hidden">
        <For each={props.set.slides}>
          {(_, i) => (
            <Show when={thumbs()[i()]} fallback={<div class="h-[173px] w-[80px] shrink-0 animate-pulse rounded-md bg-[var(--c-surface-input)]" />}>
              {(src) => <img src={src()} alt={`${props.set.name} slide ${i() + 1}`} loading="lazy" class="h-[173px] w-[80px] shrink-0 rounded-md object-cover" />}
            </Show>
          )}
        </For>
      </div>
      <div class="flex items-center justify-between">
        <div>
          <div class="text-sm font-semibold text-[var(--c-fg)]">{props.set.name}</div>
          <div class="text-xs text-[var(--c-fg-hint)]">
            {props.set.slides.length} {t('screenshotSets.slides')}
          </div>
        </div>
        <span class="hidden text-xs font-semibold text-[var(--c-accent)] group-hover:inline">{t('screenshotSets.useThisSet')}</span>
      </div>
    </button>
  );
}
