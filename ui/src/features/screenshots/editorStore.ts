// The screenshot editor's state, once per front-end run: slides of the open project, the current
// slide, the selection, undo/redo, the gesture in progress, the shared image cache, system fonts.
import { createSignal } from 'solid-js';
import { invoke } from '../../bridge';
import { createBackground, createImage, createText, quoteFamilyName, type ImageMap, type Props, type Slide, type SlideElement, type SnapGuide } from '../../canvas';

export type Interaction = 'none' | 'move' | 'resize' | 'rotate';
export type AlignKind = 'left' | 'center-h' | 'right' | 'top' | 'center-v' | 'bottom' | 'distribute-h' | 'distribute-v';

interface Snapshot {
  slideIndex: number;
  elements: SlideElement[];
}

const HISTORY_LIMIT = 50;

/**
 * A deep copy of the slide model that shares its strings: every object and list is new, but
 * strings cannot change, and a picture's data URL (megabytes) would be copied at every snapshot.
 * What is not a plain object or list (none in a slide read from JSON) is cloned as before.
 */
function deepCopy<T>(v: T): T {
  if (v === null || typeof v !== 'object') return v;
  if (Array.isArray(v)) return v.map(deepCopy) as T;
  const proto = Object.getPrototypeOf(v);
  if (proto !== Object.prototype && proto !== null) return structuredClone(v);
  const out: Record<string, unknown> = {};
  for (const k of Object.keys(v)) {
    const copy = deepCopy((v as Record<string, unknown>)[k]);
    // A member read from JSON may be named "__proto__": an own member, as in the original.
    if (k === '__proto__') Object.defineProperty(out, k, { value: copy, writable: true, enumerable: true, configurable: true });
    else out[k] = copy;
  }
  return out as T;
}

const [slides, setSlidesSignal] = createSignal<Slide[]>([]);
const [currentIndex, setCurrentIndex] = createSignal(0);
const [selection, setSelection] = createSignal<string[]>([]);
const [counter, setCounter] = createSignal(0);
const [guides, setGuides] = createSignal<SnapGuide[]>([]);
const [systemFonts, setSystemFonts] = createSignal<string[]>([]);
let undoHistory: Snapshot[] = [];
let redoHistory: Snapshot[] = [];
let fontsAsked = false;
// Work that components hold back (a drag frame, a restack timer), done before a save reads the slides.
const pendingFlushes = new Set<() => void>();

const bump = () => setCounter((n) => n + 1);

function currentSlide(): Slide | undefined {
  const i = currentIndex();
  const list = slides();
  return i >= 0 && i < list.length ? list[i] : undefined;
}

function setSlideAt(index: number, slide: Slide): void {
  setSlidesSignal((list) => list.map((s, i) => (i === index ? slide : s)));
}

function setCurrentElements(elements: SlideElement[]): void {
  const slide = currentSlide();
  if (slide) setSlideAt(currentIndex(), { ...slide, elements });
}

function clearHistory(): void {
  undoHistory = [];
  redoHistory = [];
}

/** Snapshots name slides by place: reordering the list would let one restore into another slide. */
function placesChanged(): void {
  clearHistory();
}

function primaryElement(): SlideElement | undefined {
  const id = selection()[0];
  return id === undefined ? undefined : currentSlide()?.elements.find((el) => el.id === id);
}

function selectedElements(): SlideElement[] {
  const els = currentSlide()?.elements ?? [];
  return selection()
    .map((id) => els.find((el) => el.id === id))
    .filter((el): el is SlideElement => !!el);
}

const hasX = (el: SlideElement) => el.props?.x !== undefined && el.props?.x !== null;

function takeSnapshot(): void {
  const slide = currentSlide();
  if (!slide) return;
  undoHistory.push({ slideIndex: currentIndex(), elements: deepCopy(slide.elements) });
  if (undoHistory.length > HISTORY_LIMIT) undoHistory.splice(0, undoHistory.length - HISTORY_LIMIT);
  redoHistory = [];
  bump();
}

function restore(from: Snapshot[], to: Snapshot[]): void {
  const snap = from.pop();
  if (!snap) return;
  const list = slides();
  if (snap.slideIndex < 0 || snap.slideIndex >= list.length) {
    bump();
    return;
  }
  to.push({ slideIndex: snap.slideIndex, elements: deepCopy(list[snap.slideIndex].elements) });
  setCurrentIndex(snap.slideIndex);
  setSlideAt(snap.slideIndex, { ...list[snap.slideIndex], elements: snap.elements });
  bump();
}

function updateElementProps(id: string, fields: Props, withoutSnapshot = false): void {
  if (!withoutSnapshot) takeSnapshot();
  const slide = currentSlide();
  if (!slide) return;
  setCurrentElements(slide.elements.map((el) => (el.id === id ? { ...el, props: { ...el.props, ...fields } } : el)));
  bump();
}

function alignElements(kind: AlignKind): void {
  const slide = currentSlide();
  if (!slide) return;
  const els = selectedElements().filter((el) => el.type !== 'background' && hasX(el));
  if (els.length === 0) return;
  const W = slide.width;
  const H = slide.height;
  const w = (el: SlideElement) => el.props.width || 0;
  const h = (el: SlideElement) => el.props.height || 0;
  const y = (el: SlideElement) => el.props.y || 0;
  const moves: Array<[string, Props]> = [];
  if (els.length === 1) {
    const el = els[0];
    const single: Partial<Record<AlignKind, Props>> = {
      left: { x: w(el) / 2 },
      'center-h': { x: Math.round(W / 2) },
      right: { x: W - w(el) / 2 },
      top: { y: h(el) / 2 },
      'center-v': { y: Math.round(H / 2) },
      bottom: { y: H - h(el) / 2 },
    };
    const fields = single[kind];
    if (fields) moves.push([el.id, fields]);
  } else if (kind === 'distribute-h' || kind === 'distribute-v') {
    if (els.length < 3) return;
    const key = kind === 'distribute-h' ? 'x' : 'y';
    const sorted = [...els].sort((a, b) => (a.props[key] || 0) - (b.props[key] || 0));
    const first = sorted[0].props[key] || 0;
    const last = sorted[sorted.length - 1].props[key] || 0;
    sorted.forEach((el, i) => {
      if (i > 0 && i < sorted.length - 1) moves.push([el.id, { [key]: Math.round(first + (i * (last - first)) / (sorted.length - 1)) }]);
    });
  } else {
    const mean = (vals: number[]) => Math.round(vals.reduce((a, b) => a + b, 0) / vals.length);
    if (kind === 'left') {
      const edge = Math.min(...els.map((el) => el.props.x - w(el) / 2));
      els.forEach((el) => moves.push([el.id, { x: edge + w(el) / 2 }]));
    } else if (kind === 'right') {
      const edge = Math.max(...els.map((el) => el.props.x + w(el) / 2));
      els.forEach((el) => moves.push([el.id, { x: edge - w(el) / 2 }]));
    } else if (kind === 'top') {
      const edge = Math.min(...els.map((el) => y(el) - h(el) / 2));
      els.forEach((el) => moves.push([el.id, { y: edge + h(el) / 2 }]));
    } else if (kind === 'bottom') {
      const edge = Math.max(...els.map((el) => y(el) + h(el) / 2));
      els.forEach((el) => moves.push([el.id, { y: edge - h(el) / 2 }]));
    } else if (kind === 'center-h') {
      const m = mean(els.map((el) => el.props.x));
      els.forEach((el) => moves.push([el.id, { x: m }]));
    } else if (kind === 'center-v') {
      const m = mean(els.map(y));
      els.forEach((el) => moves.push([el.id, { y: m }]));
    }
  }
  for (const [id, fields] of moves) updateElementProps(id, fields);
}

function loadImage(source: string): Promise<HTMLImageElement | ImageBitmap | undefined> {
  const cached = editorStore.imageCache.get(source);
  if (cached) return Promise.resolve(cached);
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      editorStore.imageCache.set(source, img);
      resolve(img);
    };
    img.onerror = () => resolve(undefined);
    img.src = source;
  });
}

/** Every image source of the slides: src and each responsiveSrc value. */
export function imageSources(list: Slide[]): string[] {
  const out = new Set<string>();
  for (const s of list)
    for (const el of s.elements ?? []) {
      if (el.type !== 'image' && el.type !== 'background') continue;
      const p = el.props ?? {};
      if (typeof p.src === 'string' && p.src) out.add(p.src);
      if (p.responsiveSrc && typeof p.responsiveSrc === 'object')
        for (const v of Object.values(p.responsiveSrc)) if (typeof v === 'string' && v) out.add(v);
    }
  return [...out];
}

/** Loads images one after another into the cache; true when any was newly loaded. */
async function loadImages(sources: string[], cache: ImageMap = editorStore.imageCache): Promise<boolean> {
  let any = false;
  for (const src of sources) {
    if (cache.has(src)) continue;
    const img = await loadImage(src);
    if (img) {
      if (cache !== editorStore.imageCache) cache.set(src, img);
      any = true;
    }
  }
  return any;
}

export function fontFaceRules(families: string[]): string {
  return families.map((f) => `@font-face { font-family: ${quoteFamilyName(f)}; src: local(${quoteFamilyName(f)}); }`).join('\n');
}

async function loadSystemFonts(): Promise<void> {
  if (fontsAsked) return;
  fontsAsked = true;
  try {
    const list = await invoke<string[]>('cmd_list_system_fonts');
    const families = Array.isArray(list) ? list.filter((f) => typeof f === 'string') : [];
    setSystemFonts(families);
    const style = document.createElement('style');
    style.setAttribute('data-system-fonts', '');
    style.textContent = fontFaceRules(families);
    document.head.appendChild(style);
  } catch {
    // the font choosers fall back on their fixed list
  }
}

export const editorStore = {
  slides,
  currentIndex,
  selection,
  counter,
  guides,
  setGuides,
  systemFonts,
  imageCache: new Map() as ImageMap,
  interaction: 'none' as Interaction,
  activeHandle: -1,
  currentSlide,
  primaryElement,
  selectedElements,
  bump,

  /** Replaces the whole list (loading a project, importing, starting from a template). */
  replaceSlides(list: Slide[]): void {
    setSlidesSignal(list);
    setCurrentIndex(0);
    setSelection([]);
    clearHistory();
    bump();
  },
  /** Replaces the list as an edit of the same project (the slide editor); histories stay. */
  setSlides(list: Slide[]): void {
    setSlidesSignal(list);
    bump();
  },
  /** Applies a template: a copy replaces the current slide, or becomes the only one. */
  applyTemplate(slide: Slide): void {
    const copy = deepCopy(slide);
    if (slides().length === 0 || !currentSlide()) {
      setSlidesSignal([copy]);
      setCurrentIndex(0);
      clearHistory();
    } else {
      setSlideAt(currentIndex(), copy);
    }
    setSelection([]);
    bump();
  },
  setCurrent(index: number): void {
    setCurrentIndex(index);
    setSelection([]);
    bump();
  },

  addSlide(): void {
    const slide = currentSlide();
    if (!slide) return;
    const bg = slide.elements.find((el) => el.type === 'background');
    const { width, height } = slide;
    const next: Slide = {
      name: `Slide ${slides().length + 1}`,
      width,
      height,
      elements: [
        bg ? deepCopy(bg) : createBackground({ fill: '#0a0a0a' }),
        createText({ x: width / 2, y: width < height ? 300 : 150, content: 'New Slide', width: 0.8 * width, height: 100, fontSize: 72 }),
      ],
    };
    setSlidesSignal((list) => [...list, next]);
    setCurrentIndex(slides().length - 1);
    bump();
  },
  duplicateSlide(): void {
    const slide = currentSlide();
    if (!slide) return;
    const copy = { ...deepCopy(slide), name: `${slide.name ?? ''} (copy)` };
    const at = currentIndex() + 1;
    setSlidesSignal((list) => [...list.slice(0, at), copy, ...list.slice(at)]);
    setCurrentIndex(at);
    placesChanged();
    bump();
  },
  deleteSlide(index: number): void {
    const list = slides();
    if (list.length <= 1 || index < 0 || index >= list.length) return;
    setSlidesSignal(list.filter((_, i) => i !== index));
    if (currentIndex() >= list.length - 1) setCurrentIndex(list.length - 2);
    setSelection([]);
    placesChanged();
    bump();
  },
  moveSlide(from: number, to: number): void {
    const list = [...slides()];
    if (from < 0 || from >= list.length || to < 0 || to >= list.length) return;
    const [s] = list.splice(from, 1);
    list.splice(to, 0, s);
    setSlidesSignal(list);
    setCurrentIndex(to);
    placesChanged();
    bump();
  },

  selectElement(id: string | null): void {
    setSelection(id === null ? [] : [id]);
  },
  toggleSelection(id: string): void {
    setSelection((sel) => (sel.includes(id) ? sel.filter((s) => s !== id) : [...sel, id]));
  },

  takeSnapshot,
  undo: () => restore(undoHistory, redoHistory),
  redo: () => restore(redoHistory, undoHistory),
  canUndo: () => (counter(), undoHistory.length > 0),
  canRedo: () => (counter(), redoHistory.length > 0),
  historySizes: () => ({ undo: undoHistory.length, redo: redoHistory.length }),

  updateElementProps,
  addElement(kind: string): void {
    const slide = currentSlide();
    if (!slide || (kind !== 'text' && kind !== 'image')) return;
    takeSnapshot();
    const at = { x: slide.width / 2, y: slide.height / 2 };
    const el = kind === 'text' ? createText({ ...at, content: 'New Text' }) : createImage(at);
    setCurrentElements([...slide.elements, el]);
    setSelection([el.id]);
    bump();
  },
  deleteElement(id: string): void {
    const slide = currentSlide();
    if (!slide) return;
    takeSnapshot();
    setCurrentElements(slide.elements.filter((el) => el.id !== id));
    if (selection()[0] === id) setSelection([]);
    bump();
  },
  moveLayer(id: string, direction: 'up' | 'down'): void {
    const slide = currentSlide();
    if (!slide) return;
    takeSnapshot();
    const els = [...slide.elements];
    const i = els.findIndex((el) => el.id === id);
    const j = direction === 'up' ? i + 1 : i - 1;
    if (i >= 0 && j >= 0 && j < els.length && !(direction === 'down' && els[j].type === 'background')) {
      [els[i], els[j]] = [els[j], els[i]];
      setCurrentElements(els);
    }
    bump();
  },
  alignElements,

  /** Registers held-back work; returns the function that unregisters it. */
  onFlush(fn: () => void): () => void {
    pendingFlushes.add(fn);
    return () => pendingFlushes.delete(fn);
  },
  flushPending(): void {
    for (const fn of [...pendingFlushes]) fn();
  },

  loadImage,
  loadImages,
  loadSystemFonts,
};

export type EditorStore = typeof editorStore;
