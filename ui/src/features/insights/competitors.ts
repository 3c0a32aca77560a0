// Competitor apps of a project: the record, the two opportunity filters and the shown list.

export type { CompetitorApp as Competitor } from '../../api/types';
import type { CompetitorApp as Competitor } from '../../api/types';

export type CompetitorTab = '' | 'market-gap' | 'top-rated';

export const appKey = (a: Pick<Competitor, 'store' | 'app_id'>) => `${a.store}::${a.app_id}`;

/** The digits of the download text read as one number ("1,000,000+" is 1000000). */
export function downloads(a: Pick<Competitor, 'download_count'>): number {
  const digits = (a.download_count ?? '').replace(/\D/g, '');
  return digits ? Number(digits) : 0;
}

const rated = (a: Competitor) => a.avg_rating !== null && a.avg_rating !== undefined && a.avg_rating > 0;

export function isMarketGap(a: Competitor): boolean {
  const popular = a.store === 'Google Play' ? downloads(a) >= 100000 : (a.rating_count ?? 0) >= 5000;
  return popular && rated(a) && (a.avg_rating as number) < 4;
}

export function isTopRated(a: Competitor): boolean {
  return rated(a) && (a.rating_count ?? 0) >= 100;
}

export const TOP_RATED_LIMIT = 50;

export function marketGapList(list: Competitor[]): Competitor[] {
  return list
    .filter(isMarketGap)
    .sort((x, y) => (y.rating_count ?? 0) - (x.rating_count ?? 0) || (x.avg_rating ?? 0) - (y.avg_rating ?? 0));
}

export function topRatedList(list: Competitor[]): Competitor[] {
  return list
    .filter(isTopRated)
    .sort((x, y) => (y.rating_count ?? 0) - (x.rating_count ?? 0) || (y.avg_rating ?? 0) - (x.avg_rating ?? 0))
    .slice(0, TOP_RATED_LIMIT);
}

export interface CompetitorFilter {
  search: string;
  store: string;
  language: string;
  tab: CompetitorTab;
}

export function shownCompetitors(list: Competitor[], f: CompetitorFilter): Competitor[] {
  const q = f.search.toLowerCase();
  let out = list.filter(
    (a) =>
      !q ||
      a.name.toLowerCase().includes(q) ||
      (a.developer ?? '').toLowerCase().includes(q) ||
      (a.category ?? '').toLowerCase().includes(q),
  );
  if (f.store) out = out.filter((a) => a.store === f.store);
  if (f.language) out = out.filter((a) => a.language === f.language);
  if (f.tab === 'market-gap') out = marketGapList(out);
  else if (f.tab === 'top-rated') out = topRatedList(out);
  return out;
}

/** Stored descriptions are store HTML: br tags become line breaks and every other tag goes. */
export function descriptionText(description: string): string {
  return description.replace(/<br\s*\/?>/gi, '\n').replace(/<[^>]*>/g, '');
}

export const DESCRIPTION_LIMIT = 1000;

/** The text shown in an opened row: cut after the limit, "..." when the stored text is longer. */
export function shownDescription(description: string): string {
  const text = descriptionText(description).slice(0, DESCRIPTION_LIMIT);
  return description.length > DESCRIPTION_LIMIT ? `${text}...` : text;
}

/** Tags removed, for the exports (line breaks of br tags are not kept there). */
export const stripTags = (s: string) => s.replace(/<[^>]*>/g, '');

export const sortedDistinct = (values: string[]) => [...new Set(values.filter((v) => v))].sort();
