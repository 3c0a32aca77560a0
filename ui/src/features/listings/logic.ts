// Pure rules of the listing screens: field limits, keyword coverage, regeneration replies,
// store identifiers and the create dialog's scan keywords.
import { APPLE_HOST, PLAY_HOST } from '../../lib/storeLinks';
import type { KeywordGap, StoreListing } from './types';


/** The store as keyword records name it. */
export const storeLabel = (store: string | undefined): 'Google Play' | 'App Store' =>
  store === 'google_play' ? 'Google Play' : 'App Store';

export type ListingField =
  | 'app_name'
  | 'subtitle'
  | 'keywords'
  | 'promotional_text'
  | 'description'
  | 'whats_new'
  | 'short_description';

export interface FieldSpec {
  field: ListingField;
  /** Interface key of the label; the placeholder is the same key with "Placeholder". */
  key: string;
  limit: number;
  rows: number;
  hintKey?: string;
}

export const FIELD_LIMITS: Record<'app_store' | 'google_play', FieldSpec[]> = {
  app_store: [
    { field: 'app_name', key: 'listingDetail.appStore.appName', limit: 30, rows: 1 },
    { field: 'subtitle', key: 'listingDetail.appStore.subtitle', limit: 30, rows: 1 },
    { field: 'keywords', key: 'listingDetail.appStore.keywords', limit: 100, rows: 1, hintKey: 'listingDetail.appStore.keywordsHint' },
    { field: 'promotional_text', key: 'listingDetail.appStore.promotionalText', limit: 170, rows: 2 },
    { field: 'description', key: 'listingDetail.appStore.description', limit: 4000, rows: 8 },
    { field: 'whats_new', key: 'listingDetail.appStore.whatsNew', limit: 4000, rows: 4 },
  ],
  google_play: [
    { field: 'app_name', key: 'listingDetail.googlePlay.appTitle', limit: 30, rows: 1 },
    { field: 'short_description', key: 'listingDetail.googlePlay.shortDescription', limit: 80, rows: 2 },
    { field: 'description', key: 'listingDetail.googlePlay.fullDescription', limit: 4000, rows: 8, hintKey: 'listingDetail.googlePlay.descriptionHint' },
  ],
};

export const fieldsOf = (store: string | undefined): FieldSpec[] =>
  FIELD_LIMITS[store === 'google_play' ? 'google_play' : 'app_store'];

/** Colour of a field counter: over 80 % of the limit warns, over the limit is an error. */
export function counterTone(length: number, limit: number): 'hint' | 'warn' | 'danger' {
  const ratio = length / limit;
  if (ratio > 1) return 'danger';
  if (ratio > 0.8) return 'warn';
  return 'hint';
}

export const TONE_COLOUR: Record<'hint' | 'warn' | 'danger' | 'green', string> = {
  hint: 'var(--c-fg-hint)',
  warn: 'var(--c-warn)',
  danger: 'var(--c-danger)',
  green: 'var(--c-green)',
};

/** The target keyword list of a listing; anything unreadable is the empty list. */
export function parseTargets(text: string | undefined | null): string[] {
  if (!text) return [];
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) ? v.filter((k): k is string => typeof k === 'string') : [];
  } catch {
    return [];
  }
}

export const writeTargets = (list: string[]): string => JSON.stringify(list);

export interface Coverage {
  covered: string[];
  missing: string[];
  percent: number;
}

export function coverage(listing: Pick<StoreListing, 'app_name' | 'subtitle' | 'keywords' | 'description' | 'short_description' | 'promotional_text'>, targets: string[]): Coverage {
  const text = [listing.app_name, listing.subtitle, listing.keywords, listing.description, listing.short_description, listing.promotional_text]
    .map((s) => s ?? '')
    .join(' ')
    .toLowerCase();
  const covered: string[] = [];
  const missing: string[] = [];
  for (const k of targets) (text.includes(k.toLowerCase()) ? covered : missing).push(k);
  const percent = targets.length ? Math.round((covered.length / targets.length) * 100) : 0;
  return { covered, missing, percent };
}

export const percentTone = (p: number): 'green' | 'warn' | 'danger' => (p >= 80 ? 'green' : p >= 50 ? 'warn' : 'danger');
export const scoreTone = (s: number): 'green' | 'warn' | 'danger' => (s >= 70 ? 'green' : s >= 40 ? 'warn' : 'danger');

/** Cut at commas, trimmed, empty parts dropped. */
export const splitKeywords = (text: string | undefined): string[] =>
  (text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s.length > 0);

const PACKAGE_NAME = /^[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)+$/;

/** The store's app identifier in a store URL (or the identifier itself), "" when there is none. */
export function appIdFromStoreUrl(url: string, kind: 'play' | 'apple'): string {
  const text = url.trim();
  if (!text) return '';
  if (kind === 'play') {
    const m = /[?&]id=([^&]*)/.exec(text);
    if (m) return m[1];
    return PACKAGE_NAME.test(text) ? text : '';
  }
  const m = /\/id(\d+)/.exec(text);
  if (m) return m[1];
  return /^\d+$/.test(text) ? text : '';
}

/** Why the listings cannot go out in one run to the store the user chose and the app of the listing they
 *  are on: the first one of another store or app, by its id and language, worded as the command line
 *  words it; null when they can. Checked before any slide is drawn. */
export function publishRefusal(
  listings: readonly { id: number; language: string; store: string; app_url: string }[],
  store: string,
  appId: string,
): string | null {
  const kind = store === 'google_play' ? 'play' : 'apple';
  for (const l of listings) {
    const why =
      storeLabel(l.store) !== storeLabel(store)
        ? `is for ${storeLabel(l.store)}, not ${storeLabel(store)}`
        : appIdFromStoreUrl(l.app_url || '', kind) !== appId
          ? `is for ${appIdFromStoreUrl(l.app_url || '', kind) || 'no app (no store URL)'}, not ${appId}`
          : '';
    if (why) return `Listing ${l.id} (${l.language}) ${why}: a run publishes one app in one store`;
  }
  return null;
}

/** Reply keys of the listing generators and the field each fills, in the order they apply. */
export function replyFieldOrder(store: string): [string, ListingField][] {
  return [
    ['title', 'app_name'],
    ['app_name', 'app_name'],
    ['subtitle', store === 'google_play' ? 'short_description' : 'subtitle'],
    ['short_description', 'short_description'],
    ['description', 'description'],
    ['keywords', 'keywords'],
    ['promotional_text', 'promotional_text'],
    ['whats_new', 'whats_new'],
  ];
}

const textOf = (reply: Record<string, unknown>, key: string): string => {
  const v = reply[key];
  return typeof v === 'string' ? v : '';
};

/** The first non-empty generated text that fills this field, or undefined. */
export function generatedFor(reply: Record<string, unknown>, store: string, field: ListingField): string | undefined {
  for (const [key, target] of replyFieldOrder(store)) {
    if (target !== field) continue;
    const v = textOf(reply, key);
    if (v) return v;
  }
  return undefined;
}

/** Every non-empty generated text over its field; later keys win. */
export function generatedAll(reply: Record<string, unknown>, store: string): Partial<Record<ListingField, string>> {
  const out: Partial<Record<ListingField, string>> = {};
  for (const [key, target] of replyFieldOrder(store)) {
    const v = textOf(reply, key);
    if (v) out[target] = v;
  }
  return out;
}

/** Address of the research form prefilled with an idea and a language. */
export function scanIdeaHref(parts: Array<string | undefined>, language: string): string {
  const text = parts.filter((p): p is string => !!p).join('\n\n');
  return `/?scanIdea=${encodeURIComponent(text)}&scanLang=${language}`;
}

/** A stored UTC time stamp in the user's locale: short month, day, year. */
export function formatListingDate(stamp: string, locale?: string): string {
  const d = new Date(`${stamp}Z`);
  if (Number.isNaN(d.getTime())) return stamp;
  return d.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}

// Create dialog.

export const LISTING_LANGUAGES: { code: string; key: string }[] = [
  { code: 'en', key: 'createListing.langEnglish' },
  { code: 'vi', key: 'createListing.langVietnamese' },
  { code: 'ja', key: 'createListing.langJapanese' },
  { code: 'ko', key: 'createListing.langKorean' },
  { code: 'it', key: 'createListing.langItalian' },
  { code: 'es', key: 'createListing.langSpanish' },
  { code: 'fr', key: 'createListing.langFrench' },
  { code: 'de', key: 'createListing.langGerman' },
  { code: 'pt', key: 'createListing.langPortuguese' },
];

const NAMED_LANGUAGES: Record<string, string> = {
  english: 'en',
  japanese: 'ja',
  korean: 'ko',
  italian: 'it',
  spanish: 'es',
  french: 'fr',
  german: 'de',
  portuguese: 'pt',
  vietnamese: 'vi',
};

export function normaliseLanguage(lang: string): string {
  const l = (lang ?? '').toLowerCase();
  if (l.length === 2) return l;
  return NAMED_LANGUAGES[l] ?? l;
}

export function normaliseStore(store: string): string {
  if (store === 'App Store' || store === 'app_store') return 'app_store';
  if (store === 'Google Play' || store === 'google_play') return 'google_play';
  return store;
}

export interface ScanRecord {
  language: string;
  store: string;
  translated_keyword: string;
  opportunity_score?: number | null;
}

export type Grade = 'high' | 'medium' | 'low';
export const gradeOf = (score: number): Grade => (score > 70 ? 'high' : score >= 40 ? 'medium' : 'low');

/** The scan's keywords for a store and language, best first. */
export function scanKeywords(records: ScanRecord[], language: string, store: string): { keyword: string; score: number }[] {
  const label = storeLabel(store);
  return records
    .filter((r) => r.language === language && r.store === label)
    .map((r) => ({ keyword: r.translated_keyword, score: r.opportunity_score ?? 0 }))
    .sort((a, b) => b.score - a.score);
}

/** Values in first-seen order. */
export const uniq = <T>(list: T[]): T[] => [...new Set(list)];

/** The store a typed URL points at, or the current one. */
export function storeFromUrl(url: string, current: string): string {
  if (url.includes(PLAY_HOST)) return 'google_play';
  if (url.includes(APPLE_HOST)) return 'app_store';
  return current;
}

// Keyword gaps.

export type GapFilter = 'all' | 'gaps' | 'yours';

export function shownGaps(gaps: KeywordGap[], filter: GapFilter, search: string): KeywordGap[] {
  const q = search.toLowerCase();
  return gaps
    .filter((g) => (filter === 'gaps' ? !g.is_yours : filter === 'yours' ? g.is_yours : true))
    .filter((g) => g.keyword.toLowerCase().includes(q))
    .map((g, i) => ({ g, i }))
    .sort((a, b) => b.g.competitors.length - a.g.competitors.length || a.i - b.i)
    .map(({ g }) => g);
}

export function usedBy(gap: KeywordGap): string {
  const names = gap.competitors.map((c) => c.name);
  const head = names.slice(0, 2).join(', ');
  return names.length > 2 ? `${head} +${names.length - 2}` : head;
}

/** "from–to of total", or "" for an empty list (the caller shows "No results"). */
export function rangeText(page: number, pageSize: number, total: number): string {
  if (total === 0) return '';
  const from = page * pageSize + 1;
  const to = Math.min((page + 1) * pageSize, total);
  return `${from}–${to} of ${total}`;
}

/** The target list after appending keywords that are not in it yet. */
export function appendTargets(targets: string[], add: string[]): { list: string[]; added: string[] } {
  const have = new Set(targets);
  const added: string[] = [];
  for (const k of add) {
    if (!have.has(k)) {
      have.add(k);
      added.push(k);
    }
  }
  return { list: [...targets, ...added], added };
}
