import { createRoot } from 'solid-js';
import { describe, expect, it } from 'vitest';
import { deltaLook, scoreLook } from './badges';
import { pageNumbers } from './pagination';
import {
  closedLabel,
  filterOptions,
  hasSearch,
  initialScroll,
  multiSummary,
  opensUpwards,
  selectAllResult,
  toggleValue,
  visibleRange,
} from './selectLogic';
import { useDebouncedText, type Timers } from './useDebouncedText';

describe('page numbers', () => {
  it.each([
    [1, 1, [1]],
    [7, 4, [1, 2, 3, 4, 5, 6, 7]],
    [8, 1, [1, 2, '...', 8]],
    [10, 5, [1, '...', 4, 5, 6, '...', 10]],
    [10, 9, [1, '...', 8, 9, 10]],
    [10, 3, [1, 2, 3, 4, '...', 10]],
    [10, 4, [1, '...', 3, 4, 5, '...', 10]],
    [10, 10, [1, '...', 9, 10]],
    [0, 1, []],
  ])('%i pages on page %i', (n, c, want) => {
    expect(pageNumbers(n, c)).toEqual(want);
  });
});

describe('score and delta badges', () => {
  it.each([
    [100, 'high', 'HIGH'],
    [70, 'high', 'HIGH'],
    [69.6, 'medium', 'MED'],
    [40, 'medium', 'MED'],
    [39.9, 'low', 'LOW'],
    [0, 'low', 'LOW'],
  ])('score %d is %s', (score, cls, label) => {
    expect(scoreLook(score).cls).toBe(cls);
    expect(scoreLook(score).label).toBe(label);
  });

  it.each([
    [5, '+5', 'accent'],
    [-3, '-3', 'danger'],
    [0, '0', 'fg-hint'],
  ])('delta %d reads %s', (d, text, colour) => {
    expect(deltaLook(d).text).toBe(text);
    expect(deltaLook(d).colours).toContain(colour);
  });
});

const opts = (n: number) => Array.from({ length: n }, (_, i) => ({ value: `v${i}`, label: `Option ${i}` }));

describe('Select rules', () => {
  it('offers a search field only above 8 options', () => {
    expect(hasSearch(8)).toBe(false);
    expect(hasSearch(9)).toBe(true);
  });

  it('shows the matching label, else the placeholder, else "Select..."; numbers match their text', () => {
    const o = [
      { value: 1, label: 'One' },
      { value: 2, label: 'Two' },
    ];
    expect(closedLabel(o, '2')).toBe('Two');
    expect(closedLabel(o, 3, 'Pick')).toBe('Pick');
    expect(closedLabel(o, 'x')).toBe('Select...');
    expect(closedLabel(o, null)).toBe('Select...');
  });

  it('filters on label or value, ignoring case', () => {
    const o = [
      { value: 'ja', label: 'Japanese' },
      { value: 'en', label: 'English' },
      { value: 'de', label: 'German' },
    ];
    expect(filterOptions(o, 'JA').map((x) => x.value)).toEqual(['ja']);
    expect(filterOptions(o, 'en').map((x) => x.value)).toEqual(['en']);
    expect(filterOptions(o, 'an').map((x) => x.value)).toEqual(['ja', 'de']);
  });

  it('renders every row up to 50 and only those near the view above', () => {
    expect(visibleRange(50, 600)).toEqual({ start: 0, end: 50 });
    expect(visibleRange(51, 0)).toEqual({ start: 0, end: 13 });
    expect(visibleRange(200, 3000)).toEqual({ start: 95, end: 113 });
    expect(visibleRange(51, 1500)).toEqual({ start: 45, end: 51 });
  });

  it('scrolls the chosen row to the middle', () => {
    expect(initialScroll(0)).toBe(0);
    expect(initialScroll(3)).toBe(0);
    expect(initialScroll(10)).toBe(195);
    expect(initialScroll(-1)).toBe(0);
  });

  it('opens upwards only when below is short and above is larger', () => {
    expect(opensUpwards(200, 500, 288)).toBe(true);
    expect(opensUpwards(200, 100, 288)).toBe(false);
    expect(opensUpwards(300, 500, 288)).toBe(false);
  });
});

describe('MultiSelect rules', () => {
  const o28 = opts(28);
  it.each([
    [[], undefined, 'Select...'],
    [[], 'Languages', 'Languages'],
    [['v2', 'v0'], undefined, 'Option 0, Option 2'],
    [['v0', 'v1', 'v2'], undefined, 'Option 0, Option 1, Option 2'],
    [['v0', 'v1', 'v2', 'v3'], undefined, '4 selected'],
    [o28.map((x) => x.value), undefined, 'All (28)'],
  ])('%j summarises as %s', (sel, ph, want) => {
    expect(multiSummary(o28, sel as string[], ph)).toBe(want);
  });

  it('select all passes every value in order; deselect all keeps the first option', () => {
    expect(selectAllResult(o28, ['v5'])).toEqual(o28.map((x) => x.value));
    expect(selectAllResult(o28, o28.map((x) => x.value).reverse())).toEqual(['v0']);
    expect(selectAllResult([], [])).toEqual([]);
  });

  it('a row toggles its value, appending at the end', () => {
    expect(toggleValue(['a', 'b'], 'a')).toEqual(['b']);
    expect(toggleValue(['b'], 'a')).toEqual(['b', 'a']);
  });
});

function fakeTimers() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; fn: () => void }>();
  const timers: Timers = {
    set: (fn, ms) => {
      const id = next++;
      pending.set(id, { at: now + ms, fn });
      return id;
    },
    clear: (h) => pending.delete(h as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...pending].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= now) {
        pending.delete(id);
        t.fn();
      }
    }
  };
  return { timers, advance, pendingCount: () => pending.size };
}

describe('useDebouncedText', () => {
  it('three quick letters change the debounced value once, 300 ms after the last', () => {
    const { timers, advance } = fakeTimers();
    createRoot((dispose) => {
      const [debounced, set, immediate] = useDebouncedText('', 300, timers);
      const seen: string[] = [];
      set('a');
      advance(100);
      set('ab');
      advance(100);
      set('abc');
      expect(immediate()).toBe('abc');
      expect(debounced()).toBe('');
      advance(299);
      expect(debounced()).toBe('');
      advance(1);
      seen.push(debounced());
      expect(seen).toEqual(['abc']);
      dispose();
    });
  });

  it('drops a pending update when its owner goes away', () => {
    const { timers, advance, pendingCount } = fakeTimers();
    let read!: () => string;
    createRoot((dispose) => {
      const [debounced, set] = useDebouncedText('x', 300, timers);
      read = debounced;
      set('y');
      dispose();
    });
    expect(pendingCount()).toBe(0);
    advance(1000);
    expect(read()).toBe('x');
  });
});
