// The favourites list: search, the keyword scan made from favourites, and the exports.
import { csvQuote, csvText, jsonText } from '../../lib/exports';
import type { ScanPrefill } from './scanForm';
import type { FavoriteEntry } from './types';

export function filterFavorites(rows: readonly FavoriteEntry[], search: string): FavoriteEntry[] {
  const text = search.toLowerCase().trim();
  return rows.filter((f) => f.keyword.toLowerCase().includes(text) || f.language.toLowerCase().includes(text));
}

/** A keywords scan of these favourites in their languages (English when none has one). */
export function favoritesPrefill(rows: readonly FavoriteEntry[]): ScanPrefill {
  const languages: string[] = [];
  for (const f of rows) if (f.language && !languages.includes(f.language)) languages.push(f.language);
  return { idea: '', languages: languages.length > 0 ? languages : ['en'], customKeywords: rows.map((f) => f.keyword) };
}

/** Absent texts stay empty cells rather than empty quotes. */
const quotedOrEmpty = (text: string | null) => (text === null ? '' : csvQuote(text));

export function favoritesCsv(rows: readonly FavoriteEntry[]): string {
  return csvText(
    'Keyword,Language,Score,Label,Store,Notes',
    rows.map((f) => [csvQuote(f.keyword), csvQuote(f.language), f.score ?? '', quotedOrEmpty(f.score_label), quotedOrEmpty(f.store), csvQuote(f.notes)]),
  );
}

export const favoritesJson = (rows: readonly FavoriteEntry[]) => jsonText(rows);
