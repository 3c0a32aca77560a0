// The template slides of every set by category; a tile applies its slide to the current slide.
import { createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import type { ImageMap, Slide } from '../../canvas';
import { IconCheck } from '../../components/icons';
import { useI18n } from '../../i18n';
import { imageSources, editorStore } from './editorStore';
import { slideThumbnail } from './render';
import { TEMPLATE_SETS } from './templates/sets';

const PER_FRAME = 4;

/** Categories in the order of their first set. */
export function galleryCategories(): Array<{ key: string; slides: Slide[] }> {
  const out: Array<{ key: string; slides: Slide[] }> = [];
  for (const set of TEMPLATE_SETS) {
    let cat = out.find((c) => c.key === set.category);
    if (!cat) out.push((cat = { key: set.category, slides: [] }));
    cat.slides.push(...set.slides);
  }
  return out;
}

export interface TemplateGalleryProps {
  onApply: (slide: Slide) => void;
  currentName?: string;
  /** Thumbnails by slide name, kept by the caller for as long as it lives. */
  thumbs?: Map<string, string>;
  cache?: ImageMap;
}

export default function TemplateGallery(props: TemplateGalleryProps) {
  const { t } = useI18n();
  const thumbs = props.thumbs ?? new Map<string, string>();
  const cache = props.cache ?? editorStore.imageCache;
  const [version, setVersion] = createSignal(0);
  const categories = galleryCategories();
  let stopped = false;
  let frame = 0;
  onCleanup(() => {
    stopped = true;
    cancelAnimationFrame(frame);
  });

  onMount(async () => {
    const todo = categories.flatMap((c) => c.slides).filter((s) => !thumbs.has(s.name ?? ''));
    if (!todo.length) return;
    for (const src of imageSources(todo)) {
      if (stopped) return;
      if (cache.has(src)) continue;
      await new Promise<void>((resolve) => {
        const img = new Image();
        img.onload = () => {
          cache.set(src, img);
          resolve();
        };
        img.onerror = () => resolve();
        img.src = src;
      });
    }
    let i = 0;
    const step = () => {
      if (stopped) return;
      for (let k = 0; k < PER_FRAME && i < todo.length; k++, i++) thumbs.set(todo[i].name ?? '', slideThumbnail(todo[i], 180, cache));
      setVersion((v) => v + 1);
      if (i < todo.length) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  });

  const firstFill = (s: Slide) => s.elements[0]?.props?.fill || '#000';

  return (
    <div class="flex flex-col gap-6" data-testid="template-gallery">
      <For each={categories}>
        {(cat) => (
          <section>
            <h3 class="mb-2 text-xs font-semibold tracking-wider text-[var(--c-fg-hint)]">{cat.key.toUpperCase()}</h3>
            <div class="grid grid-cols-5 gap-3">
              <For each={cat.slides}>
                {(slide) => {
                  const current = () => props.currentName === slide.name;
                  return (
                    <button
                      type="button"
                      class={`group flex flex-col gap-1 text-left ${current() ? 'text-[var(--c-accent)]' : 'text-[var(--c-fg-tertiary)]'}`}
                      data-template={slide.name}
                      data-current={current() ? 'true' : undefined}
                      onClick={() => props.onApply(slide)}
                    >
                      <div
                        class={`relative w-full overflow-hidden rounded-lg border-2 ${current() ? 'border-emerald-500' : 'border-transparent group-hover:border-[var(--c-edge-hover)]'}`}
                        style={{ 'aspect-ratio': `${slide.width} / ${slide.height}`, background: firstFill(slide) }}
                      >
                        <Show when={(version(), thumbs.get(slide.name ?? ''))}>{(src) => <img src={src()} alt="" class="h-full w-full" />}</Show>
                        <Show when={current()}>
                          <span class="absolute right-1 top-1 rounded-full bg-emerald-500 p-0.5 text-white">
                            <IconCheck size={12} />
                          </span>
                        </Show>
                        <span class="absolute inset-0 hidden items-center justify-center bg-black/50 text-xs font-semibold text-white group-hover:flex">
                          {current() ? t('screenshotBuilder.current') : t('screenshotBuilder.apply')}
                        </span>
                      </div>
                      <span class="truncate text-[11px]">{slide.name}</span>
                    </button>
                  );
                }}
              </For>
            </div>
          </section>
        )}
      </For>
    </div>
  );
}
