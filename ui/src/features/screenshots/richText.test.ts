import { describe, expect, it } from 'vitest';
import { createBackground, createText } from '../../canvas';
import { cleanText, currentValue, htmlText, isBold, pastedText, projectPalette, runPieces, styleRange } from './richText';

describe('styleRange', () => {
  it('cuts overlapped runs around the selection and merges their attributes', () => {
    const runs = [{ start: 0, end: 10, fontWeight: 'bold' }];
    expect(styleRange(runs, 5, 15, { fontStyle: 'italic' })).toEqual([
      { start: 0, end: 5, fontWeight: 'bold' },
      { start: 5, end: 15, fontWeight: 'bold', fontStyle: 'italic' },
    ]);
  });
  it('keeps runs outside and the tail of a run past the end, later runs winning', () => {
    const runs = [
      { start: 0, end: 2, fill: '#111' },
      { start: 3, end: 6, fill: '#222' },
      { start: 6, end: 12, fill: '#333', underline: true },
    ];
    expect(styleRange(runs, 4, 8, { fontWeight: '900' })).toEqual([
      { start: 0, end: 2, fill: '#111' },
      { start: 3, end: 4, fill: '#222' },
      { start: 4, end: 8, fill: '#333', underline: true, fontWeight: '900' },
      { start: 8, end: 12, fill: '#333', underline: true },
    ]);
  });
});

describe('current value and weights', () => {
  const own = { color: '#fff', fontWeight: 'bold', fontStyle: 'normal', underline: false };
  it('reads the first run covering the selection, else the element', () => {
    const runs = [{ start: 2, end: 9, fontWeight: '900', fill: '#f00' }];
    expect(currentValue(runs, 3, 5, 'fontWeight', own)).toBe('900');
    expect(currentValue(runs, 3, 5, 'color', own)).toBe('#f00');
    expect(currentValue(runs, 1, 5, 'fontWeight', own)).toBe('bold');
    expect(currentValue(runs, 3, 3, 'fontWeight', own)).toBe('bold');
    expect([isBold('bold'), isBold('900'), isBold('700'), isBold('600'), isBold('normal')]).toEqual([true, true, true, false, false]);
  });
  it('cuts content into run pieces; runs stay on their offsets', () => {
    expect(runPieces('ab cd', [{ start: 3, end: 5, fill: '#0f0', underline: true }], own)).toEqual([
      { text: 'ab ', color: '#fff', fontWeight: 'bold', fontStyle: 'normal', underline: false },
      { text: 'cd', color: '#0f0', fontWeight: 'bold', fontStyle: 'normal', underline: true },
    ]);
    // typing in front of the coloured word: the colour stays on the old positions
    expect(runPieces('xab cd', [{ start: 3, end: 5, fill: '#0f0' }], own).map((p) => p.text)).toEqual(['xab', ' c', 'd']);
  });
});

describe('projectPalette', () => {
  it('lists colours in order of first use, case-insensitively once', () => {
    const slides = [
      {
        width: 1, height: 1,
        elements: [
          createBackground({ fill: '#ABC', fillStack: { direction: 'vertical', segments: [{ percent: 50, color: '#111', stops: [{ color: '#222', position: 0 }] }] } }),
          createText({ color: '#abc', styledRuns: [{ start: 0, end: 1, fill: '#333' }] }),
        ],
      },
      { width: 1, height: 1, elements: [createBackground({ fill: '#444', gradient: { type: 'linear', stops: [{ color: '#555', position: 0 }] } })] },
    ];
    expect(projectPalette(slides)).toEqual(['#ABC', '#111', '#222', '#333', '#444', '#555']);
  });
});

describe('pasted text', () => {
  it('turns every kind of line end into "\\n" and drops what takes no room, keeping what shapes text', () => {
    const cases: Array<[string, string]> = [
      ['a\r\nb\rc\nd', 'a\nb\nc\nd'],
      ['line\u2028sep\u2029para\u0085next', 'line\nsep\npara\nnext'],
      ['zero\u200bwidth\ufeff mark\u200e\u202agone\u2060\u0007', 'zerowidth markgone'],
      // joiners, variation selectors, no-break and soft hyphens, tabs and astral characters stay
      ['👩\u200d👩\u200d👧 ❤\ufe0f a\u00a0b\u00adc\td 𝐁', '👩\u200d👩\u200d👧 ❤\ufe0f a\u00a0b\u00adc\td 𝐁'],
    ];
    for (const [raw, want] of cases) expect(cleanText(raw), JSON.stringify(raw)).toBe(want);
  });
  it('takes the plain text when there is one, else the text of the markup', () => {
    const parse = (html: string) => ({ nodeType: 3, data: `<${html}>` }) as unknown as Node;
    expect(pastedText('plain\r\n', '<b>x</b>', parse)).toBe('plain\n');
    expect(pastedText('', 'b', parse)).toBe('<b>');
    expect(pastedText('', '', parse)).toBe('');
  });
});

describe('text of markup', () => {
  // Just the parts of parsed nodes that htmlText reads (both ways to children).
  type Fake = { nodeType: number; nodeName?: string; data?: string; parentNode?: Fake | null; childNodes: Fake[]; attrs?: Record<string, string> };
  const t = (data: string): Fake => ({ nodeType: 3, data, childNodes: [] });
  const e = (name: string, ...kids: Array<Fake | string | Record<string, string>>): Fake => {
    const attrs = kids[0] && typeof kids[0] === 'object' && !('nodeType' in kids[0]) ? (kids.shift() as Record<string, string>) : {};
    const el: Fake = { nodeType: 1, nodeName: name, attrs, childNodes: [] };
    for (const k of kids as Array<Fake | string>) {
      const child = typeof k === 'string' ? t(k) : k;
      child.parentNode = el;
      el.childNodes.push(child);
    }
    return el;
  };
  const node = (f: Fake): Node => {
    const n: any = { nodeType: f.nodeType, nodeName: f.nodeName, data: f.data, childNodes: f.childNodes.map(node) };
    if (f.attrs) {
      n.getAttribute = (k: string) => f.attrs![k] ?? null;
      n.hasAttribute = (k: string) => k in f.attrs!;
      n.hasAttributes = () => Object.keys(f.attrs!).length > 0;
    }
    n.firstChild = n.childNodes[0] ?? null;
    n.childNodes.forEach((c: any, i: number) => {
      c.parentNode = n;
      c.nextSibling = n.childNodes[i + 1] ?? null;
    });
    return n as Node;
  };
  const frag = (...kids: Fake[]): Fake => ({ nodeType: 11, childNodes: kids });

  it('reads lines, spaces and breaks as they are drawn', () => {
    const cases: Array<[string, Fake, string]> = [
      ['breaks and bold', frag(t('Hello '), e('B', 'bold'), e('BR'), t('world')), 'Hello bold\nworld'],
      ['paragraphs', frag(e('P', 'First  paragraph '), e('P', ' Second\n paragraph')), 'First paragraph\nSecond paragraph'],
      // spaces before a break go, also when they come in several nodes
      ['spaces before breaks', frag(t('a '), e('SPAN', ' '), e('I', '  '), e('BR'), t('b   '), e('SPAN', ' '), e('DIV', 'c '), t('  ')), 'a\nb\nc'],
      ['empty lines by <br> only', frag(e('DIV', 'x'), e('DIV'), e('DIV', e('BR')), e('DIV', 'y'), e('BR'), e('BR')), 'x\n\ny\n\n'],
      ['pre keeps its spaces inside lines', frag(e('PRE', '  a   b  \n  c  '), t('d')), '  a   b  \n  c\nd'],
      ['cells apart on their row', frag(e('TABLE', e('TR', e('TD', 'one'), e('TD', 'two ')), e('TR', e('TH', 'three')))), 'one two\nthree'],
      ['hidden parts', frag(e('SCRIPT', 'x()'), e('SPAN', { hidden: '' }, 'no'), e('SPAN', { style: 'display: none' }, 'no'), t('shown')), 'shown'],
      ['converted spaces', frag(t('a'), e('SPAN', { class: 'Apple-converted-space' }, '\u00a0'), t('b\u00a0c')), 'a b\u00a0c'],
      ['only white space', frag(t('   '), e('P', ' '), e('BR')), ''],
    ];
    for (const [name, root, want] of cases) expect(htmlText(node(root)), name).toBe(want);
  });
});
