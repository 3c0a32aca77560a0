// Keyword results merged into one row per keyword and language, their classes, filters, sorting,
// exports and favourite entries.
import type { KeywordResult } from '../../api/types';
import { csvList, csvQuote, csvText, jsonText } from '../../lib/exports';
import type { FavoriteEntry, TopMover } from './types';

export interface ResultRow {
  key: string;
  language: string;
  english_keyword: string;
  translated_keyword: string;
  gp_apps: number;
  as_apps: number;
  gp_top_apps: string[];
  as_top_apps: string[];
  gp_top_app_urls: Array<string | null>;
  as_top_app_urls: Array<string | null>;
  best_score: number;
  score_label: string;
  order: number;
  gp_score?: number;
  as_score?: number;
  avg_rating?: number;
  rating_count?: number;
  download_count?: string;
  developer?: string;
  category?: string;
  volume_score?: number;
  difficulty_score?: number;
}

const isGooglePlay = (r: KeywordResult) => r.store === 'Google Play';

/** One row per language + "::" + english_keyword, standing at the place of its latest result. */
export function mergeResults(list: readonly KeywordResult[]): ResultRow[] {
  const rows = new Map<string, ResultRow>();
  let counter = 0;
  for (const r of list) {
    const key = `${r.language}::${r.english_keyword}`;
    let row = rows.get(key);
    if (!row) {
      row = {
        key,
        language: r.language,
        english_keyword: r.english_keyword,
        translated_keyword: r.translated_keyword,
        gp_apps: 0,
        as_apps: 0,
        gp_top_apps: [],
        as_top_apps: [],
        gp_top_app_urls: [],
        as_top_app_urls: [],
        best_score: 0,
        score_label: '',
        order: counter++,
      };
      rows.set(key, row);
    }
    if (isGooglePlay(r)) {
      row.gp_apps = r.top_app_titles.length;
      row.gp_top_apps = [...r.top_app_titles];
      row.gp_top_app_urls = [...(r.top_app_urls ?? [])];
      row.gp_score = r.opportunity_score;
    } else {
      row.as_apps = r.top_app_titles.length;
      row.as_top_apps = [...r.top_app_titles];
      row.as_top_app_urls = [...(r.top_app_urls ?? [])];
      row.as_score = r.opportunity_score;
    }
    row.best_score = Math.max(row.gp_score ?? 0, row.as_score ?? 0);
    if (r.score_label) row.score_label = r.score_label;
    if (r.avg_rating !== undefined && r.avg_rating !== null) row.avg_rating = r.avg_rating;
    if (r.rating_count !== undefined && r.rating_count !== null) row.rating_count = r.rating_count;
    if (r.download_count) row.download_count = r.download_count;
    if (r.developer) row.developer = r.developer;
    if (r.category) row.category = r.category;
    if (r.volume_score !== undefined && r.volume_score !== null) row.volume_score = r.volume_score;
    if (r.difficulty_score !== undefined && r.difficulty_score !== null) row.difficulty_score = r.difficulty_score;
    row.order = counter++;
  }
  return [...rows.values()].sort((a, b) => a.order - b.order);
}

export type OpportunityClass = 'golden' | 'medium' | 'high';

export function opportunityClass(score: number): OpportunityClass {
  return score > 70 ? 'golden' : score >= 40 ? 'medium' : 'high';
}

export const OPPORTUNITY_LABEL: Record<OpportunityClass, string> = {
  golden: 'Golden Opportunity',
  medium: 'Medium Competition',
  high: 'High Competition',
};

/** Text and background colour tokens of a class. */
export const OPPORTUNITY_COLOUR: Record<OpportunityClass, { fg: string; bg: string }> = {
  golden: { fg: 'var(--c-accent)', bg: 'var(--c-accent-bg)' },
  medium: { fg: 'var(--c-warn)', bg: 'var(--c-warn-bg)' },
  high: { fg: 'var(--c-danger)', bg: 'var(--c-danger-bg)' },
};

export function difficultyColour(difficulty: number): string {
  return difficulty >= 70 ? 'var(--c-danger)' : difficulty >= 40 ? 'var(--c-warn)' : 'var(--c-accent)';
}

export interface RowStats {
  rows: number;
  golden: number;
  average: number;
  languages: number;
}

export function rowStats(rows: readonly ResultRow[]): RowStats {
  const total = rows.reduce((s, r) => s + r.best_score, 0);
  return {
    rows: rows.length,
    golden: rows.filter((r) => r.best_score > 70).length,
    average: rows.length === 0 ? 0 : Math.round(total / rows.length),
    languages: new Set(rows.map((r) => r.language)).size,
  };
}

export interface RowFilter {
  text: string;
  language: string;
  minScore: number;
}

export function filterRows(rows: readonly ResultRow[], f: RowFilter): ResultRow[] {
  const text = f.text.toLowerCase();
  return rows.filter(
    (r) =>
      (text === '' || r.english_keyword.toLowerCase().includes(text) || r.translated_keyword.toLowerCase().includes(text)) &&
      (f.language === '' || r.language === f.language) &&
      r.best_score >= f.minScore,
  );
}

export type SortKey = 'keyword' | 'language' | 'score';
export type SortDir = 'asc' | 'desc';

const byText = (a: string, b: string) => a.localeCompare(b) || (a < b ? -1 : a > b ? 1 : 0);

/** Rows of equal value in the sorted column follow one another by keyword, then language, then store, in
 *  any direction: the same order on every visit, whatever order the results came in. */
export function sortRows(rows: readonly ResultRow[], key: SortKey, dir: SortDir): ResultRow[] {
  const sign = dir === 'asc' ? 1 : -1;
  const cmp = (a: ResultRow, b: ResultRow): number =>
    key === 'score'
      ? a.best_score - b.best_score
      : key === 'language'
        ? a.language.localeCompare(b.language)
        : a.english_keyword.localeCompare(b.english_keyword);
  const ties = (a: ResultRow, b: ResultRow): number =>
    byText(a.english_keyword, b.english_keyword) ||
    byText(a.language, b.language) ||
    byText(bestStore(a), bestStore(b)) ||
    byText(a.translated_keyword, b.translated_keyword);
  return [...rows].sort((a, b) => sign * cmp(a, b) || ties(a, b));
}

/** The direction a newly chosen sort column starts with. */
export const firstDirection = (key: SortKey): SortDir => (key === 'score' ? 'desc' : 'asc');

export const selectionKey = (r: ResultRow) => `${r.language}|${r.translated_keyword}`;

const round = (n: number | undefined) => (n === undefined ? undefined : Math.round(n));

export const RESULTS_CSV_HEADER =
  'Language,English Keyword,Translated Keyword,GP Score,AS Score,Best Score,Volume,Difficulty,GP Top Apps,AS Top Apps';

export function resultsCsv(rows: readonly ResultRow[]): string {
  return csvText(
    RESULTS_CSV_HEADER,
    rows.map((r) => [
      csvQuote(r.language),
      csvQuote(r.english_keyword),
      csvQuote(r.translated_keyword),
      r.gp_score ?? '',
      r.as_score ?? '',
      r.best_score,
      round(r.volume_score) ?? '',
      round(r.difficulty_score) ?? '',
      csvList(r.gp_top_apps),
      csvList(r.as_top_apps),
    ]),
  );
}

/** The rows with all their fields; the first thirteen in table order (the order they are created in). */
export function resultsJson(rows: readonly ResultRow[]): string {
  return jsonText(rows);
}

/** The store of the row's best score; Google Play on a tie. */
export function bestStore(row: ResultRow): 'Google Play' | 'App Store' {
  const gp = row.gp_score;
  const as = row.as_score;
  return gp !== undefined && (as === undefined || gp >= as) ? 'Google Play' : 'App Store';
}

/** The favourite a row is saved as. */
export function favoriteFor(row: ResultRow, scanId: number | null): FavoriteEntry {
  const store = bestStore(row);
  return {
    id: 0,
    keyword: row.translated_keyword,
    language: row.language,
    score: row.best_score,
    score_label: row.score_label,
    store,
    source_scan_id: scanId,
    notes: '',
    created_at: '',
  };
}

export interface MoverMark {
  direction: 1 | -1 | 0;
  delta: number;
  store: string;
}

const markKey = (keyword: string, language: string, store: string) => `${keyword}|${language}|${store}`;

/** translated keyword + "|" + language + "|" + store -> mark; each store's scores are compared apart. */
export function moverMarks(movers: readonly TopMover[]): Map<string, MoverMark> {
  const marks = new Map<string, MoverMark>();
  for (const m of movers) {
    marks.set(markKey(m.keyword, m.language, m.store), { direction: m.delta > 3 ? 1 : m.delta < -3 ? -1 : 0, delta: m.delta, store: m.store });
  }
  return marks;
}

/** The mark of the row's best store; none for a keyword that store has seen once. */
export const markFor = (marks: ReadonlyMap<string, MoverMark>, row: ResultRow): MoverMark | undefined =>
  marks.get(markKey(row.translated_keyword, row.language, bestStore(row)));
