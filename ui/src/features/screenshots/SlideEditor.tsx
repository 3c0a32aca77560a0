// A reduced editor for one slide: its texts (rich text) and images, restacking the texts after
// content edits. Used where the full builder is not shown (the listing page).
import { createMemo, createSignal, For, onCleanup, Show } from 'solid-js';
import { measureTextHeight, relayoutTexts, type Props, type Slide, type SlideElement } from '../../canvas';
import { IconPhoto, IconX } from '../../components/icons';
import { useI18n } from '../../i18n';
import { compressChosen } from './compress';
import { editorStore } from './editorStore';
import ResponsiveImageEditor from './ResponsiveImageEditor';
import RichTextEditor from './RichTextEditor';
import { backgroundColour, projectPalette } from './richText';

export interface SlideEditorProps {
  slides: Slide[];
  setSlides: (slides: Slide[]) => void;
  editingIndex: number | null;
  setEditingIndex: (index: number | null) => void;
  /** A picture of the edited slide, when the caller has one. */
  preview?: string;
  thumbnails?: string[];
}

const RESTACK_DELAY = 500;

export default function SlideEditor(props: SlideEditorProps) {
  const { t } = useI18n();
  const slide = () => (props.editingIndex === null ? undefined : props.slides[props.editingIndex]);
  const palette = createMemo(() => projectPalette(props.slides));
  const [advanced, setAdvanced] = createSignal<string | null>(null);
  let reference: { index: number; elements: SlideElement[] } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The held-back restack, bound to the slide that was edited: another slide may be open when it runs.
  let restack: { index: number; run: () => void } | null = null;
  const runRestack = () => {
    clearTimeout(timer);
    const pending = restack;
    restack = null;
    pending?.run();
  };
  onCleanup(() => clearTimeout(timer));
  // editorStore.flushPending() (called before saving) restacks at once instead of 500 ms later.
  onCleanup(editorStore.onFlush(runRestack));

  const changeElement = (id: string, fields: Props) => {
    const index = props.editingIndex;
    if (index === null) return;
    props.setSlides(
      props.slides.map((s, i) =>
        i === index ? { ...s, elements: s.elements.map((el) => (el.id === id ? { ...el, props: { ...el.props, ...fields } } : el)) } : s,
      ),
    );
  };

  const restackLater = () => {
    const index = props.editingIndex;
    if (index === null) return;
    // An edit of another slide does not drop the restack still owed to the previous one.
    if (restack && restack.index !== index) runRestack();
    clearTimeout(timer);
    restack = {
      index,
      run: () => {
        const s = props.slides[index];
        if (!s) return;
        if (!reference || reference.index !== index) reference = { index, elements: s.elements };
        const elements = relayoutTexts(s.elements, reference.elements);
        if (elements !== s.elements) props.setSlides(props.slides.map((x, i) => (i === index ? { ...x, elements } : x)));
      },
    };
    timer = setTimeout(runRestack, RESTACK_DELAY);
  };

  const texts = () => slide()?.elements.filter((el) => el.type === 'text') ?? [];
  // Rows keyed by element id: every edit makes new element objects, and rows keyed by object
  // would be rebuilt on each keystroke, taking the focus out of the text box.
  const textIds = createMemo(() => texts().map((el) => el.id), [], {
    equals: (a, b) => a.length === b.length && a.every((id, i) => id === b[i]),
  });
  const images = () => slide()?.elements.filter((el) => el.type === 'image') ?? [];
  const boxHeight = () => {
    const s = slide();
    return Math.round((280 * (s?.height || 2796)) / (s?.width || 1290));
  };

  return (
    <Show when={slide()}>
      {(s) => (
        <div class="rounded-xl border border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] p-4 text-[var(--c-fg)]" data-testid="slide-editor">
          <div class="mb-3 flex items-center justify-between">
            <h3 class="text-sm font-bold">
              Slide {(props.editingIndex ?? 0) + 1}: {s().name ?? ''}
            </h3>
            <button type="button" class="rounded p-1 text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)]" onClick={() => props.setEditingIndex(null)} title="Close">
              <IconX size={16} />
            </button>
          </div>
          <div class="flex gap-4">
            <div class="w-[280px] shrink-0 overflow-hidden rounded-lg bg-[#0a0a0a]" style={{ height: `${boxHeight()}px` }}>
              <Show when={props.preview || props.thumbnails?.[props.editingIndex ?? 0]}>
                {(src) => <img src={src()} alt="" class="h-full w-full object-contain" />}
              </Show>
            </div>
            <div class="flex min-w-0 flex-1 flex-col gap-4">
              <Show when={texts().length > 0}>
                <section>
                  <h4 class="mb-2 text-xs font-semibold uppercase text-[var(--c-fg-hint)]">{t('slideEditor.text')}</h4>
                  <div class="flex flex-col gap-3">
                    <For each={textIds()}>
                      {(id) => {
                        const p = () => s().elements.find((x) => x.id === id)?.props ?? {};
                        return (
                          <div>
                            <div class="mb-1 flex items-center gap-2 text-xs text-[var(--c-fg-hint)]">
                              <span class="rounded bg-[var(--c-accent-bg)] px-1.5 py-0.5 font-semibold text-[var(--c-accent)]">
                                {(p().fontSize ?? 48) >= 80 ? t('slideEditor.headline') : t('slideEditor.subtitle')}
                              </span>
                              <span>
                                {p().fontSize ?? 48}px · {p().fontFamily || 'Inter'}
                              </span>
                            </div>
                            <RichTextEditor
                              content={p().content ?? ''}
                              color={p().color}
                              fontWeight={p().fontWeight}
                              fontStyle={p().fontStyle}
                              fontFamily={p().fontFamily}
                              textAlign={p().textAlign}
                              styledRuns={p().styledRuns}
                              backgroundColor={backgroundColour(s())}
                              palette={palette()}
                              onContentChange={(content) => {
                                changeElement(id, {
                                  content,
                                  height: measureTextHeight(content, p().fontSize || 48, p().fontFamily || 'Inter, system-ui, sans-serif', p().fontWeight || 'bold', p().fontStyle || 'normal', p().width || 1000, p().lineHeight || 1.2),
                                });
                                restackLater();
                              }}
                              onStyleChange={(fields) => changeElement(id, fields)}
                            />
                          </div>
                        );
                      }}
                    </For>
                  </div>
                </section>
              </Show>
              <Show when={images().length > 0}>
                <section>
                  <div class="mb-2 flex items-center justify-between">
                    <h4 class="text-xs font-semibold uppercase text-[var(--c-fg-hint)]">{t('slideEditor.images')}</h4>
                    <button type="button" class="text-xs text-[var(--c-link)] hover:underline" onClick={() => setAdvanced(images()[0]?.id ?? null)}>
                      {t('slideEditor.advanced')}
                    </button>
                  </div>
                  <For each={images()}>
                    {(el) => (
                      <div class="mb-2 flex items-center gap-2 text-xs">
                        <div class="flex h-12 w-8 items-center justify-center overflow-hidden rounded bg-[var(--c-surface-input)]">
                          <Show when={el.props.src} fallback={<IconPhoto size={14} />}>
                            <img src={el.props.src} alt="" class="h-full w-full object-cover" />
                          </Show>
                        </div>
                        <span class="truncate font-mono text-[var(--c-fg-hint)]">{el.id}</span>
                        <span class="flex-1 text-[var(--c-fg-muted)]">{el.props.src ? t('slideEditor.imageSet') : t('slideEditor.noImage')}</span>
                        <label class="cursor-pointer rounded-md border border-[var(--c-edge-strong)] bg-[var(--c-surface-input)] px-2 py-1 hover:bg-[var(--c-surface-active)]">
                          {t('slideEditor.replace')}
                          <input
                            type="file"
                            accept="image/*"
                            class="hidden"
                            onClick={(e) => (e.currentTarget.value = '')}
                            onChange={async (e) => {
                              const src = await compressChosen(e.currentTarget);
                              if (src) changeElement(el.id, { src });
                            }}
                          />
                        </label>
                      </div>
                    )}
                  </For>
                </section>
              </Show>
            </div>
          </div>
          <Show when={advanced()}>
            {(id) => {
              const el = () => s().elements.find((x) => x.id === id());
              return (
                <ResponsiveImageEditor
                  elementId={id()}
                  src={el()?.props.src}
                  responsiveSrc={el()?.props.responsiveSrc}
                  slide={slide}
                  onDefault={(src) => changeElement(id(), { src })}
                  onSave={(map) => changeElement(id(), { responsiveSrc: map })}
                  onClose={() => setAdvanced(null)}
                />
              );
            }}
          </Show>
        </div>
      )}
    </Show>
  );
}
