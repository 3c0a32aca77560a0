// The slide drawing rules, written once: the render page and the editor's CanvasEngine both draw
// through these functions; the editor's few differences are the options below.
import type { FillSegment, ImageMap, LoadedImage, Props, Slide, StyledRun } from './types';

export interface DrawOptions {
  // Use responsiveSrc["<width>x<height>"] of the target size instead of src.
  perSizeImages: boolean;
  // Crop "cover" pictures by objectPosition instead of centring them.
  objectPosition: boolean;
}

export const RENDER_PAGE_OPTIONS: DrawOptions = {
  perSizeImages: false,
  objectPosition: false,
};

export const EDITOR_OPTIONS: DrawOptions = {
  perSizeImages: true,
  objectPosition: true,
};

type Ctx = CanvasRenderingContext2D;

const DEG = Math.PI / 180;

// Opacity alone keeps 0; every other member falls back on any false value.
function alpha(v: unknown): number {
  return v === undefined || v === null ? 1 : (v as number);
}

export function roundRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  if (!(r > 0)) {
    ctx.rect(x, y, w, h);
    return;
  }
  r = Math.min(r, w / 2, h / 2);
  ctx.moveTo(x + r, y);
  ctx.lineTo(x + w - r, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + r);
  ctx.lineTo(x + w, y + h - r);
  ctx.quadraticCurveTo(x + w, y + h, x + w - r, y + h);
  ctx.lineTo(x + r, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - r);
  ctx.lineTo(x, y + r);
  ctx.quadraticCurveTo(x, y, x + r, y);
  ctx.closePath();
}

// A stop of the wrong kind is left out rather than failing the whole slide.
function addStops(g: CanvasGradient, stops: { position: number; color: string }[]): void {
  for (const s of stops) {
    const at = Math.min(1, Math.max(0, Number(s?.position) / 100));
    try {
      g.addColorStop(Number.isFinite(at) ? at : 0, String(s?.color));
    } catch {
      // not a colour
    }
  }
}

export function getFillStyle(
  ctx: Ctx,
  seg: FillSegment,
  x: number,
  y: number,
  w: number,
  h: number,
): string | CanvasGradient {
  const cx = x + w / 2;
  const cy = y + h / 2;
  const stops = seg.stops;
  if ((seg.type === 'linear' || seg.type === 'radial') && Array.isArray(stops) && stops.length >= 2) {
    let g: CanvasGradient;
    if (seg.type === 'linear') {
      const a = (seg.angle || 0) * DEG;
      g = ctx.createLinearGradient(
        cx - (Math.cos(a) * w) / 2,
        cy - (Math.sin(a) * h) / 2,
        cx + (Math.cos(a) * w) / 2,
        cy + (Math.sin(a) * h) / 2,
      );
    } else {
      g = ctx.createRadialGradient(cx, cy, 0, cx, cy, Math.max(w, h) / 2);
    }
    addStops(g, stops);
    return g;
  }
  return seg.color || '#000000';
}

export function renderBackground(ctx: Ctx, props: Props, W: number, H: number): void {
  const opacity = alpha(props.opacity);
  ctx.globalAlpha = opacity;
  const stack = props.fillStack;
  if (stack && Array.isArray(stack.segments) && stack.segments.length > 0) {
    let offset = 0;
    for (const seg of stack.segments as FillSegment[]) {
      const p = (seg.percent || 0) / 100;
      let band: [number, number, number, number];
      if (stack.direction === 'horizontal') {
        band = [offset, 0, W * p, H];
        offset += W * p;
      } else if (stack.direction === 'vertical') {
        band = [0, offset, W, H * p];
        offset += H * p;
      } else {
        band = [0, 0, W, H];
      }
      ctx.save();
      ctx.globalAlpha = opacity * alpha(seg.opacity);
      ctx.fillStyle = getFillStyle(ctx, seg, ...band);
      ctx.fillRect(...band);
      ctx.restore();
    }
    return;
  }
  const gradient = props.gradient;
  if (gradient) {
    let g: CanvasGradient;
    if (gradient.type === 'radial') {
      g = ctx.createRadialGradient(W / 2, H / 2, 0, W / 2, H / 2, Math.max(W, H) / 2);
    } else {
      const a = (gradient.angle || 0) * DEG;
      g = ctx.createLinearGradient(
        W / 2 - (Math.cos(a) * W) / 2,
        H / 2 - (Math.sin(a) * H) / 2,
        W / 2 + (Math.cos(a) * W) / 2,
        H / 2 + (Math.sin(a) * H) / 2,
      );
    }
    // A gradient without a stops list is a broken slide: this throws on purpose.
    if (!Array.isArray(gradient.stops)) throw new TypeError('background gradient has no stops');
    addStops(g, gradient.stops);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, W, H);
    return;
  }
  ctx.fillStyle = props.fill || '#000000';
  ctx.fillRect(0, 0, W, H);
}

// Names CSS reads as generic families; quoted, they would name a font called so.
const GENERIC_FAMILY = /^(serif|sans-serif|monospace|cursive|fantasy|system-ui|math|emoji|fangsong|ui-[a-z-]+)$/i;

// One family name as a CSS string, whatever characters it holds.
export function quoteFamilyName(name: string): string {
  return `"${name.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

// The family list as canvas font text, and as CSS takes it anywhere else (style attributes, the
// document's font loading). A bare name with a word that starts with a digit
// ("Source Sans 3") or with any other character CSS does not take in an identifier makes the
// browser refuse the whole font, so every name but a generic family is quoted; names already in
// quotes stay as written, commas inside them included.
export function fontFamilyText(family: string): string {
  const names: string[] = [];
  let i = 0;
  while (i < family.length) {
    while (i < family.length && /[\s,]/.test(family[i])) i++;
    if (i >= family.length) break;
    const q = family[i];
    let end = i;
    if (q === '"' || q === "'") {
      end++;
      while (end < family.length && family[end] !== q) end += family[end] === '\\' ? 2 : 1;
      end = Math.min(end + 1, family.length);
      let name = family.slice(i, end);
      if (name.length < 2 || !name.endsWith(q)) name += q;
      names.push(name);
    } else {
      while (end < family.length && family[end] !== ',') end++;
      const name = family.slice(i, end).trim();
      names.push(GENERIC_FAMILY.test(name) ? name : quoteFamilyName(name));
    }
    i = end;
    while (i < family.length && family[i] !== ',') i++;
  }
  return names.length ? names.join(', ') : 'sans-serif';
}

// Fonts for the store languages' scripts that design fonts lack (Japanese, Korean, Devanagari,
// Bengali, Thai) and for colour emoji, installed by scripts/setup. Listed after the design's families, so Chromium and
// WebKitGTK both take these rather than a fallback of their own choosing; Japanese comes first so
// that kanji take their Japanese forms.
export const SCRIPT_FALLBACK_FAMILIES =
  '"Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Devanagari UI", "Noto Sans Bengali UI", "Noto Sans Thai UI", "Noto Color Emoji"';

export function fontText(style: string, weight: string, size: number, family: string): string {
  return `${style === 'italic' ? 'italic ' : ''}${weight} ${size}px ${family}, ${SCRIPT_FALLBACK_FAMILIES}`;
}

// Weight words of font makers that CSS does not take, by the number they stand for; blanks,
// hyphens and case do not count ("Extra Bold", "extra-bold", "ExtraBold").
const WEIGHT_WORDS: Record<string, string> = {
  thin: '100',
  hairline: '100',
  extralight: '200',
  ultralight: '200',
  light: '300',
  regular: 'normal',
  book: 'normal',
  medium: '500',
  semibold: '600',
  demibold: '600',
  extrabold: '800',
  ultrabold: '800',
  heavy: '900',
  black: '900',
};

// A weight for a font text the browser refused with this one: its number, else normal.
function takenWeight(weight: string): string {
  return WEIGHT_WORDS[weight.toLowerCase().replace(/[\s_-]/g, '')] ?? 'normal';
}

// Font texts to try in turn: the element's; then, in case only its weight was refused, the same
// family and style with the weight as a number or normal; then its size in the fallback
// families. A font text the browser refuses leaves the context's font as it was, which for a
// fresh canvas is 10px sans-serif.
function fontCandidates(style: string, weight: string, size: number, family: string): string[] {
  const other = takenWeight(weight);
  const list = [
    fontText(style, weight, size, family),
    fontText(style, other, size, family),
    fontText(style, weight, size, 'sans-serif'),
    fontText(style, other, size, 'sans-serif'),
    fontText('normal', 'normal', size, 'sans-serif'),
  ];
  return [...new Set(list)];
}

// Whether the browser took the font text: it keeps its old font for one it refuses, so when the
// font read back has not changed, a probe font set in between tells a refusal from a font that
// reads back the same as the last one.
function takesFont(ctx: Ctx, font: string): boolean {
  const before = ctx.font;
  ctx.font = font;
  if (ctx.font !== before) return true;
  ctx.font = '1px serif';
  const probe = ctx.font;
  ctx.font = font;
  return ctx.font !== probe;
}

// Per font text asked for, the one the browser takes; the answer is the engine's, so it is kept.
const takenFonts = new Map<string, string>();

export interface TextStyle {
  fontSize: number;
  fontFamily: string;
  fontWeight: string;
  fontStyle: string;
  color: string;
  lineHeight: number;
  width: number;
  textAlign: string;
  textDecoration: string;
  styledRuns?: StyledRun[] | null;
}

export interface Segment {
  text: string;
  fill: string;
  fontWeight: string;
  fontStyle: string;
  underline: boolean;
}

// A run without numeric bounds marks no range; it is ignored rather than spoiling every position.
const hasRange = (run: StyledRun | null | undefined): run is StyledRun =>
  !!run && Number.isFinite(run.start) && Number.isFinite(run.end);

// Runs are taken as sorted, non-overlapping ranges; overlaps are clipped to what is left.
export function buildSegments(content: string, runs: StyledRun[], style: TextStyle): Segment[] {
  const plain = (text: string): Segment => ({
    text,
    fill: style.color,
    fontWeight: style.fontWeight,
    fontStyle: style.fontStyle,
    underline: style.textDecoration === 'underline',
  });
  const out: Segment[] = [];
  const sorted = runs.filter(hasRange).sort((a, b) => a.start - b.start);
  let pos = 0;
  for (const run of sorted) {
    const start = Math.max(pos, Math.min(run.start, content.length));
    const end = Math.max(start, Math.min(run.end, content.length));
    if (start > pos) out.push(plain(content.slice(pos, start)));
    if (end > start) {
      out.push({
        text: content.slice(start, end),
        fill: run.fill || style.color,
        fontWeight: run.fontWeight || style.fontWeight,
        fontStyle: run.fontStyle || style.fontStyle,
        underline: !!run.underline,
      });
    }
    pos = Math.max(pos, end);
  }
  if (pos < content.length) out.push(plain(content.slice(pos)));
  return out;
}

function underline(ctx: Ctx, color: string, fontSize: number, x: number, y: number, w: number): void {
  ctx.strokeStyle = color;
  ctx.lineWidth = fontSize * 0.05;
  ctx.beginPath();
  ctx.moveTo(x, y + fontSize * 0.35);
  ctx.lineTo(x + w, y + fontSize * 0.35);
  ctx.stroke();
}

// Characters that never start a line (closing brackets and punctuation, small kana, the
// prolonged sound and iteration marks, Thai vowels written after a consonant and the Thai
// repetition and abbreviation marks) and that never end one (opening brackets, Thai vowels
// written before their consonant), as Japanese, Chinese and Thai line breaking have them, with
// their Latin kin.
const THAI_LEADING_VOWELS = new Set(Array.from('เแโใไ'));
const NO_LINE_START = new Set(
  Array.from(
    '、。，．・：；？！‼⁇⁈⁉）」』】〕〉》〙〗〟］｝｠’”»›)]},.:;!?%‰‐‑–—-ー々〻ゝゞヽヾ゛゜' +
      'ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ〜～…‥' +
      'ะาๅๆฯ',
  ),
);
const NO_LINE_END = new Set([...Array.from('（「『【〔〈《〘〖〝［｛｟‘“«‹([{¿¡'), ...THAI_LEADING_VOWELS]);
// A Thai ห with no vowel of its own leads the sonorant after it: the two begin one syllable
// (ใหญ่, หนึ่ง), and ห never ends one.
const THAI_LED_BY_HO = new Set(Array.from('งญนมยรลว'));

// Fullwidth punctuation. Chromium sets two of them side by side half an em closer (、「 and 」「)
// and WebKitGTK does not; such a pair is measured and drawn in two pieces, which neither trims,
// so that both give the same widths and the same lines.
const FULLWIDTH_PUNCTUATION = /^[\u3001\u3002\u3008-\u3011\u3014-\u301f\u30fb\uff01\uff08\uff09\uff0c\uff0e\uff1a\uff1b\uff1f\uff3b\uff3d\uff5b\uff5d\uff5f\uff60\u2018\u2019\u201c\u201d]$/;

// A soft hyphen offers a break and shows as "-" only where a line ends at it.
const SOFT_HYPHEN = '\u00ad';
const SOFT_HYPHENS = /\u00ad/g;
const LINE_BREAK = /\r\n?|\n/g;

function segmenter(granularity: 'grapheme' | 'word'): Intl.Segmenter | undefined {
  return typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter('en', { granularity }) : undefined;
}
let graphemes: Intl.Segmenter | undefined;
let words: Intl.Segmenter | undefined;

// A virama or a joiner before a letter joins the two into one conjunct (ট্র, क्ष); older
// segmenters (WebKitGTK's ICU) still put a cluster boundary there, so it is taken out by hand.
const JOINS_NEXT = new Set(Array.from('\u094d\u09cd\u0a4d\u0acd\u0b4d\u0bcd\u0c4d\u0ccd\u0d4d\u0dca\u1039\u17d2\u200d'));
const LETTER = /^\p{L}/u;
// A cluster drawn as a colour emoji: one of emoji presentation, or one asking for it (U+FE0F).
const EMOJI = /\p{Emoji_Presentation}|\ufe0f/u;
const EMOJI_FAMILY = '"Noto Color Emoji"';

// Start offsets (UTF-16) of the grapheme clusters of s, and s.length at the end.
function clusterBounds(s: string): number[] {
  const out: number[] = [];
  graphemes ??= segmenter('grapheme');
  if (graphemes) {
    for (const g of graphemes.segment(s)) {
      if (out.length && JOINS_NEXT.has(s[g.index - 1]) && LETTER.test(g.segment)) continue;
      out.push(g.index);
    }
  } else {
    for (let i = 0; i < s.length; i += s.codePointAt(i)! > 0xffff ? 2 : 1) out.push(i);
  }
  out.push(s.length);
  return out;
}

// Offsets where the word segmentation of s puts a boundary (Thai and Japanese words included).
function wordBounds(s: string): Set<number> {
  const out = new Set<number>();
  words ??= segmenter('word');
  if (words) for (const w of words.segment(s)) out.add(w.index);
  return out;
}

// One line of text: [start, end) in UTF-16 offsets of the content, without the blanks and the
// line break that end it, the width it is drawn with, and whether it ends at a soft hyphen.
export interface TextLine {
  start: number;
  end: number;
  width: number;
  hyphen?: boolean;
}

// A stretch of a line drawn with one fillText, and the text drawn for it.
interface Batch {
  start: number;
  end: number;
  seg: Segment;
  font: string;
  text: string;
}

export interface TextLayout {
  lines: TextLine[];
  // The line's stretches of one style each, with their drawn widths.
  batches(line: TextLine): (Batch & { width: number })[];
  // Sets the context's font unless it was the last one set.
  setFont(font: string): void;
}

// Lines break where the writing system allows: at blanks as before, and inside a blank-free
// piece wider than the box also at its word boundaries (no closing punctuation starting a line);
// a word still wider than the box breaks between grapheme clusters. A line break in the content
// always ends a line, and a soft hyphen may. Text whose pieces all fit keeps its blank-only
// lines. Every width is that of the batches as drawn.
export function layoutText(ctx: Ctx, content: string, style: TextStyle): TextLayout {
  const family = fontFamilyText(style.fontFamily);
  const runs = Array.isArray(style.styledRuns) ? style.styledRuns.filter(hasRange) : [];
  const segs = buildSegments(content, runs, style);
  const candidates = new Map<string, string[]>();
  const fontOf = (seg: Segment, fam: string) => {
    const list = fontCandidates(seg.fontStyle, seg.fontWeight, style.fontSize, fam);
    candidates.set(list[0], list);
    return list[0];
  };
  const fonts = segs.map((seg) => fontOf(seg, family));
  // Emoji take the colour emoji font before the design's families, whose generic sans-serif
  // (DejaVu) has monochrome forms of some.
  const emojiFonts = segs.map((seg) => fontOf(seg, `${EMOJI_FAMILY}, ${family}`));
  const bounds = clusterBounds(content);
  const isBound = new Set(bounds);
  const firstChar = (at: number) => String.fromCodePoint(content.codePointAt(at)!);
  const lastChar = (at: number) => Array.from(content.slice(Math.max(0, at - 2), at)).pop() ?? '';

  // Each cluster takes the style of its first code unit, so that no cluster is split between
  // batches: a run boundary inside one moves to its edge.
  const segAt: number[] = [];
  const emojiAt: boolean[] = [];
  // Whether a batch ends before the cluster: between two fullwidth punctuation marks.
  const apartAt: boolean[] = [];
  for (let c = 0; c + 1 < bounds.length; c++) {
    emojiAt.push(EMOJI.test(content.slice(bounds[c], bounds[c + 1])));
    apartAt.push(c > 0 && FULLWIDTH_PUNCTUATION.test(lastChar(bounds[c])) && FULLWIDTH_PUNCTUATION.test(firstChar(bounds[c])));
  }
  {
    let seg = 0;
    let segEnd = segs.length ? segs[0].text.length : 0;
    for (let c = 0; c + 1 < bounds.length; c++) {
      while (bounds[c] >= segEnd && seg + 1 < segs.length) {
        seg++;
        segEnd += segs[seg].text.length;
      }
      segAt.push(seg);
    }
  }
  const same = (a: Segment, b: Segment) =>
    a === b || (a.fill === b.fill && a.fontWeight === b.fontWeight && a.fontStyle === b.fontStyle && a.underline === b.underline);
  // Cluster index by offset, for the offsets that start one.
  const clusterAt = new Map<number, number>();
  bounds.forEach((b, i) => clusterAt.set(b, i));

  let lastFont = '';
  const setFont = (font: string) => {
    if (font === lastFont) return;
    lastFont = font;
    const taken = takenFonts.get(font);
    if (taken !== undefined) {
      ctx.font = taken;
      return;
    }
    for (const candidate of candidates.get(font) ?? [font]) {
      if (takesFont(ctx, candidate)) {
        takenFonts.set(font, candidate);
        return;
      }
    }
  };
  const widths = new Map<string, number>();
  const measure = (font: string, text: string): number => {
    if (!text) return 0;
    const key = `${font}\u0000${text}`;
    let w = widths.get(key);
    if (w === undefined) {
      setFont(font);
      w = ctx.measureText(text).width;
      widths.set(key, w);
    }
    return w;
  };
  const batchesOf = (start: number, end: number, hyphen = false): Batch[] => {
    const out: Batch[] = [];
    const first = clusterAt.get(start);
    if (first === undefined) return out;
    let c: number = first;
    while (bounds[c] < end) {
      const seg = segs[segAt[c]];
      const emoji = emojiAt[c];
      let stop: number = c + 1;
      while (bounds[stop] < end && same(segs[segAt[stop]], seg) && emojiAt[stop] === emoji && !apartAt[stop]) stop++;
      const batchEnd = Math.min(bounds[stop], end);
      const text = content.slice(bounds[c], batchEnd).replace(SOFT_HYPHENS, '');
      out.push({ start: bounds[c], end: batchEnd, seg, font: (emoji ? emojiFonts : fonts)[segAt[c]], text });
      c = stop;
    }
    if (hyphen && out.length) out[out.length - 1].text += '-';
    return out;
  };
  const widthOf = (start: number, end: number, hyphen = false) =>
    batchesOf(start, end, hyphen).reduce((sum, b) => sum + measure(b.font, b.text), 0);

  const lines: TextLine[] = [];
  const { width } = style;
  const inner = content ? wordBounds(content) : new Set<number>();
  const innerAllowed = (at: number) => {
    if (!isBound.has(at) || NO_LINE_START.has(firstChar(at)) || NO_LINE_END.has(lastChar(at))) return false;
    const c = clusterAt.get(at)!;
    return !(content.slice(bounds[c - 1], at) === 'ห' && THAI_LED_BY_HO.has(firstChar(at)));
  };
  // Breaks: a line ends at `at` and the next starts at `next` (after the blank, if one ended it).
  interface Break {
    at: number;
    next: number;
    hyphen: boolean;
  }
  // The lines of the text from `from` to `to`, which holds no line break.
  const layoutParagraph = (from: number, to: number, last: boolean) => {
    if (from === to) {
      lines.push({ start: from, end: from, width: 0 });
      return;
    }
    const breaks: Break[] = [];
    let pieceStart = from;
    for (let i = from; i <= to; i++) {
      // Only a blank that is a cluster of its own (not one carrying a combining mark).
      if (i < to && (content[i] !== ' ' || !isBound.has(i + 1))) continue;
      const inside: Break[] = [];
      for (let at = pieceStart + 1; at < i; at++) if (content[at - 1] === SOFT_HYPHEN && isBound.has(at)) inside.push({ at, next: at, hyphen: true });
      // A piece wider than the box may also break at its own word boundaries.
      if (i > pieceStart && widthOf(pieceStart, i) > width) {
        for (let at = pieceStart + 1; at < i; at++) {
          if (inner.has(at) && content[at - 1] !== SOFT_HYPHEN && innerAllowed(at)) inside.push({ at, next: at, hyphen: false });
        }
      }
      breaks.push(...inside.sort((a, b) => a.at - b.at));
      if (i < to) breaks.push({ at: i, next: i + 1, hyphen: false });
      pieceStart = i + 1;
    }
    breaks.push({ at: to, next: to, hyphen: false });

    // A soft hyphen with nothing drawn before it on the line would give a line of only "-".
    const onlyHyphen = (start: number, brk: Break) => brk.hyphen && !content.slice(start, brk.at).replace(SOFT_HYPHENS, '');
    let start = from;
    let k = 0;
    while (true) {
      // A break where the line starts ends nothing, unless a blank there makes an empty line.
      while (k < breaks.length && (breaks[k].at < start || (breaks[k].at === start && breaks[k].next === start) || onlyHyphen(start, breaks[k]))) k++;
      // The farthest break whose line fits, keeping the first break when even that does not.
      let chosen = k;
      while (chosen + 1 < breaks.length && widthOf(start, breaks[chosen + 1].at, breaks[chosen + 1].hyphen) <= width) chosen++;
      let brk = breaks[chosen];
      if (chosen === k && brk.at > start && widthOf(start, brk.at, brk.hyphen) > width) {
        // A word wider than the box: as many whole clusters as fit, a line not starting with
        // closing punctuation where that can be had, and never one ending with a Thai vowel that
        // belongs to the consonant after it; nor one at a soft hyphen, which would end without its "-".
        let best = -1;
        let any = -1;
        for (let c = (clusterAt.get(start) ?? 0) + 1; bounds[c] < brk.at; c++) {
          if (widthOf(start, bounds[c]) > width) break;
          if (THAI_LEADING_VOWELS.has(lastChar(bounds[c]))) continue;
          if (content[bounds[c]] === SOFT_HYPHEN || content[bounds[c] - 1] === SOFT_HYPHEN) continue;
          any = bounds[c];
          if (innerAllowed(bounds[c])) best = bounds[c];
        }
        const at = best > 0 ? best : any;
        if (at > 0) brk = { at, next: at, hyphen: false };
      }
      // Blanks that end the line take no room in it: it is placed by its ink.
      let end = brk.at;
      if (!brk.hyphen) while (end > start && content[end - 1] === ' ') end--;
      lines.push({ start, end, width: widthOf(start, end, brk.hyphen), ...(brk.hyphen ? { hyphen: true } : {}) });
      if (brk.at >= to) break;
      start = brk.next;
      if (start >= to) {
        // A blank at the very end ends the last line with an empty one, as before.
        if (last) lines.push({ start, end: start, width: 0 });
        break;
      }
    }
  };
  if (content) {
    let from = 0;
    LINE_BREAK.lastIndex = 0;
    while (true) {
      const found = LINE_BREAK.exec(content);
      const to = found ? found.index : content.length;
      layoutParagraph(from, to, !found);
      if (!found) break;
      from = to + found[0].length;
    }
  }
  return {
    lines,
    setFont,
    batches: (line) => batchesOf(line.start, line.end, line.hyphen).map((b) => ({ ...b, width: measure(b.font, b.text) })),
  };
}

export function drawStyledText(
  ctx: Ctx,
  content: string,
  x: number,
  y: number,
  style: TextStyle,
  options: DrawOptions = RENDER_PAGE_OPTIONS,
): void {
  const { fontSize, width } = style;
  const pitch = fontSize * style.lineHeight;
  const lineMiddle = (i: number, n: number) => y - (n * pitch) / 2 + pitch / 2 + i * pitch;
  const lineLeft = (lw: number) =>
    style.textAlign === 'center' ? x - lw / 2 : style.textAlign === 'right' ? x + width / 2 - lw : x - width / 2;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'left';
  if (!content) return;

  // Both paths lay text out alike; the options differ only for pictures.
  void options;
  const layout = layoutText(ctx, content, style);
  layout.lines.forEach((line, i) => {
    const middle = lineMiddle(i, layout.lines.length);
    let cursor = lineLeft(line.width);
    for (const b of layout.batches(line)) {
      if (b.text) {
        layout.setFont(b.font);
        ctx.fillStyle = b.seg.fill;
        ctx.fillText(b.text, cursor, middle);
        if (b.seg.underline) underline(ctx, b.seg.fill, fontSize, cursor, middle, b.width);
      }
      cursor += b.width;
    }
  });
}

export function renderText(ctx: Ctx, p: Props, options: DrawOptions = RENDER_PAGE_OPTIONS): void {
  ctx.globalAlpha = alpha(p.opacity);
  if (p.shadow) {
    ctx.shadowColor = p.shadowColor || 'rgba(0,0,0,0.5)';
    ctx.shadowBlur = p.shadowBlur || 10;
    ctx.shadowOffsetX = p.shadowOffsetX || 0;
    ctx.shadowOffsetY = p.shadowOffsetY || 4;
  }
  let x = p.x || 0;
  let y = p.y || 0;
  if (p.rotation) {
    ctx.translate(x, y);
    ctx.rotate(p.rotation * DEG);
    x = 0;
    y = 0;
  }
  drawStyledText(
    ctx,
    typeof p.content === 'string' ? p.content : p.content ? String(p.content) : '',
    x,
    y,
    {
      fontSize: p.fontSize || 48,
      fontFamily: p.fontFamily || 'sans-serif',
      fontWeight: p.fontWeight || 'bold',
      fontStyle: p.fontStyle || 'normal',
      color: p.color || '#ffffff',
      lineHeight: p.lineHeight || 1.2,
      width: p.width || 1000,
      textAlign: p.textAlign || 'center',
      textDecoration: p.textDecoration || '',
      styledRuns: p.styledRuns,
    },
    options,
  );
}

function imageSize(img: LoadedImage): [number, number] {
  return 'naturalWidth' in img ? [img.naturalWidth, img.naturalHeight] : [img.width, img.height];
}

// Origin at the frame's centre, turned and tilted.
function frameTransform(ctx: Ctx, p: Props): void {
  ctx.translate(p.x || 0, p.y || 0);
  if (p.rotation) ctx.rotate(p.rotation * DEG);
  const rx = (p.rotateX || 0) * DEG;
  const ry = (p.rotateY || 0) * DEG;
  if (Math.abs(rx) > 0.01 || Math.abs(ry) > 0.01) {
    ctx.transform(Math.cos(ry), Math.sin(rx) * 0.5, -Math.sin(ry) * 0.5, Math.cos(rx), 0, 0);
  }
}

// The source of an image element when drawn into a target of W × H pixels.
export function imageSource(p: Props, W: number, H: number, options: DrawOptions): string {
  if (options.perSizeImages && p.responsiveSrc && typeof p.responsiveSrc === 'object') {
    const alt = p.responsiveSrc[`${W}x${H}`];
    if (typeof alt === 'string' && alt) return alt;
  }
  return typeof p.src === 'string' ? p.src : '';
}

export function renderImage(
  ctx: Ctx,
  p: Props,
  images: ImageMap,
  W: number,
  H: number,
  options: DrawOptions = RENDER_PAGE_OPTIONS,
): void {
  const w = p.width || 400;
  const h = p.height || 600;
  const r = p.borderRadius || 0;
  const opacity = alpha(p.opacity);
  const src = imageSource(p, W, H, options);
  const outline = () => roundRect(ctx, -w / 2, -h / 2, w, h, r);

  let img: LoadedImage | undefined;
  if (src) {
    img = images.get(src);
    if (!img) return;
  }
  ctx.globalAlpha = opacity;
  if (p.shadow) {
    ctx.save();
    frameTransform(ctx, p);
    ctx.shadowColor = p.shadowColor || 'rgba(0,0,0,0.3)';
    ctx.shadowBlur = p.shadowBlur || 20;
    ctx.shadowOffsetX = p.shadowOffsetX || 0;
    ctx.shadowOffsetY = p.shadowOffsetY || 10;
    outline();
    ctx.fillStyle = 'rgba(0,0,0,1)';
    ctx.fill();
    ctx.restore();
  }

  if (!img) {
    ctx.save();
    frameTransform(ctx, p);
    if (p.borderWidth > 0) {
      outline();
      ctx.strokeStyle = p.borderColor || '#000000';
      ctx.lineWidth = p.borderWidth;
      ctx.stroke();
    }
    outline();
    ctx.fillStyle = '#374151';
    ctx.globalAlpha = opacity * 0.3;
    ctx.fill();
    ctx.fillStyle = '#6b7280';
    ctx.globalAlpha = opacity * 0.5;
    ctx.font = `${Math.round(Math.min(w, h) * 0.06)}px sans-serif`;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('Drop image here', 0, 0);
    ctx.restore();
    return;
  }

  const [iw, ih] = imageSize(img);
  ctx.save();
  frameTransform(ctx, p);
  outline();
  ctx.clip();
  if (p.objectFit === 'contain') {
    const scale = Math.min(w / iw, h / ih);
    ctx.drawImage(img, (-iw * scale) / 2, (-ih * scale) / 2, iw * scale, ih * scale);
  } else if (!p.objectFit || p.objectFit === 'cover') {
    const scale = Math.max(w / iw, h / ih);
    const sw = w / scale;
    const sh = h / scale;
    let sx = (iw - sw) / 2;
    let sy = (ih - sh) / 2;
    if (options.objectPosition) {
      const pos = typeof p.objectPosition === 'string' ? p.objectPosition : 'center';
      if (pos.includes('left')) sx = 0;
      else if (pos.includes('right')) sx = iw - sw;
      if (pos.includes('top')) sy = 0;
      else if (pos.includes('bottom')) sy = ih - sh;
    }
    ctx.drawImage(img, sx, sy, sw, sh, -w / 2, -h / 2, w, h);
  } else {
    ctx.drawImage(img, -w / 2, -h / 2, w, h);
  }
  ctx.restore();

  if (p.borderWidth) {
    ctx.save();
    frameTransform(ctx, p);
    outline();
    ctx.strokeStyle = p.borderColor || '#000000';
    ctx.lineWidth = p.borderWidth;
    ctx.stroke();
    ctx.restore();
  }
}

// The element's props in target pixels. Members that are absent stay absent, so their defaults
// apply unscaled.
export function scaleProps(type: string, props: Props, scaleX: number, scaleY: number): Props {
  const p: Props = { ...props };
  const fixed = p.scaleSize === 'fixed';
  const sX = fixed ? 1 : scaleX;
  const sY = fixed ? 1 : scaleY;
  const sMin = fixed ? 1 : Math.min(scaleX, scaleY);
  const has = (k: string) => p[k] !== undefined && p[k] !== null;
  p.x = (p.x || 0) * scaleX;
  p.y = (p.y || 0) * scaleY;
  if (type === 'text') {
    if (has('width')) p.width *= scaleX;
    if (has('height')) p.height *= sMin;
    if (has('fontSize')) p.fontSize = Math.round((p.fontSize || 48) * sMin);
  } else {
    if (has('width')) p.width *= sX;
    if (has('height')) p.height *= sY;
  }
  for (const k of ['borderRadius', 'borderWidth', 'shadowBlur']) if (has(k)) p[k] *= sMin;
  if (has('shadowOffsetX')) p.shadowOffsetX *= sX;
  if (has('shadowOffsetY')) p.shadowOffsetY *= sY;
  return p;
}

export function renderTemplateScaled(
  ctx: Ctx,
  slide: Slide,
  width: number,
  height: number,
  images: ImageMap,
  options: DrawOptions = RENDER_PAGE_OPTIONS,
): void {
  ctx.clearRect(0, 0, width, height);
  const scaleX = width / slide.width;
  const scaleY = height / slide.height;
  for (const el of slide.elements) {
    ctx.save();
    ctx.shadowColor = 'transparent';
    ctx.shadowBlur = 0;
    ctx.globalAlpha = 1;
    const props = el.props || {};
    if (el.type === 'background') {
      renderBackground(ctx, props, width, height);
    } else {
      const p = scaleProps(el.type, props, scaleX, scaleY);
      if (el.type === 'text') renderText(ctx, p, options);
      else if (el.type === 'image') renderImage(ctx, p, images, width, height, options);
    }
    ctx.restore();
  }
}
