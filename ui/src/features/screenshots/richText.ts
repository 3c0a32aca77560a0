// Pure rules of the rich-text editor: the project palette, run splitting and styling.
import type { Slide, StyledRun } from '../../canvas';

/** Every colour used in the slides, in order of first use; letter case does not make a new one. */
export function projectPalette(slides: Slide[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const add = (c: unknown) => {
    if (typeof c !== 'string' || !c) return;
    const k = c.toLowerCase();
    if (seen.has(k)) return;
    seen.add(k);
    out.push(c);
  };
  for (const s of slides)
    for (const el of s.elements ?? []) {
      const p = el.props ?? {};
      if (el.type === 'background') {
        add(p.fill);
        for (const seg of p.fillStack?.segments ?? []) {
          add(seg?.color);
          for (const st of seg?.stops ?? []) add(st?.color);
        }
        for (const st of p.gradient?.stops ?? []) add(st?.color);
      } else if (el.type === 'text') {
        add(p.color);
        for (const r of p.styledRuns ?? []) add(r?.fill);
      }
    }
  return out;
}

/** The background colour of a slide: the first colour-stack segment's colour, else the fill. */
export function backgroundColour(slide: Slide | undefined): string | undefined {
  const bg = slide?.elements.find((el) => el.type === 'background');
  if (!bg) return undefined;
  const seg = bg.props.fillStack?.segments?.[0];
  return seg?.color || bg.props.fill || undefined;
}

export type RunStyle = Omit<StyledRun, 'start' | 'end'>;

/** New runs after styling [s, e) with fields: overlapped runs are cut around it and merged into it. */
export function styleRange(runs: StyledRun[], s: number, e: number, fields: RunStyle): StyledRun[] {
  const out: StyledRun[] = [];
  let merged: RunStyle = {};
  for (const r of runs) {
    if (r.end <= s || r.start >= e) {
      out.push(r);
      continue;
    }
    const { start, end, ...attrs } = r;
    merged = { ...merged, ...attrs };
    if (start < s) out.push({ ...r, start, end: s });
    if (end > e) out.push({ ...r, start: e, end });
  }
  out.push({ start: s, end: e, ...merged, ...fields });
  return out.sort((a, b) => a.start - b.start);
}

export interface OwnStyle {
  color: string;
  fontWeight: string;
  fontStyle: string;
  underline: boolean;
}

/** The attribute's value for a selection: the first run covering it all that defines it, else the element's. */
export function currentValue<K extends keyof OwnStyle>(runs: StyledRun[], s: number, e: number, key: K, own: OwnStyle): OwnStyle[K] {
  const runKey = key === 'color' ? 'fill' : key;
  if (e > s) {
    const r = runs.find((r) => r.start <= s && r.end >= e && (r as any)[runKey] !== undefined);
    if (r) return (r as any)[runKey];
  }
  return own[key];
}

export const isBold = (weight: string) => weight === 'bold' || (Number(weight) >= 700 && !Number.isNaN(Number(weight)));

/** The pieces of content to show: outside runs in the element's style, runs in theirs. */
export function runPieces(content: string, runs: StyledRun[], own: OwnStyle) {
  const pieces: Array<{ text: string; color: string; fontWeight: string; fontStyle: string; underline: boolean }> = [];
  const sorted = [...runs].sort((a, b) => a.start - b.start);
  let pos = 0;
  const plain = (text: string) => pieces.push({ text, color: own.color, fontWeight: own.fontWeight, fontStyle: own.fontStyle, underline: false });
  for (const r of sorted) {
    const start = Math.max(pos, Math.min(r.start, content.length));
    const end = Math.max(start, Math.min(r.end, content.length));
    if (start > pos) plain(content.slice(pos, start));
    if (end > start)
      pieces.push({
        text: content.slice(start, end),
        color: r.fill || own.color,
        fontWeight: r.fontWeight || own.fontWeight,
        fontStyle: r.fontStyle || own.fontStyle,
        underline: !!r.underline,
      });
    pos = Math.max(pos, end);
  }
  if (pos < content.length) plain(content.slice(pos));
  return pieces;
}

// Characters that take no room and have no use in a slide text; joiners and variation
// selectors stay (emoji sequences and some scripts need them).
const INVISIBLE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u0084\u0086-\u009f\u200b\u200e\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff\ufff9-\ufffb]/g;

/** Text as the box stores it: CR, CRLF and the Unicode line separators become "\n", invisible characters go. */
export function cleanText(text: string): string {
  return text.replace(/\r\n?|[\u0085\u2028\u2029]/g, '\n').replace(INVISIBLE, '');
}

const BLOCKS = new Set(
  'ADDRESS ARTICLE ASIDE BLOCKQUOTE CAPTION CENTER DD DETAILS DIV DL DT FIELDSET FIGCAPTION FIGURE FOOTER FORM H1 H2 H3 H4 H5 H6 HEADER HGROUP HR LI MAIN NAV OL P PRE SECTION SUMMARY TABLE TBODY TFOOT THEAD TR UL'.split(' '),
);
const UNSHOWN = new Set('HEAD SCRIPT STYLE TEMPLATE TITLE NOSCRIPT META LINK OBJECT IFRAME SVG'.split(' '));

/**
 * The text a piece of markup shows, read from its parsed nodes: a "\n" for each <br> and between
 * blocks, white space collapsed as it is drawn (kept inside <pre>), nothing of hidden parts.
 */
export function htmlText(root: Node): string {
  // The output as pieces, joined once: trimming or testing the whole text at each line would
  // make a long paste quadratic. No piece is empty.
  const out: string[] = [];
  let filled = false; // the line being read has text
  let edge = false; // a block edge after text, a break before the next text
  const endsWithSpace = () => out.length > 0 && out[out.length - 1].endsWith(' ');
  // Drops the spaces the output ends with, from as many pieces as they span.
  const trimEnd = () => {
    while (out.length > 0) {
      const last = out[out.length - 1];
      let n = last.length;
      while (n > 0 && last.charCodeAt(n - 1) === 32) n--;
      if (n === last.length) return;
      if (n > 0) return void (out[out.length - 1] = last.slice(0, n));
      out.pop();
    }
  };
  const endLine = () => {
    trimEnd();
    out.push('\n');
    filled = false;
    edge = false;
  };
  const add = (text: string, collapsed: boolean) => {
    if (edge) endLine();
    if (collapsed && (!filled || endsWithSpace())) text = text.replace(/^ /, '');
    if (!text) return;
    out.push(text);
    filled = !text.endsWith('\n');
  };
  // `converted`: inside WebKit's marked span, where its copy writes a plain space next to a tag
  // as a no-break space.
  const walk = (node: Node, pre: boolean, converted: boolean) => {
    const type = node.nodeType;
    if (type === 3) {
      const data = converted ? (node as Text).data.replace(/\u00a0/g, ' ') : (node as Text).data;
      if (pre) return add(data, false);
      const text = data.replace(/[ \t\n\r\f]+/g, ' ');
      // White space alone is a space between words on a line, never a line of its own.
      if (text !== ' ') add(text, true);
      else if (filled && !edge && !endsWithSpace()) out.push(' ');
      return;
    }
    if (type !== 1 && type !== 9 && type !== 11) return;
    const el = node as Element;
    const name = type === 1 ? el.nodeName.toUpperCase() : '';
    if (UNSHOWN.has(name)) return;
    let marked = false;
    // Most elements of a long page have no attributes: those are not asked for each of them.
    if (type === 1 && el.hasAttributes()) {
      if (el.hasAttribute('hidden') || /display\s*:\s*none/i.test(el.getAttribute('style') ?? '')) return;
      marked = el.getAttribute('class')?.split(' ').includes('Apple-converted-space') ?? false;
    }
    if (name === 'BR') {
      if (edge) endLine();
      return endLine();
    }
    // A block starts and ends a line, but an empty line only with a <br> of its own.
    const block = BLOCKS.has(name);
    if (block && filled) edge = true;
    // Cells of a row stay on its line, apart.
    if ((name === 'TD' || name === 'TH') && filled && !edge && !endsWithSpace()) out.push(' ');
    // By siblings: a long list of a node's children read through childNodes costs several times more.
    for (let child = node.firstChild; child; child = child.nextSibling) walk(child, pre || name === 'PRE' || name === 'TEXTAREA', marked);
    if (block && filled) edge = true;
  };
  walk(root, false, false);
  trimEnd();
  const text = out.join('');
  // The last line's own break draws no line after it.
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

/** What a paste inserts: the clipboard's plain text when it has one, else the text its markup shows. */
export function pastedText(plain: string, html: string, parse: (html: string) => Node): string {
  return cleanText(plain ? plain : html ? htmlText(parse(html)) : '');
}
