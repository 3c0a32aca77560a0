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
