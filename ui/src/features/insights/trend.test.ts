import { describe, expect, it } from 'vitest';
import { chartGeometry, longerHistory, splitMovers, type Mover } from './trend';

const pt = (position: number, i = 0) => ({ position, scanned_at: `2026-01-0${i + 1} 10:00:00`, scan_id: i + 1 });

describe('score trend chart', () => {
  it('spreads points across 10..390 inside the padded range', () => {
    const g = chartGeometry([pt(40, 0), pt(60, 1), pt(50, 2)]);
    expect([g.lower, g.upper]).toEqual([35, 65]);
    expect(g.points.map((p) => [p.x, p.y])).toEqual([
      [10, 140 - (5 / 30) * 130],
      [200, 140 - (25 / 30) * 130],
      [390, 140 - (15 / 30) * 130],
    ]);
    expect(g.area.endsWith('L390,140 L10,140 Z')).toBe(true);
  });

  it('puts a single point in the middle', () => {
    const g = chartGeometry([pt(3)]);
    expect([g.lower, g.upper]).toEqual([0, 8]);
    expect(g.points[0].x).toBe(200);
  });

  it('clamps the range to 0..100 and survives a flat line', () => {
    const g = chartGeometry([pt(100, 0), pt(100, 1)]);
    expect([g.lower, g.upper]).toEqual([95, 100]);
    expect(g.points.map((p) => p.y)).toEqual([10, 10]);
    expect(chartGeometry([])).toMatchObject({ lower: 0, upper: 100, points: [], area: '' });
  });
});

describe('movers', () => {
  const m = (keyword: string, language: string, delta: number): Mover => ({
    keyword,
    language,
    store: 'Google Play',
    delta,
    latest_score: 50 + delta,
    prev_score: 50,
  });

  it('splits by sign, steepest first, drops unchanged, and filters by language', () => {
    const list = [m('a', 'en', 5), m('b', 'en', -3), m('c', 'de', 12), m('d', 'en', 0), m('e', 'de', -9)];
    const all = splitMovers(list, '');
    expect(all.improving.map((x) => x.keyword)).toEqual(['c', 'a']);
    expect(all.declining.map((x) => x.keyword)).toEqual(['e', 'b']);
    const fr = splitMovers(list, 'fr');
    expect([fr.improving, fr.declining]).toEqual([[], []]);
  });

  it('takes the longer store history, Google Play on a tie', () => {
    const play = [pt(1)];
    const apple = [pt(2)];
    expect(longerHistory(play, apple)).toBe(play);
    expect(longerHistory(play, [pt(2), pt(3, 1)])).toHaveLength(2);
  });
});
