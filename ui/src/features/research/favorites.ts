// The favourites list: search, the keyword scan made from favourites, and the exports.
import { csvDocument, csvPlain, csvQuoted, jsonDocument } from '../../lib/export';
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

export function favoritesCsv(rows: readonly FavoriteEntry[]): string {
  return csvDocument(
    'Keyword,Language,Score,Label,Store,Notes',
    rows.map((f) =>
      [csvQuoted(f.keyword), csvPlain(f.language), csvPlain(f.score), csvQuoted(f.score_label), csvQuoted(f.store), csvQuoted(f.notes)].join(','),
    ),
  );
}

export const favoritesJson = (rows: readonly FavoriteEntry[]) => jsonDocument(rows);
