// Geometry of the score-trend chart (a 400 x 150 view box) and the rank tracker's mover lists.

import type { RankPoint } from '../../api/types';

export interface Mover {
  keyword: string;
  language: string;
  store: string;
  latest_score: number;
  prev_score: number;
  delta: number;
}

export const CHART_W = 400;
export const CHART_H = 150;
export const GRID_YS = [37.5, 75, 112.5];

export interface ChartGeometry {
  lower: number;
  upper: number;
  points: Array<{ x: number; y: number; position: number }>;
  line: string;
  area: string;
}

export function chartGeometry(history: RankPoint[]): ChartGeometry {
  const positions = history.map((p) => p.position);
  const lower = positions.length ? Math.max(0, Math.min(...positions) - 5) : 0;
  const upper = positions.length ? Math.min(100, Math.max(...positions) + 5) : 100;
  const span = upper - lower || 1;
  const n = history.length;
  const points = history.map((p, i) => ({
    x: n === 1 ? 200 : 10 + (380 * i) / (n - 1),
    y: 140 - ((p.position - lower) / span) * 130,
    position: p.position,
  }));
  const line = points.map((p, i) => `${i ? 'L' : 'M'}${p.x},${p.y}`).join(' ');
  const area = points.length ? `${line} L390,140 L10,140 Z` : '';
  return { lower, upper, points, line, area };
}

/** Movers of the language filter, split into rising (largest first) and falling (steepest first). */
export function splitMovers(movers: Mover[], language: string) {
  const shown = language ? movers.filter((m) => m.language === language) : movers;
  return {
    improving: shown.filter((m) => m.delta > 0).sort((a, b) => b.delta - a.delta),
    declining: shown.filter((m) => m.delta < 0).sort((a, b) => a.delta - b.delta),
  };
}

/** The longer of the two stores' histories; Google Play's on a tie. */
export const longerHistory = (play: RankPoint[], appStore: RankPoint[]) =>
  appStore.length > play.length ? appStore : play;
