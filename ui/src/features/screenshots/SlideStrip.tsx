// The project's slides as thumbnails: choose, add, duplicate, reorder and delete them.
import { createEffect, createMemo, createSignal, For, on, onCleanup, Show } from 'solid-js';
import type { Slide } from '../../canvas';
import { IconChevronDown, IconChevronUp, IconCopy, IconPlus } from '../../components/icons';
import { editorStore as store, imageSources } from './editorStore';
import { slideDataUrl } from './render';

// Thumbnails by slide object: an unchanged slide keeps its picture; a dropped slide drops it.
let thumbs = new WeakMap<Slide, string>();

export default function SlideStrip(props: { onTemplate?: () => void }) {
  const [open, setOpen] = createSignal(true);
  const [asking, setAsking] = createSignal<number | null>(null);
  const [version, setVersion] = createSignal(0);
  let timer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(timer));

  // An edit, an undo or a redo puts a new slide object in the old one's place: until its own
  // thumbnail is drawn, its tile shows the last picture of the slide it replaced.
  const standIns = createMemo(
    on(store.slides, (list, before: Slide[] | undefined, last: WeakMap<Slide, string> | undefined) => {
      const map = new WeakMap<Slide, string>();
      const kept = new Set(list);
      list.forEach((slide, i) => {
        const carried = last?.get(slide);
        if (carried) return void map.set(slide, carried);
        const old = before?.[i];
        if (thumbs.has(slide) || !old || kept.has(old)) return;
        const shown = thumbs.get(old) ?? last?.get(old);
        if (shown) map.set(slide, shown);
      });
      return map;
    }),
  );
  const picture = (slide: Slide) => (version(), thumbs.get(slide) ?? standIns().get(slide));

  createEffect(
    on(store.slides, (list) => {
      clearTimeout(timer);
      timer = setTimeout(async () => {
        await store.loadImages(imageSources(list));
        const next = new WeakMap<Slide, string>();
        for (const s of list) next.set(s, thumbs.get(s) ?? slideDataUrl(s, 144, 256, store.imageCache));
        thumbs = next;
        setVersion((v) => v + 1);
      }, 500);
    }),
  );

  const count = () => store.slides().length;
  const cur = () => store.currentIndex();
  const choose = (i: number) => {
    setAsking(null);
    store.setCurrent(i);
  };
  // From the first tile rightwards, from the last leftwards, else centred under the tile.
  const rowPlace = (i: number) => (i === 0 ? 'left-0' : i === count() - 1 ? 'right-0' : 'left-1/2 -translate-x-1/2');
  const act = 'rounded px-1.5 py-0.5 text-[10px] text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-active)] hover:text-[var(--c-fg)]';
  const headBtn = 'rounded-md p-1 text-[var(--c-fg-muted)] hover:bg-[var(--c-surface-hover)] hover:text-[var(--c-fg)] disabled:opacity-40';

  return (
    <div class="border-b border-[var(--c-edge-subtle)] bg-[var(--c-surface-card)] px-3 py-2" data-testid="slide-strip">
      <div class="flex items-center gap-2">
        <button type="button" class="flex items-center gap-1 text-xs font-semibold text-[var(--c-fg-secondary)]" onClick={() => setOpen(!open())} data-testid="strip-toggle">
          {open() ? <IconChevronUp size={12} /> : <IconChevronDown size={12} />}
          <Show when={open()} fallback={<span>Slide {cur() + 1}/{count()}</span>}>
            <span>
              Slides <span class="font-mono text-[var(--c-fg-hint)]">{count()}</span>
            </span>
          </Show>
        </button>
        <Show when={!open()}>
          <button type="button" class={headBtn} disabled={cur() <= 0} onClick={() => cur() > 0 && choose(cur() - 1)}>
            ◀
          </button>
          <button type="button" class={headBtn} disabled={cur() >= count() - 1} onClick={() => cur() < count() - 1 && choose(cur() + 1)}>
            ▶
          </button>
        </Show>
        <span class="flex-1" />
        <button type="button" title="Add slide" class={headBtn} onClick={() => store.addSlide()}>
          <IconPlus size={14} />
        </button>
        <button type="button" title="Duplicate slide" class={headBtn} onClick={() => store.duplicateSlide()}>
          <IconCopy size={14} />
        </button>
      </div>
      <Show when={open()}>
        <div class="mt-2 flex gap-2 overflow-x-auto pb-1">
          <For each={store.slides()}>
            {(slide, i) => (
              <div class="flex w-[72px] shrink-0 flex-col gap-1" data-slide-tile={i()}>
                <button
                  type="button"
                  class={`relative h-[128px] w-[72px] overflow-hidden rounded-md border-2 bg-black ${i() === cur() ? 'border-emerald-500' : 'border-transparent hover:border-[var(--c-edge-hover)]'}`}
                  onClick={() => choose(i())}
                >
                  <Show when={picture(slide)}>{(src) => <img src={src()} alt="" class="h-full w-full object-cover" />}</Show>
                  <span class="absolute bottom-0.5 left-0.5 rounded bg-black/70 px-1 font-mono text-[10px] text-white">{i() + 1}</span>
                </button>
                {/* The current slide's actions are wider than its tile: they lie over the empty room
                    under its neighbours, so that no tile moves when another becomes current. Every
                    tile keeps room of their height (an unseen action's) below its picture. */}
                <div class="relative">
                  <span class={`${act} invisible block`} aria-hidden="true">
                    {'\u00a0'}
                  </span>
                  <Show when={i() === cur()}>
                    <div class={`absolute top-0 z-10 whitespace-nowrap ${rowPlace(i())}`}>
                      <Show
                        when={asking() === i()}
                        fallback={
                          <div class="flex gap-0.5">
                            <Show when={props.onTemplate}>
                              <button type="button" class={act} onClick={() => props.onTemplate?.()}>
                                Template
                              </button>
                            </Show>
                            <Show when={i() > 0}>
                              <button type="button" class={act} title="Move left" onClick={() => store.moveSlide(i(), i() - 1)}>
                                ← Move
                              </button>
                            </Show>
                            <Show when={i() < count() - 1}>
                              <button type="button" class={act} title="Move right" onClick={() => store.moveSlide(i(), i() + 1)}>
                                Move →
                              </button>
                            </Show>
                            <Show when={count() > 1}>
                              <button type="button" class={`${act} text-[var(--c-danger)]`} onClick={() => setAsking(i())}>
                                Delete
                              </button>
                            </Show>
                          </div>
                        }
                      >
                        <div class="flex gap-1 text-[10px]">
                          <button
                            type="button"
                            class={`${act} text-[var(--c-danger)]`}
                            onClick={() => {
                              setAsking(null);
                              store.deleteSlide(i());
                            }}
                          >
                            Yes
                          </button>
                          <button type="button" class={act} onClick={() => setAsking(null)}>
                            No
                          </button>
                        </div>
                      </Show>
                    </div>
                  </Show>
                </div>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
