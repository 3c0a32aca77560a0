// The competitors page's CSV and JSON exports of the shown list.
import { csvQuote } from '../../lib/exports';
import { localizeStoreUrl, storeUrlFor } from '../../lib/storeLinks';
import { type Competitor, stripTags } from './competitors';

/** The app's store page in its own language (English when it has none). */
export function storeLink(a: Competitor): string {
  const language = a.language || 'en';
  return a.store_url ? localizeStoreUrl(a.store_url, language) : storeUrlFor(a.store, a.app_id, language);
}

export const CSV_HEADER = [
  'Name',
  'Store',
  'Language',
  'Rating',
  'Rating Count',
  'Downloads',
  'Developer',
  'Category',
  'App ID',
  'Store URL',
  'Description',
];

export function csvCells(a: Competitor, formatCount: (n: number) => string): string[] {
  return [
    a.name,
    a.store,
    a.language ?? '',
    a.avg_rating != null ? a.avg_rating.toFixed(1) : '',
    a.rating_count != null ? formatCount(a.rating_count) : '',
    a.download_count ?? '',
    a.developer ?? '',
    a.category ?? '',
    a.app_id,
    storeLink(a),
    a.description ? stripTags(a.description) : '',
  ];
}

// Every cell quoted; a line break inside a cell would split the record in some readers.
const csvCell = (text: string) => csvQuote(text.replace(/[\r\n]+/g, ' '));

/** The whole CSV file text, with the byte order mark spreadsheets need to read UTF-8. */
export function competitorsCsv(list: Competitor[], formatCount: (n: number) => string): string {
  const lines = list.map((a) => csvCells(a, formatCount).map(csvCell).join(','));
  return '\uFEFF' + [CSV_HEADER.join(','), ...lines].join('\n');
}

export function jsonRecords(list: Competitor[]) {
  return list.map((a) => ({
    name: a.name,
    store: a.store,
    language: a.language,
    avg_rating: a.avg_rating,
    rating_count: a.rating_count,
    download_count: a.download_count,
    developer: a.developer,
    category: a.category,
    app_id: a.app_id,
    store_url: storeLink(a),
    description: a.description ? stripTags(a.description) : '',
  }));
}
