import { describe, expect, it } from 'vitest';
import {
  EDITOR_OPTIONS,
  RENDER_PAGE_OPTIONS,
  SCRIPT_FALLBACK_FAMILIES,
  buildSegments,
  drawStyledText,
  fontFamilyText,
  getFillStyle,
  imageSource,
  renderTemplateScaled,
  roundRect,
  scaleProps,
  type TextStyle,
} from './draw';
import { measureTextHeight, setMeasuringContext } from './engine';
import { FakeContext, asCtx } from './fake-context.test-support';
import type { Slide, StyledRun } from './types';

// A canvas font as drawing sets it: the family, then the fonts for scripts it lacks.
const font = (text: string) => `${text}, ${SCRIPT_FALLBACK_FAMILIES}`;

const style = (over: Partial<TextStyle> = {}): TextStyle => ({
  fontSize: 10,
  fontFamily: 'sans-serif',
  fontWeight: 'bold',
  fontStyle: 'normal',
  color: '#fff',
  lineHeight: 1,
  width: 100,
  textAlign: 'center',
  textDecoration: '',
  ...over,
});

const texts = (fake: FakeContext) =>
  fake.calls.filter((c) => c.op === 'fillText').map((c) => [c.args[0], c.args[1], c.args[2], c.fillStyle]);

describe('scaling', () => {
  it('scales a text and an image from the design size to a store size', () => {
    const sx = 1284 / 1290;
    const sy = 2778 / 2796;
    const text = scaleProps('text', { x: 645, y: 300, width: 1100, height: 140, fontSize: 108 }, sx, sy);
    expect(text.fontSize).toBe(107);
    expect(text.width).toBeCloseTo(1100 * sx, 9);
    expect(text.height).toBeCloseTo(140 * Math.min(sx, sy), 9);
    expect(text.x).toBeCloseTo(645 * sx, 9);
    const image = scaleProps('image', { width: 900, height: 1900, borderRadius: 40, shadowOffsetY: 10 }, sx, sy);
    expect(image.width).toBeCloseTo(900 * sx, 9);
    expect(image.height).toBeCloseTo(1900 * sy, 9);
    expect(image.borderRadius).toBeCloseTo(40 * Math.min(sx, sy), 9);
    expect(image.shadowOffsetY).toBeCloseTo(10 * sy, 9);
    expect(image.x).toBe(0);
  });

  it('keeps sizes of fixed elements but moves them, and a fixed text still scales its width', () => {
    const image = scaleProps('image', { scaleSize: 'fixed', x: 100, width: 400, height: 600, borderWidth: 4, shadowBlur: 20 }, 2, 3);
    expect(image).toMatchObject({ x: 200, y: 0, width: 400, height: 600, borderWidth: 4, shadowBlur: 20 });
    const text = scaleProps('text', { scaleSize: 'fixed', width: 500, height: 80, fontSize: 56 }, 2, 3);
    expect(text).toMatchObject({ width: 1000, height: 80, fontSize: 56 });
  });

  it('leaves absent members absent, and a present fontSize of 0 becomes 48 before scaling', () => {
    const p = scaleProps('text', { content: 'x' }, 2, 2);
    expect('fontSize' in p).toBe(false);
    expect('width' in p).toBe(false);
    expect(scaleProps('text', { fontSize: 0 }, 2, 2).fontSize).toBe(96);
  });
});

describe('fills', () => {
  it('uses a gradient only with at least two stops, else the plain colour', () => {
    const fake = new FakeContext();
    const cases: [object, string | null][] = [
      [{ type: 'linear', stops: [{ position: 0, color: '#000' }, { position: 100, color: '#fff' }] }, 'linear'],
      [{ type: 'radial', stops: [{ position: 0, color: '#000' }, { position: 50, color: '#fff' }] }, 'radial'],
      [{ type: 'linear', stops: [{ position: 0, color: '#000' }], color: '#123456' }, null],
      [{ type: 'solid', color: '#abcdef' }, null],
    ];
    for (const [seg, kind] of cases) {
      const fill = getFillStyle(asCtx(fake), seg as any, 0, 0, 100, 200) as any;
      if (kind) expect(fill.kind).toBe(kind);
      else expect(fill).toBe((seg as any).color);
    }
    expect(getFillStyle(asCtx(fake), { percent: 10 }, 0, 0, 1, 1)).toBe('#000000');
  });

  it('runs a band gradient of angle 90 from the band top to its bottom', () => {
    const fake = new FakeContext();
    const g = getFillStyle(asCtx(fake), { percent: 50, type: 'linear', angle: 90, stops: [{ position: 0, color: 'red' }, { position: 100, color: 'blue' }] }, 0, 100, 200, 400) as any;
    const [x0, y0, x1, y1] = g.args;
    expect([x0, y0, x1, y1].map((v: number) => Math.round(v))).toEqual([100, 100, 100, 500]);
    expect(g.stops).toEqual([[0, 'red'], [1, 'blue']]);
  });

  it('throws for a slide without elements and for a gradient without stops', () => {
    const fake = new FakeContext();
    expect(() => renderTemplateScaled(asCtx(fake), { width: 10, height: 10 } as Slide, 10, 10, new Map())).toThrow();
    const slide: Slide = { width: 10, height: 10, elements: [{ id: 'b', type: 'background', props: { gradient: { type: 'linear' } } }] };
    expect(() => renderTemplateScaled(asCtx(fake), slide, 10, 10, new Map())).toThrow();
  });
});

describe('roundRect', () => {
  it('limits the radius to half the smaller side and draws a plain rectangle for 0', () => {
    const fake = new FakeContext();
    roundRect(asCtx(fake), 0, 0, 150, 300, 100);
    expect(fake.calls[1]).toMatchObject({ op: 'moveTo', args: [75, 0] });
    fake.calls = [];
    roundRect(asCtx(fake), 0, 0, 150, 300, 0);
    expect(fake.calls.map((c) => c.op)).toEqual(['beginPath', 'rect']);
  });
});

describe('text', () => {
  it('wraps plain text at blanks and centres the block on y', () => {
    const fake = new FakeContext();
    // "Hello wonderful" is 150 wide; "Hello wonderful world" 210.
    drawStyledText(asCtx(fake), 'Hello wonderful world', 500, 300, style({ width: 160, fontSize: 20, lineHeight: 1.5 }));
    expect(texts(fake)).toEqual([
      ['Hello wonderful', 500 - 75, 300 - 15, '#fff'],
      ['world', 500 - 25, 300 + 15, '#fff'],
    ]);
  });

  it('breaks a word wider than the box between characters, plain and styled alike', () => {
    const fake = new FakeContext();
    drawStyledText(asCtx(fake), 'abcdefghijkl', 0, 0, style({ width: 50, textAlign: 'left' }));
    expect(texts(fake).map((t) => t[0])).toEqual(['abcde', 'fghij', 'kl']);
    fake.calls = [];
    drawStyledText(asCtx(fake), 'abcdefghijkl', 0, 0, style({ width: 50, textAlign: 'left', styledRuns: [{ start: 0, end: 2, fill: 'red' }] }));
    expect(texts(fake).map((t) => t[0])).toEqual(['ab', 'cde', 'fghij', 'kl']);
  });

  // Lines as texts, 10 px a code point; runs give the batches drawn apart ("|").
  const lineTable: [string, string, number, StyledRun[], string[]][] = [
    ['keeps a word that fits whole, styled or not', 'ab cdefgh ij', 60, [{ start: 4, end: 6, fill: 'red' }], ['ab', 'c|de|fgh', 'ij']],
    ['breaks Japanese at word boundaries, never before 、 or 。', '毎日の習慣を記録して、より良い自分に。', 60, [], ['毎日の習慣を', '記録して、', 'より良い自分', 'に。']],
    ['does not start a line with a small kana or the prolonged sound mark', 'チョコレートケーキ', 20, [], ['チョ', 'コ', 'レー', 'ト', 'ケー', 'キ']],
    ['moves a run boundary inside a cluster to its edge', 'দিন ট্রেন', 1000, [{ start: 1, end: 6, fill: 'red' }], ['দি|ন ট্রে|ন']],
    ['keeps text that fits at blanks on its blank lines', 'Die Gewohnheits-App heute', 150, [], ['Die', 'Gewohnheits-App', 'heute']],
    ['breaks a hyphenated piece wider than the box after the hyphen', 'Gewohnheits-Apps', 130, [], ['Gewohnheits-', 'Apps']],
    ['starts a new line at a line break, which is not drawn', 'ab cd\nef', 1000, [], ['ab cd', 'ef']],
    ['takes a carriage return and line feed as one line break', 'ab\r\ncd', 1000, [], ['ab', 'cd']],
    ['keeps the offsets of runs after a line break', 'ab\ncd ef', 1000, [{ start: 4, end: 5, fill: 'red' }], ['ab', 'c|d| ef']],
    ['wraps each line of a text with line breaks on its own', 'ab cd\nef gh ij', 50, [], ['ab cd', 'ef gh', 'ij']],
    ['never ends a line with a Thai vowel written before its consonant', 'น้ำใจ', 40, [], ['น้ำ', 'ใจ']],
    ['splits a long Thai word after a syllable, not inside one', 'ผู้ใหญ่', 60, [], ['ผู้', 'ใหญ่']],
    ['keeps a Thai vowel with the consonant it is written before', 'การเปลี่ยนแปลง', 80, [], ['การ', 'เปลี่ยน', 'แปลง']],
    ['breaks at a soft hyphen and draws it as "-" there', 'Kraft\u00adfahrzeug\u00adhaftpflicht', 140, [], ['Kraftfahrzeug-', 'haftpflicht']],
    ['draws no soft hyphen where no line ends', 'Kraft\u00adfahrzeug', 1000, [], ['Kraftfahrzeug']],
    ['never gives a line of only the hyphen for a soft hyphen that starts a word', '\u00adabc', 20, [], ['ab', 'c']],
    ['never gives a line of only the hyphen after a blank', 'ab \u00adcde', 20, [], ['ab', 'cd', 'e']],
    ['breaks before a soft hyphen whose "-" does not fit, never at it without the "-"', 'abcd\u00adefgh', 40, [], ['abc', 'd-', 'efgh']],
  ];
  it.each(lineTable)('%s', (_name, content, width, styledRuns, expected) => {
    const fake = new FakeContext();
    drawStyledText(asCtx(fake), content, 0, 0, style({ width, styledRuns }));
    const lines = new Map<unknown, string[]>();
    for (const [text, , y] of texts(fake)) lines.set(y, [...(lines.get(y) ?? []), text as string]);
    expect([...lines.values()].map((parts) => parts.join('|'))).toEqual(expected);
  });

  it('lays out a text of any length', () => {
    const fake = new FakeContext();
    const content = Array.from({ length: 300 }, (_, i) => `w${i}`).join(' ');
    drawStyledText(asCtx(fake), content, 0, 0, style({ width: 40 }));
    expect(texts(fake)).toHaveLength(300);
    setMeasuringContext(asCtx(new FakeContext()));
    try {
      expect(measureTextHeight(content, 10, 'sans-serif', 'bold', 'normal', 40, 1.2)).toBe(3600);
    } finally {
      setMeasuringContext(null);
    }
  });

  it('gives an empty line for each further line break, and measures them', () => {
    const fake = new FakeContext();
    drawStyledText(asCtx(fake), 'ab\n\ncd\n', 0, 0, style());
    // Four lines of 10 px centred on 0: "ab", "", "cd", "".
    expect(texts(fake).map((t) => [t[0], t[2]])).toEqual([
      ['ab', -15],
      ['cd', 5],
    ]);
    setMeasuringContext(asCtx(new FakeContext()));
    try {
      expect(measureTextHeight('ab\n\ncd\n', 10, 'sans-serif', 'bold', 'normal', 100, 1)).toBe(40);
      expect(measureTextHeight('ab\ncd', 10, 'sans-serif', 'bold', 'normal', 100, 1)).toBe(20);
    } finally {
      setMeasuringContext(null);
    }
  });

  it('places a line by its width without the blanks that end it', () => {
    // [align, content, [text, x] per drawn piece] in a box of 100 at x 0.
    const cases: [string, string, [string, number][]][] = [
      ['center', 'Hello ', [['Hello', -25]]],
      ['right', 'Hello  ', [['Hello', 0]]],
      ['center', 'ab \ncd', [['ab', -10], ['cd', -10]]],
    ];
    for (const [textAlign, content, expected] of cases) {
      const fake = new FakeContext();
      drawStyledText(asCtx(fake), content, 0, 0, style({ textAlign, width: 100 }));
      expect(texts(fake).map((t) => [t[0], t[1]]), `${textAlign} ${JSON.stringify(content)}`).toEqual(expected);
    }
  });

  it('breaks styled text at the last blank, drops it, and aligns left and right', () => {
    const fake = new FakeContext();
    const runs = [{ start: 4, end: 7, fill: 'red' }];
    drawStyledText(asCtx(fake), 'one two three', 100, 0, style({ width: 90, textAlign: 'right', styledRuns: runs }));
    // Line 1 "one two" (70 wide), line 2 "three" (50 wide), right edge at 100 + 45.
    expect(texts(fake)).toEqual([
      ['one ', 75, -5, '#fff'],
      ['two', 115, -5, 'red'],
      ['three', 95, 5, '#fff'],
    ]);
  });

  it('underlines only what asks for it: the element without runs, a run only by its own flag', () => {
    const fake = new FakeContext();
    drawStyledText(asCtx(fake), 'ab cd', 0, 0, style({ textDecoration: 'underline', styledRuns: [{ start: 0, end: 2, fill: 'red' }] }));
    const strokes = fake.calls.filter((c) => c.op === 'moveTo');
    expect(strokes).toHaveLength(1);
    expect(strokes[0].args).toEqual([0 - 25 + 20, 3.5]);
    fake.calls = [];
    drawStyledText(asCtx(fake), 'ab cd', 0, 0, style({ styledRuns: [{ start: 0, end: 2, underline: true }] }));
    expect(fake.calls.filter((c) => c.op === 'moveTo').map((c) => c.args)).toEqual([[-25, 3.5]]);
  });

  it('sets a font only when it changes', () => {
    const fake = new FakeContext();
    drawStyledText(asCtx(fake), 'aaaa bbbb', 0, 0, style({ styledRuns: [{ start: 5, end: 9, fontWeight: '900' }] }));
    expect(fake.fontSets).toEqual(['bold 10px sans-serif', '900 10px sans-serif', 'bold 10px sans-serif', '900 10px sans-serif'].map(font));
  });

  it('keeps the family and the style when the browser refuses only the weight', () => {
    // As CSS takes a font text: only keyword and numeric weights.
    const refuses = (f: string) => !/^(italic )?(normal|bold|bolder|lighter|[1-9][0-9]{0,2}) \d+px /.test(f);
    const cases: [string, string, string][] = [
      ['heavy', 'normal', '900 10px "Weight Test 1"'],
      ['Black', 'normal', '900 10px "Weight Test 1"'],
      ['extra-bold', 'normal', '800 10px "Weight Test 1"'],
      ['ExtraBold', 'italic', 'italic 800 10px "Weight Test 1"'],
      ['ultra bold', 'normal', '800 10px "Weight Test 1"'],
      ['semi-bold', 'normal', '600 10px "Weight Test 1"'],
      ['demibold', 'normal', '600 10px "Weight Test 1"'],
      ['medium', 'italic', 'italic 500 10px "Weight Test 1"'],
      ['regular', 'normal', 'normal 10px "Weight Test 1"'],
      ['light', 'normal', '300 10px "Weight Test 1"'],
      ['extra-light', 'normal', '200 10px "Weight Test 1"'],
      ['UltraLight', 'normal', '200 10px "Weight Test 1"'],
      ['thin', 'normal', '100 10px "Weight Test 1"'],
      ['hairline', 'normal', '100 10px "Weight Test 1"'],
      ['fat', 'italic', 'italic normal 10px "Weight Test 1"'],
    ];
    for (const [fontWeight, fontStyle, taken] of cases) {
      const fake = new FakeContext();
      fake.refuses = refuses;
      drawStyledText(asCtx(fake), 'Hi', 0, 0, style({ fontFamily: 'Weight Test 1', fontWeight, fontStyle }));
      expect(fake.calls.find((c) => c.op === 'fillText')!.font, fontWeight).toBe(font(taken));
    }
  });

  it('builds segments around runs with the element style as fallback', () => {
    const segs = buildSegments('Hello big world', [{ start: 6, end: 9, fill: 'red', fontStyle: 'italic' }], style({ textDecoration: 'underline' }));
    expect(segs).toEqual([
      { text: 'Hello ', fill: '#fff', fontWeight: 'bold', fontStyle: 'normal', underline: true },
      { text: 'big', fill: 'red', fontWeight: 'bold', fontStyle: 'italic', underline: false },
      { text: ' world', fill: '#fff', fontWeight: 'bold', fontStyle: 'normal', underline: true },
    ]);
  });

  it('ignores a run without numeric bounds, drawing the rest of the text as it would without it', () => {
    const bad = [{ fill: '#ff0000' }, { start: 'x', end: 2, fill: 'blue' }, { start: 0, end: null }, null] as unknown as StyledRun[];
    expect(buildSegments('Hello', [...bad, { start: 1, end: 2, fill: 'red' }], style()).map((s) => [s.text, s.fill])).toEqual([
      ['H', '#fff'],
      ['e', 'red'],
      ['llo', '#fff'],
    ]);
    const plain = new FakeContext();
    drawStyledText(asCtx(plain), 'Hello world', 0, 0, style({ width: 1000 }));
    const ignored = new FakeContext();
    drawStyledText(asCtx(ignored), 'Hello world', 0, 0, style({ width: 1000, styledRuns: bad }));
    expect(texts(ignored)).toEqual(texts(plain));
    expect(texts(plain).map((t) => t[0])).toEqual(['Hello world']);
  });

  it('draws text defaults: 48 px bold sans-serif, shadow blur 10 and offset 4 for false values', () => {
    const fake = new FakeContext();
    const slide: Slide = {
      width: 100,
      height: 100,
      elements: [{ id: 't', type: 'text', props: { content: 'Hi', shadow: true, shadowBlur: 0, shadowOffsetY: 0 } }],
    };
    renderTemplateScaled(asCtx(fake), slide, 200, 200, new Map());
    const drawn = fake.calls.find((c) => c.op === 'fillText')!;
    expect(drawn.font).toBe(font('bold 48px sans-serif'));
    expect(drawn.shadowBlur).toBe(10);
    expect(drawn.shadowOffsetY).toBe(4);
  });
});

describe('editor differences', () => {
  it('quotes every family name that is not a generic family, on both paths', () => {
    const cases: [string, string][] = [
      ['Source Sans 3', '"Source Sans 3"'],
      ['Exo 2, sans-serif', '"Exo 2", sans-serif'],
      ['M PLUS Rounded 1c', '"M PLUS Rounded 1c"'],
      ['Helvetica Neue', '"Helvetica Neue"'],
      ['Inter, system-ui, sans-serif', '"Inter", system-ui, sans-serif'],
      ['"Open Sans",Noto Sans', '"Open Sans", "Noto Sans"'],
      ["'Open Sans', serif", "'Open Sans', serif"],
      ['"Foo, Bar", Baz', '"Foo, Bar", "Baz"'],
      ['My "Best" Font', '"My \\"Best\\" Font"'],
      ['Back\\slash', '"Back\\\\slash"'],
      ['Serif, MONOSPACE, cursive, fantasy, ui-rounded, math, emoji, fangsong', 'Serif, MONOSPACE, cursive, fantasy, ui-rounded, math, emoji, fangsong'],
      ['Inter, ', '"Inter"'],
      ['', 'sans-serif'],
    ];
    for (const [family, text] of cases) expect(fontFamilyText(family), family).toBe(text);
    for (const options of [RENDER_PAGE_OPTIONS, EDITOR_OPTIONS]) {
      const fake = new FakeContext();
      drawStyledText(asCtx(fake), 'Hi', 0, 0, style({ fontFamily: 'Source Sans 3' }), options);
      expect(fake.calls.find((c) => c.op === 'fillText')!.font).toBe(font('bold 10px "Source Sans 3"'));
    }
  });

  it('takes the per-size picture only at exactly its size and only in the editor', () => {
    const p = { src: 'data:image/png;base64,A', responsiveSrc: { '1242x2208': 'data:image/png;base64,B', '1284x2778': '' } };
    expect(imageSource(p, 1242, 2208, EDITOR_OPTIONS)).toBe('data:image/png;base64,B');
    expect(imageSource(p, 1290, 2796, EDITOR_OPTIONS)).toBe('data:image/png;base64,A');
    expect(imageSource(p, 1284, 2778, EDITOR_OPTIONS)).toBe('data:image/png;base64,A');
    expect(imageSource(p, 1242, 2208, RENDER_PAGE_OPTIONS)).toBe('data:image/png;base64,A');
  });
});
