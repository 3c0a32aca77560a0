// A different picture per export size for one image element, with a live preview.
import { createEffect, createSignal, For, on, Show } from 'solid-js';
import { DEVICE_SIZES, sizeKey, type ImageMap, type Slide } from '../../canvas';
import { useI18n } from '../../i18n';
import { compressChosen } from './compress';
import { imageSources } from './editorStore';
import { slideDataUrl } from './render';

export interface ResponsiveImageEditorProps {
  elementId: string;
  responsiveSrc?: Record<string, string> | null;
  src?: string;
  slide: () => Slide | undefined;
  onDefault: (src: string) => void;
  onSave: (map: Record<string, string> | undefined) => void;
  onClose: () => void;
}

export default function ResponsiveImageEditor(props: ResponsiveImageEditorProps) {
  const { t } = useI18n();
  const [map, setMap] = createSignal<Record<string, string>>({ ...(props.responsiveSrc ?? {}) });
  const [selected, setSelected] = createSignal(sizeKey(DEVICE_SIZES[0]));
  const [preview, setPreview] = createSignal('');
  const cache: ImageMap = new Map();
  const selectedSize = () => DEVICE_SIZES.find((s) => sizeKey(s) === selected()) ?? DEVICE_SIZES[0];

  createEffect(
    on([selected, map, () => props.slide(), () => props.src], async () => {
      const slide = props.slide();
      if (!slide) return;
      const size = selectedSize();
      const key = sizeKey(size);
      const copy: Slide = structuredClone(slide);
      for (const el of copy.elements) {
        if (el.type !== 'image') continue;
        if (el.id === props.elementId) {
          el.props.src = map()[key] || props.src || '';
          el.props.responsiveSrc = map();
        } else if (el.props.responsiveSrc?.[key]) {
          el.props.src = el.props.responsiveSrc[key];
        }
      }
      for (const src of imageSources([copy])) {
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
      setPreview(slideDataUrl(copy, size.width, size.height, cache));
    }),
  );

  const choose = async (input: HTMLInputElement, put: (src: string) => void) => {
    const src = await compressChosen(input);
    if (src) put(src);
  };

  const save = () => {
    const kept = Object.fromEntries(Object.entries(map()).filter(([, v]) => !!v));
    props.onSave(Object.keys(kept).length ? kept : undefined);
    props.onClose();
  };

  const filePick = (label: string, onFile: (input: HTMLInputElement) => void, testid: string) => (
    <label class="cursor-pointer rounded-md border border-[var(--c-edge-strong)] bg-[var(--c-surface-input)] px-2 py-1 text-xs text-[var(--c-fg-secondary)] hover:bg-[var(--c-surface-active)]">
      {label}
      <input
        type="file"
        accept="image/*"
        class="hidden"
        data-testid={testid}
        onClick={(e) => (e.currentTarget.value = '')}
        onChange={(e) => onFile(e.currentTarget)}
      />
    </label>
  );

  return (
    <div class="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm" onClick={(e) => e.target === e.currentTarget && props.onClose()}>
      <div class="w-[760px] max-w-[95vw] rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-5 text-[var(--c-fg)]" data-testid="responsive-dialog">
        <h2 class="text-lg font-bold">{t('responsiveImage.title')}</h2>
        <p class="mb-4 text-xs text-[var(--c-fg-hint)]">{t('responsiveImage.description')}</p>
        <div class="flex gap-5">
          <div class="flex w-[280px] shrink-0 flex-col items-center">
            <div class="flex h-[480px] w-[280px] items-center justify-center rounded-lg bg-[#0a0a0a]">
              <Show when={preview()}>
                <img src={preview()} alt="" class="max-h-full max-w-full object-contain" data-testid="responsive-preview" />
              </Show>
            </div>
            <div class="mt-2 text-xs text-[var(--c-fg-hint)]">
              {selectedSize().label} — {selectedSize().width} x {selectedSize().height}
            </div>
          </div>
          <div class="flex min-w-0 flex-1 flex-col gap-3 text-sm">
            <div>
              <div class="mb-1 text-xs font-semibold text-[var(--c-fg-muted)]">{t('responsiveImage.default')}</div>
              {filePick(props.src ? t('responsiveImage.changeDefault') : t('responsiveImage.uploadDefault'), (input) => choose(input, props.onDefault), 'responsive-default')}
            </div>
            <For each={['apple', 'android'] as const}>
              {(group) => (
                <div>
                  <div class="mb-1 text-xs font-semibold text-[var(--c-fg-muted)]">{group === 'apple' ? 'Apple' : 'Android'}</div>
                  <For each={DEVICE_SIZES.filter((s) => s.group === group)}>
                    {(size) => {
                      const key = sizeKey(size);
                      return (
                        <div
                          class={`flex cursor-pointer items-center gap-2 rounded-md px-2 py-1 ${selected() === key ? 'bg-[var(--c-accent-bg)]' : 'hover:bg-[var(--c-surface-hover)]'}`}
                          data-size={key}
                          onClick={() => setSelected(key)}
                        >
                          <span class="flex-1 truncate text-xs">
                            {size.label} <span class="text-[var(--c-fg-hint)]">({size.width}x{size.height})</span>
                          </span>
                          {filePick(map()[key] ? t('responsiveImage.replace') : t('responsiveImage.upload'), (input) => choose(input, (src) => setMap({ ...map(), [key]: src })), `responsive-${key}`)}
                          <Show when={map()[key]}>
                            <button
                              type="button"
                              title={t('responsiveImage.removeCustom')}
                              class="rounded px-1 text-[var(--c-danger)] hover:bg-[var(--c-danger-bg)]"
                              onClick={(e) => {
                                e.stopPropagation();
                                const next = { ...map() };
                                delete next[key];
                                setMap(next);
                              }}
                            >
                              ×
                            </button>
                          </Show>
                        </div>
                      );
                    }}
                  </For>
                </div>
              )}
            </For>
          </div>
        </div>
        <div class="mt-4 flex justify-end gap-2">
          <button type="button" class="rounded-md border border-[var(--c-edge-strong)] bg-[var(--c-surface-input)] px-3 py-1.5 text-sm" onClick={props.onClose}>
            {t('responsiveImage.cancel')}
          </button>
          <button type="button" class="rounded-md bg-emerald-500 px-3 py-1.5 text-sm text-white hover:bg-emerald-400" onClick={save}>
            {t('responsiveImage.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
