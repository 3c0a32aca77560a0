// The scan history list: search, sort and the prefill of a re-scan.
import type { ScanPrefill } from './scanForm';
import type { ScanSummary } from './types';

export type HistorySortKey = 'date' | 'name' | 'results';
export type Dir = 'asc' | 'desc';

export function filterHistory(rows: readonly ScanSummary[], search: string): ScanSummary[] {
  const text = search.toLowerCase().trim();
  return rows.filter((r) => r.app_idea.toLowerCase().includes(text));
}

export function sortHistory(rows: readonly ScanSummary[], key: HistorySortKey, dir: Dir): ScanSummary[] {
  const sign = dir === 'asc' ? 1 : -1;
  const cmp = (a: ScanSummary, b: ScanSummary) =>
    key === 'date' ? a.id - b.id : key === 'name' ? a.app_idea.localeCompare(b.app_idea) : a.result_count - b.result_count;
  return [...rows].sort((a, b) => sign * cmp(a, b));
}

/** Clicking a sort key: the active one flips, another starts descending for the date, else ascending. */
export function nextSort(current: { key: HistorySortKey; dir: Dir }, clicked: HistorySortKey): { key: HistorySortKey; dir: Dir } {
  if (clicked === current.key) return { key: clicked, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key: clicked, dir: clicked === 'date' ? 'desc' : 'asc' };
}

export function rescanPrefill(row: ScanSummary): ScanPrefill {
  return { idea: row.app_idea, languages: row.chosen_languages.split(',').map((l) => l.trim()) };
}
