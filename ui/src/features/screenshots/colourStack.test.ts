import { describe, expect, it } from 'vitest';
import { addSegment, changeSegment, removeSegment, toggleGradient } from './colourStack';

const solid = (percent: number) => ({ percent, type: 'solid', color: '#111111', opacity: 1 });
const stack = (...p: number[]) => ({ direction: 'vertical', segments: p.map(solid) });

describe('colour stack', () => {
  it.each([
    [150, [99, 1]],
    [0, [1, 99]],
    [30, [30, 70]],
  ])('setting the first of two halves to %d stores %j', (p, want) => {
    const s = stack(50, 50);
    expect(changeSegment(s, 0, { ...s.segments[0], percent: p }).segments.map((x) => x.percent)).toEqual(want);
  });
  it('rescales the others over their own sum', () => {
    const s = stack(20, 30, 50);
    expect(changeSegment(s, 2, { ...s.segments[2], percent: 80 }).segments.map((x) => x.percent)).toEqual([8, 12, 80]);
  });
  it('adds a third to two halves as 34, 34, 33 and removes back to halves', () => {
    const three = addSegment(stack(50, 50));
    expect(three.segments.map((x) => x.percent)).toEqual([34, 34, 33]);
    expect(three.segments[2]).toEqual({ percent: 33, type: 'solid', color: '#333333', opacity: 1 });
    expect(removeSegment(stack(33, 33, 33), 1)!.segments.map((x) => x.percent)).toEqual([50, 50]);
    expect(removeSegment(stack(100), 0)).toBeNull();
  });
  it('toggles solid and gradient, keeping the colour field', () => {
    const g = toggleGradient(solid(50));
    expect(g).toEqual({ percent: 50, type: 'linear', color: '#111111', opacity: 1, stops: [{ color: '#111111', position: 0 }, { color: '#fff', position: 100 }], angle: 180 });
    expect(toggleGradient(g)).toEqual({ percent: 50, type: 'solid', color: '#111111', opacity: 1 });
  });
});
