// Two scans' keyword results side by side, one row per language, keyword and store.

/** The fields of a stored keyword result that a comparison reads. */
export interface ComparedResult {
  language: string;
  translated_keyword: string;
  store: string;
  opportunity_score: number;
}

export type Change = 'added' | 'removed' | 'improved' | 'declined' | 'same';

export interface CompareRow {
  key: string;
  language: string;
  keyword: string;
  store: string;
  scoreA: number | null;
  scoreB: number | null;
  change: Change;
}

export const CHANGE_ORDER: Change[] = ['added', 'improved', 'declined', 'removed', 'same'];
/** The order of the filter tabs, which differs from the sort order. */
export const TAB_ORDER: Change[] = ['added', 'removed', 'improved', 'declined', 'same'];

export const CHANGE_LABEL: Record<Change, string> = {
  added: 'New',
  removed: 'Removed',
  improved: 'Improved',
  declined: 'Declined',
  same: 'Same',
};

export const compareKey = (r: ComparedResult) => `${r.language}|${r.translated_keyword}|${r.store}`;

// Key -> score in first-seen order; a later result with the same key replaces the score.
function scoresByKey(results: ComparedResult[]): Map<string, number> {
  const m = new Map<string, number>();
  for (const r of results) m.set(compareKey(r), r.opportunity_score);
  return m;
}

function changeOf(a: number | null, b: number | null): Change {
  if (a === null) return 'added';
  if (b === null) return 'removed';
  if (b > a) return 'improved';
  if (b < a) return 'declined';
  return 'same';
}

export interface Comparison {
  rows: CompareRow[];
  counts: Record<Change, number>;
  onlyA: number;
  shared: number;
  onlyB: number;
}

export function compareScans(a: ComparedResult[], b: ComparedResult[]): Comparison {
  const sa = scoresByKey(a);
  const sb = scoresByKey(b);
  const keys = [...sa.keys(), ...[...sb.keys()].filter((k) => !sa.has(k))];
  const rows = keys.map((key): CompareRow => {
    // Keywords may hold "|" themselves: language is the first piece, store the last.
    const first = key.indexOf('|');
    const last = key.lastIndexOf('|');
    const scoreA = sa.get(key) ?? null;
    const scoreB = sb.get(key) ?? null;
    return {
      key,
      language: key.slice(0, first),
      keyword: key.slice(first + 1, last),
      store: key.slice(last + 1),
      scoreA,
      scoreB,
      change: changeOf(scoreA, scoreB),
    };
  });
  // Array.prototype.sort is stable.
  rows.sort((x, y) => CHANGE_ORDER.indexOf(x.change) - CHANGE_ORDER.indexOf(y.change));
  const counts: Record<Change, number> = { added: 0, removed: 0, improved: 0, declined: 0, same: 0 };
  for (const r of rows) counts[r.change]++;
  return {
    rows,
    counts,
    onlyA: counts.removed,
    shared: counts.improved + counts.declined + counts.same,
    onlyB: counts.added,
  };
}
