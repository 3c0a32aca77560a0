// Editing rules of a background's colour stack; percents always add up to about 100.
import type { FillSegment, FillStack } from '../../canvas';

export function changeSegment(stack: FillStack, index: number, next: FillSegment): FillStack {
  const segs = stack.segments.map((s, i) => (i === index ? next : s));
  if (next.percent !== stack.segments[index]?.percent && segs.length >= 2) {
    const p = Math.min(99, Math.max(1, next.percent));
    segs[index] = { ...next, percent: p };
    const others = segs.reduce((sum, s, i) => (i === index ? sum : sum + (s.percent || 0)), 0);
    if (others > 0)
      for (let i = 0; i < segs.length; i++)
        if (i !== index) segs[i] = { ...segs[i], percent: Math.max(1, Math.round(((segs[i].percent || 0) * (100 - p)) / others)) };
  }
  return { ...stack, segments: segs };
}

export function toggleGradient(seg: FillSegment): FillSegment {
  if (seg.type === 'linear' || seg.type === 'radial') {
    const { stops: _s, angle: _a, ...rest } = seg;
    return { ...rest, type: 'solid' };
  }
  return { ...seg, type: 'linear', stops: [{ color: seg.color || '#000', position: 0 }, { color: '#fff', position: 100 }], angle: 180 };
}

export function addSegment(stack: FillStack | null | undefined): FillStack {
  const segs = stack?.segments ?? [];
  const v = Math.round(100 / (segs.length + 1));
  return {
    direction: stack?.direction ?? 'vertical',
    segments: [...segs.map((s) => ({ ...s, percent: Math.round(((s.percent || 0) * (100 - v)) / 100) })), { percent: v, type: 'solid', color: '#333333', opacity: 1 }],
  };
}

export function removeSegment(stack: FillStack, index: number): FillStack | null {
  const rest = stack.segments.filter((_, i) => i !== index);
  if (rest.length === 0) return null;
  const sum = rest.reduce((a, s) => a + (s.percent || 0), 0);
  return { ...stack, segments: rest.map((s) => ({ ...s, percent: sum > 0 ? Math.round(((s.percent || 0) * 100) / sum) : s.percent })) };
}
