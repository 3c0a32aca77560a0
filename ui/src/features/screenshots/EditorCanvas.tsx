// The editor's canvas: the current slide with its selection and guides; pointer and keys become
// store operations.
import { createEffect, createSignal, on, onCleanup, onMount } from 'solid-js';
import {
  canvasPoint,
  fontFamilyText,
  drawGuides,
  drawSelection,
  hitTest,
  renderPreview,
  resizeBox,
  rotationAngle,
  snapPosition,
  type Props,
  type SnapGuide,
} from '../../canvas';
import { editorStore as store, imageSources } from './editorStore';

export interface EditorCanvasProps {
  previewWidth?: number;
  previewHeight?: number;
  class?: string;
}

interface Gesture {
  start: { x: number; y: number };
  props: Props;
}

function isTyping(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || el.isContentEditable;
}

export default function EditorCanvas(props: EditorCanvasProps) {
  let canvas!: HTMLCanvasElement;
  let wrap!: HTMLDivElement;
  const [available, setAvailable] = createSignal({ w: 600, h: 600 });
  const design = () => {
    const s = store.currentSlide();
    return { w: s?.width || 1290, h: s?.height || 2796 };
  };
  const size = () => ({ w: props.previewWidth || design().w, h: props.previewHeight || design().h });
  const display = () => {
    const { w, h } = size();
    const a = available();
    const k = Math.max(0.01, Math.min(a.w / w, a.h / h));
    return { w: Math.round(w * k), h: Math.round(h * k) };
  };

  // The slide is drawn at the pixels it is shown at (the context scaled, with the export's
  // layout): drawn at full size and then scaled down, a stroke a few pixels thin (the "i" of
  // "Drop image here") can fall between the pixels the browser samples and vanish.
  function redraw(): void {
    const slide = store.currentSlide();
    const ctx = canvas?.getContext('2d');
    if (!ctx) return;
    const { w, h } = size();
    const ratio = window.devicePixelRatio || 1;
    const vw = Math.max(1, Math.round(display().w * ratio));
    const vh = Math.max(1, Math.round(display().h * ratio));
    if (canvas.width !== vw) canvas.width = vw;
    if (canvas.height !== vh) canvas.height = vh;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, vw, vh);
    if (!slide) return;
    renderPreview(ctx, slide, w, h, vw, vh, store.imageCache);
    // Selection and guides are in design pixels.
    const d = design();
    ctx.save();
    ctx.setTransform(vw / d.w, 0, 0, vh / d.h, 0, 0);
    for (const el of store.selectedElements()) drawSelection(ctx, el);
    drawGuides(ctx, store.guides(), d.w);
    ctx.restore();
  }

  // Many changes of one step (snapshot, props, counter) draw once, in the next frame.
  let drawQueued = 0;
  const requestDraw = () => {
    if (!drawQueued) drawQueued = requestAnimationFrame(() => {
      drawQueued = 0;
      redraw();
    });
  };
  onCleanup(() => cancelAnimationFrame(drawQueued));
  createEffect(on([store.counter, store.selection, store.currentIndex, store.currentSlide, store.guides, size, display], requestDraw));

  // Pictures of the current slide that are not cached yet, then a redraw.
  createEffect(
    on([store.slides, store.currentIndex], () => {
      const slide = store.currentSlide();
      if (!slide) return;
      const missing = imageSources([slide]).filter((s) => !store.imageCache.has(s));
      if (missing.length) void store.loadImages(missing).then((any) => any && store.bump());
    }),
  );

  // Fonts named by the slide's texts: redraw once they are in.
  createEffect(
    on(store.currentSlide, (slide) => {
      if (!slide || !document.fonts) return;
      const families = new Set(slide.elements.filter((e) => e.type === 'text' && e.props?.fontFamily).map((e) => String(e.props.fontFamily)));
      for (const f of families) document.fonts.load(`16px ${fontFamilyText(f)}`).then(() => redraw(), () => {});
    }),
  );

  onMount(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const parent = wrap.parentElement ?? wrap;
    const measure = () => setAvailable({ w: Math.max(50, parent.clientWidth - 30), h: Math.max(50, parent.clientHeight - 60) });
    measure();
    // The space can change without a window resize (panels, the strip folding).
    const observer = new ResizeObserver(measure);
    observer.observe(parent);
    const onResize = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        measure();
        redraw();
      }, 150);
    };
    window.addEventListener('resize', onResize);
    onCleanup(() => {
      observer.disconnect();
      window.removeEventListener('resize', onResize);
      clearTimeout(timer);
    });
  });

  let gesture: Gesture | null = null;
  let pending: { x: number; y: number } | null = null;
  let frame = 0;

  const designPoint = (e: MouseEvent) => {
    const p = canvasPoint(e.clientX, e.clientY, canvas);
    const d = design();
    return { x: (p.x * d.w) / canvas.width, y: (p.y * d.h) / canvas.height };
  };

  function onDown(e: MouseEvent): void {
    canvas.focus();
    const slide = store.currentSlide();
    if (!slide) return;
    const pt = designPoint(e);
    const hit = hitTest(pt.x, pt.y, slide, store.selection()[0] ?? null);
    const primary = store.primaryElement();
    if (hit.kind === 'handle' && primary) {
      store.takeSnapshot();
      store.interaction = 'resize';
      store.activeHandle = hit.index;
      gesture = { start: pt, props: { ...primary.props } };
    } else if (hit.kind === 'rotate' && primary) {
      store.takeSnapshot();
      store.interaction = 'rotate';
      gesture = { start: pt, props: { ...primary.props } };
    } else if (hit.kind === 'element') {
      if (e.shiftKey) store.toggleSelection(hit.id);
      else store.selectElement(hit.id);
      store.takeSnapshot();
      store.interaction = 'move';
      const el = slide.elements.find((x) => x.id === hit.id);
      gesture = el && el.type !== 'background' && el.props?.x !== undefined && el.props?.x !== null ? { start: pt, props: { ...el.props } } : null;
      store.bump();
    } else {
      store.selectElement(null);
      store.bump();
    }
  }

  function apply(): void {
    frame = 0;
    const pt = pending;
    const g = gesture;
    const slide = store.currentSlide();
    const id = store.selection()[0];
    if (!pt || !g || !slide || id === undefined) return;
    const dx = pt.x - g.start.x;
    const dy = pt.y - g.start.y;
    if (store.interaction === 'move') {
      const cx = Math.round(g.props.x + dx);
      const cy = Math.round((g.props.y || 0) + dy);
      const snap = snapPosition(slide, [id], cx, cy, g.props.width || 0, g.props.height || 0);
      // A nudge's guides fade out on a timer; it must not take away the drag's own.
      clearTimeout(nudgeTimer);
      store.setGuides(snap.guides);
      store.updateElementProps(id, { x: snap.snapX ?? cx, y: snap.snapY ?? cy }, true);
    } else if (store.interaction === 'resize') {
      store.updateElementProps(id, resizeBox(store.activeHandle, dx, dy, g.props), true);
    } else if (store.interaction === 'rotate') {
      store.updateElementProps(id, { rotation: rotationAngle(g.props.x, g.props.y || 0, pt.x, pt.y) }, true);
    }
  }

  function onMove(e: MouseEvent): void {
    if (store.interaction === 'none' || !gesture) return;
    pending = designPoint(e);
    if (!frame) frame = requestAnimationFrame(apply);
  }

  function onUp(): void {
    store.interaction = 'none';
    store.activeHandle = -1;
    gesture = null;
    pending = null;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    if (store.guides().length) store.setGuides([]);
  }

  let nudgeTimer: ReturnType<typeof setTimeout> | undefined;
  onCleanup(() => clearTimeout(nudgeTimer));
  // A save right after a drag stores where the pointer is, not the last frame drawn.
  onCleanup(
    store.onFlush(() => {
      if (!frame) return;
      cancelAnimationFrame(frame);
      apply();
    }),
  );

  function onKey(e: KeyboardEvent): void {
    if (isTyping(e.target)) return;
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key.toLowerCase() === 'z') {
      e.preventDefault();
      if (e.shiftKey) store.redo();
      else store.undo();
      return;
    }
    const primary = store.primaryElement();
    if ((e.key === 'Delete' || e.key === 'Backspace') && primary) {
      if (primary.type !== 'background') {
        e.preventDefault();
        store.deleteElement(primary.id);
      }
      return;
    }
    const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const dir = arrows[e.key];
    const slide = store.currentSlide();
    if (!dir || !slide || store.selection().length === 0) return;
    e.preventDefault();
    const step = e.shiftKey ? 10 : 1;
    store.takeSnapshot();
    const ids = store.selection();
    const all: SnapGuide[] = [];
    for (const el of store.selectedElements()) {
      if (el.props?.x === undefined || el.props?.x === null || el.type === 'background') continue;
      const cx = Math.round(el.props.x + dir[0] * step);
      const cy = Math.round((el.props.y || 0) + dir[1] * step);
      const snap = snapPosition(store.currentSlide()!, ids, cx, cy, el.props.width || 0, el.props.height || 0);
      all.push(...snap.guides);
      store.updateElementProps(el.id, { x: snap.snapX ?? cx, y: snap.snapY ?? cy }, true);
    }
    store.setGuides(all);
    clearTimeout(nudgeTimer);
    nudgeTimer = setTimeout(() => store.setGuides([]), 600);
  }

  return (
    <div ref={wrap} class={`flex flex-col items-center ${props.class ?? ''}`} data-testid="editor-canvas">
      <canvas
        ref={canvas}
        tabIndex={0}
        class="cursor-crosshair shadow-lg outline-none focus:ring-2 focus:ring-emerald-500/50"
        style={{ width: `${display().w}px`, height: `${display().h}px` }}
        data-design-width={design().w}
        data-design-height={design().h}
        onMouseDown={onDown}
        onMouseMove={onMove}
        onMouseUp={onUp}
        onMouseLeave={onUp}
        onKeyDown={onKey}
      />
      <div class="mt-2 text-xs text-[var(--c-fg-hint)]" data-testid="canvas-caption">
        {size().w} x {size().h}px
        {props.previewWidth && props.previewWidth !== design().w ? ` (design: ${design().w}x${design().h})` : ''}
      </div>
    </div>
  );
}
