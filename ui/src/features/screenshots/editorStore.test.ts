import { getHeapStatistics } from 'node:v8';
import { describe, expect, it } from 'vitest';
import { createBackground, createImage, createText, type Slide } from '../../canvas';
import { editorStore as store, fontFaceRules } from './editorStore';
import { boundedSize } from './imageCompressor';

const slideOf = (name: string, width = 1290, height = 2796): Slide => ({
  name,
  width,
  height,
  elements: [createBackground({ fill: '#123456' }), createImage({ x: 100, y: 100, width: 100, height: 100 }), createText({ x: 500, y: 300, width: 200, height: 50 })],
});

describe('editor store', () => {
  it('adds, duplicates, deletes and moves slides', () => {
    store.replaceSlides([slideOf('Wide', 2000, 1000)]);
    store.addSlide();
    const added = store.slides()[1];
    expect(added.name).toBe('Slide 2');
    expect(added.elements[0]).toEqual(store.slides()[0].elements[0]); // the same background, same id
    expect(added.elements[1].props).toMatchObject({ content: 'New Slide', x: 1000, y: 150, width: 1600, height: 100, fontSize: 72 });
    expect(store.currentIndex()).toBe(1);
    store.duplicateSlide();
    expect(store.slides().map((s) => s.name)).toEqual(['Wide', 'Slide 2', 'Slide 2 (copy)']);
    store.deleteSlide(2); // the current, last slide: the new last becomes current
    expect(store.currentIndex()).toBe(1);
    store.moveSlide(1, 0);
    expect([store.slides().map((s) => s.name), store.currentIndex()]).toEqual([['Slide 2', 'Wide'], 0]);
    store.deleteSlide(0);
    store.deleteSlide(0); // the only slide stays
    expect(store.slides().map((s) => s.name)).toEqual(['Wide']);
  });

  it('keeps elements above the background and restores only the slide a step came from', () => {
    store.replaceSlides([slideOf('A'), slideOf('B')]);
    const [, img, text] = store.currentSlide()!.elements;
    store.moveLayer(img.id, 'down');
    expect(store.currentSlide()!.elements[1].id).toBe(img.id);
    store.moveLayer(img.id, 'up');
    expect(store.currentSlide()!.elements.map((e) => e.id).slice(1)).toEqual([text.id, img.id]);
    store.updateElementProps(text.id, { x: 700 });
    store.setCurrent(1);
    store.undo();
    expect(store.currentIndex()).toBe(0);
    expect(store.currentSlide()!.elements.find((e) => e.id === text.id)!.props.x).toBe(500);
    // reordering the slides drops the history, so no step lands in another slide
    store.updateElementProps(text.id, { x: 800 });
    store.moveSlide(0, 1);
    expect(store.canUndo()).toBe(false);
    // loading another project too
    store.updateElementProps(text.id, { x: 900 });
    store.replaceSlides([slideOf('C')]);
    expect([store.canUndo(), store.canRedo()]).toEqual([false, false]);
  });

  it('aligns one element to the slide and several to each other, one step each', () => {
    store.replaceSlides([slideOf('A')]);
    const [bg, img, text] = store.currentSlide()!.elements;
    store.selectElement(img.id);
    store.alignElements('right');
    expect(store.primaryElement()!.props.x).toBe(1290 - 50);
    store.alignElements('distribute-h'); // needs three
    expect(store.historySizes().undo).toBe(1);
    store.selectElement(img.id);
    store.toggleSelection(text.id);
    store.toggleSelection(bg.id); // the background does not align
    store.alignElements('top');
    const els = store.currentSlide()!.elements;
    expect([els[1].props.y - 50, els[2].props.y - 25]).toEqual([50, 50]);
    expect(els[0].props.y).toBeUndefined();
    expect(store.historySizes().undo).toBe(3);
  });
});

describe('copies of slides', () => {
  // Nested lists and maps in every kind of element, as a project's JSON holds them.
  const rich = (): Slide => ({
    name: 'Rich',
    width: 1290,
    height: 2796,
    elements: [
      createBackground({ fillStack: { direction: 'vertical', segments: [{ percent: 50, color: '#111', stops: [{ color: '#222', position: 0 }] }] }, image: 'data:image/png;base64,AAAA' }),
      createImage({ src: 'data:image/png;base64,BBBB', responsiveSrc: { '1290x2796': 'data:image/png;base64,CCCC' }, extra: [[1, null], { deep: [undefined] }] }),
      createText({ content: 'Hello', styledRuns: [{ start: 0, end: 2, fill: '#f00' }] }),
    ],
  });
  /** Every object and list reachable from v, by path. */
  const containers = (v: unknown, path = '', out = new Map<object, string>()) => {
    if (v && typeof v === 'object') {
      out.set(v, path);
      for (const [k, x] of Object.entries(v)) containers(x, `${path}/${k}`, out);
    }
    return out;
  };
  const shared = (a: unknown, b: unknown) => [...containers(a).entries()].filter(([o]) => containers(b).has(o)).map(([, p]) => p);

  it('are deep: undo and redo give back each state exactly, no copy holding an object or list of another state', () => {
    store.replaceSlides([rich()]);
    const [bg, img, text] = store.currentSlide()!.elements;
    const states = [structuredClone(store.currentSlide()!.elements)];
    const live = [store.currentSlide()!.elements];
    const changes: Array<[string, Record<string, unknown>]> = [
      [text.id, { content: 'Hello!', styledRuns: [{ start: 0, end: 6, fill: '#0f0' }] }],
      [img.id, { responsiveSrc: { '1290x2796': 'data:image/png;base64,DDDD', '2048x2732': 'data:image/png;base64,EEEE' } }],
      [bg.id, { image: null }],
    ];
    for (const [id, fields] of changes) {
      store.updateElementProps(id, fields);
      states.push(structuredClone(store.currentSlide()!.elements));
      live.push(store.currentSlide()!.elements);
    }
    for (let i = states.length - 2; i >= 0; i--) {
      store.undo();
      const now = store.currentSlide()!.elements;
      expect(now, `undo to state ${i}`).toEqual(states[i]);
      for (const other of live) expect(shared(now, other), `undo to state ${i}`).toEqual([]);
      live.push(now);
    }
    for (let i = 1; i < states.length; i++) {
      store.redo();
      const now = store.currentSlide()!.elements;
      expect(now, `redo to state ${i}`).toEqual(states[i]);
      for (const other of live) expect(shared(now, other), `redo to state ${i}`).toEqual([]);
      live.push(now);
    }
  });

  it('are deep in a duplicated slide, a template applied and a new slide\'s background', () => {
    const template = rich();
    store.replaceSlides([rich()]);
    store.applyTemplate(template);
    expect(store.currentSlide()).toEqual(template);
    expect(shared(store.currentSlide(), template)).toEqual([]);
    store.duplicateSlide();
    const [first, copy] = store.slides();
    expect({ ...copy, name: first.name }).toEqual(first);
    expect(shared(copy, first)).toEqual([]);
    store.addSlide();
    const added = store.currentSlide()!.elements[0];
    expect(added).toEqual(first.elements[0]);
    expect(shared(added, first)).toEqual([]);
  });

  it("share a picture's text: fifty steps on a slide with a 4 MB picture take less than one more copy of it", () => {
    const size = 4 << 20;
    // One flat string, as a project's JSON gives it.
    const picture = Buffer.alloc(size, 'A').fill('data:image/png;base64,', 0, 22).toString('latin1');
    const slide = slideOf('Photo');
    slide.elements[1].props.src = picture;
    store.replaceSlides([slide]);
    const text = store.currentSlide()!.elements[2];
    const before = getHeapStatistics().used_heap_size;
    for (let i = 0; i < 50; i++) store.updateElementProps(text.id, { content: `typed ${i}` });
    const grown = getHeapStatistics().used_heap_size - before;
    expect(store.historySizes().undo).toBe(50);
    expect(grown).toBeLessThan(size);
    store.undo();
    expect(store.currentSlide()!.elements[1].props.src).toBe(picture);
  });
});

describe('resources', () => {
  it('escapes family names in the font rules', () => {
    expect(fontFaceRules(['Inter', 'My "Quoted" \\ Font'])).toBe(
      '@font-face { font-family: "Inter"; src: local("Inter"); }\n' +
        '@font-face { font-family: "My \\"Quoted\\" \\\\ Font"; src: local("My \\"Quoted\\" \\\\ Font"); }',
    );
  });
  it.each([
    [4000, 3000, [2048, 1536]],
    [1000, 4000, [683, 2732]],
    [500, 500, [500, 500]],
    [2048, 2732, [2048, 2732]],
  ])('bounds %i × %i to %j', (w, h, want) => {
    expect(boundedSize(w, h)).toEqual(want);
  });
});
