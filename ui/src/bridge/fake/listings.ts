// Fake back end: store listings, their AI commands, publishing and keyword gaps, in memory.
// Seed keys: `listings` (partial StoreListing records), `keywordGaps` ({listingId: KeywordGap[]}),
// `pageText` (what cmd_fetch_url_text returns). Tests replace a handler in `fake.commands` to
// script a reply, and hold/release a command to catch the page mid-way.
import type { StoreListing } from '../../features/listings/types';
import type { FakeArgs, FakeDomain } from './types';

export type FakeListing = StoreListing;

const TEXT_KEYS = [
  'store', 'language', 'brand_name', 'app_name', 'description', 'subtitle', 'keywords', 'promotional_text', 'whats_new',
  'short_description', 'screenshots_json', 'image_assets', 'feature_graphic', 'preview_video_url', 'app_url',
  'target_keywords', 'created_at', 'updated_at',
] as const;
const INT_KEYS = ['id', 'project_id', 'screenshot_project_id', 'listing_group_id'] as const;

let listings: FakeListing[] = [];
let gaps: Record<string, unknown[]> = {};
let pageText = 'Fetched page text';
let nextId = 1;
let clock = Date.UTC(2026, 11, 1, 9, 0, 0);

/** The database's time stamp form, one second later on every write. */
const stamp = () => {
  clock += 1000;
  return new Date(clock).toISOString().slice(0, 19).replace('T', ' ');
};

export function blankListing(over: Partial<FakeListing> = {}): FakeListing {
  return {
    id: 0, project_id: 0, store: 'app_store', language: 'en', brand_name: '', app_name: '', description: '', subtitle: '',
    keywords: '', promotional_text: '', whats_new: '', short_description: '', screenshots_json: '[]', image_assets: '{}',
    feature_graphic: '', preview_video_url: '', app_url: '', screenshot_project_id: 0, target_keywords: '[]',
    listing_group_id: 0, created_at: '', updated_at: '', ...over,
  };
}

/** Inserts as the store does: a listing without a group starts its own. */
function insert(l: FakeListing): FakeListing {
  const row = { ...l, id: nextId++ };
  if (!row.listing_group_id) row.listing_group_id = row.id;
  row.created_at = row.updated_at = stamp();
  listings.push(row);
  return row;
}

const byId = (id: number) => {
  const l = listings.find((x) => x.id === id);
  if (!l) throw 'Query returned no rows';
  return l;
};

const argError = (cmd: string, key: string, what: string) => `invalid args \`${key}\` for command \`${cmd}\`: ${what}`;

function int(cmd: string, a: FakeArgs, key: string): number {
  const v = a[key];
  if (v === undefined || v === null) throw argError(cmd, key, `command ${cmd} missing required key ${key}`);
  if (!Number.isInteger(v) || v < 0) throw argError(cmd, key, `invalid type: expected u64`);
  return v;
}

function text(cmd: string, a: FakeArgs, key: string): string {
  const v = a[key];
  if (v === undefined || v === null) throw argError(cmd, key, `command ${cmd} missing required key ${key}`);
  if (typeof v !== 'string') throw argError(cmd, key, 'invalid type: expected a string');
  return v;
}

function aiConfig(cmd: string, a: FakeArgs): void {
  const c = a.aiConfig;
  if (!c || typeof c !== 'object' || typeof c.api_base_url !== 'string' || typeof c.model_name !== 'string') {
    throw argError(cmd, 'aiConfig', 'missing field `api_base_url`');
  }
}

function readListing(cmd: string, v: unknown): FakeListing {
  if (!v || typeof v !== 'object') throw argError(cmd, 'listing', 'invalid type: expected struct StoreListing');
  const o = v as Record<string, unknown>;
  for (const k of INT_KEYS) if (!Number.isInteger(o[k])) throw argError(cmd, 'listing', `missing field \`${k}\``);
  for (const k of TEXT_KEYS) if (typeof o[k] !== 'string') throw argError(cmd, 'listing', `missing field \`${k}\``);
  const out = {} as Record<string, unknown>;
  for (const k of [...INT_KEYS, ...TEXT_KEYS]) out[k] = o[k];
  return out as unknown as FakeListing;
}

const summary = (l: FakeListing) => ({
  id: l.id, project_id: l.project_id, store: l.store, language: l.language, app_name: l.app_name,
  description: l.description, app_url: l.app_url, screenshot_project_id: l.screenshot_project_id,
  created_at: l.created_at, updated_at: l.updated_at,
});

/** The generator's reply: short texts naming what was asked, so tests can tell them apart. */
function generated(req: Record<string, any>): Record<string, string> {
  const tag = `${req.app_name || 'App'} ${req.language}`;
  const short = { title: `${tag} title`, subtitle: `${tag} subtitle`, description: `${tag} description with ${(req.keywords ?? []).join(', ')}` };
  const field = req.field ?? '';
  if (!req.store) return short;
  if (field && !['keywords', 'promotional_text', 'whats_new'].includes(field)) return short;
  if (req.store === 'google_play') {
    return { app_name: `${tag} name`, short_description: `${tag} short`, description: `${tag} full description` };
  }
  return {
    app_name: `${tag} name`, subtitle: `${tag} subtitle`, description: `${tag} full description`,
    keywords: `${tag} keywords`, promotional_text: `${tag} promo`, whats_new: `${tag} news`,
  };
}

export const fakeListings = () => listings;

export const listingsDomain: FakeDomain = {
  seed(seed) {
    listings = [];
    nextId = 1;
    for (const l of (seed.listings ?? []) as Partial<FakeListing>[]) {
      const row = blankListing({ created_at: stamp(), updated_at: stamp(), ...l });
      if (!row.id) row.id = nextId;
      if (!row.listing_group_id && l.listing_group_id === undefined) row.listing_group_id = row.id;
      nextId = Math.max(nextId, row.id + 1);
      listings.push(row);
    }
    gaps = structuredClone(seed.keywordGaps ?? {});
    pageText = seed.pageText ?? 'Fetched page text';
  },
  commands: {
    cmd_get_all_listings: () =>
      listings
        .map((l, i) => ({ l, i }))
        .sort((a, b) => b.l.updated_at.localeCompare(a.l.updated_at) || a.i - b.i)
        .map(({ l }) => summary(l)),
    cmd_get_listing: (a) => {
      const projectId = int('cmd_get_listing', a, 'projectId');
      const store = text('cmd_get_listing', a, 'store');
      const language = a.language ?? 'en';
      const found = listings.find((l) => l.project_id === projectId && l.store === store && l.language === language);
      return found ?? insert(blankListing({ project_id: projectId, store, language }));
    },
    cmd_get_listing_by_id: (a) => byId(int('cmd_get_listing_by_id', a, 'id')),
    cmd_get_listing_siblings: (a) => {
      const group = int('cmd_get_listing_siblings', a, 'listingGroupId');
      return listings.filter((l) => l.listing_group_id === group).sort((x, y) => x.language.localeCompare(y.language));
    },
    cmd_get_project_listings: (a) => {
      const projectId = int('cmd_get_project_listings', a, 'projectId');
      return listings.filter((l) => l.project_id === projectId);
    },
    cmd_save_listing: (a) => {
      const l = readListing('cmd_save_listing', a.listing);
      try {
        JSON.parse(l.screenshots_json);
      } catch (e) {
        throw `Invalid slides JSON: ${e}`;
      }
      const stored = listings.find((x) => x.id === l.id);
      if (!stored) throw `No store listing with id ${l.id}`;
      const { id, project_id, store, language, created_at, updated_at, ...rest } = l;
      Object.assign(stored, rest, { updated_at: stamp() });
      return null;
    },
    cmd_delete_listing: (a) => {
      const id = int('cmd_delete_listing', a, 'id');
      const before = listings.length;
      listings = listings.filter((l) => l.id !== id);
      return listings.length < before;
    },
    cmd_update_group_app_url: (a) => {
      const group = int('cmd_update_group_app_url', a, 'listingGroupId');
      const url = text('cmd_update_group_app_url', a, 'appUrl');
      let n = 0;
      for (const l of listings) {
        if (l.listing_group_id === group) {
          l.app_url = url;
          l.updated_at = stamp();
          n++;
        }
      }
      return n;
    },
    cmd_generate_listing: (a) => {
      const req = a.request;
      if (!req || typeof req !== 'object') throw argError('cmd_generate_listing', 'request', 'missing field `request`');
      for (const k of ['language', 'tone']) {
        if (typeof req[k] !== 'string') throw argError('cmd_generate_listing', 'request', `missing field \`${k}\``);
      }
      if (!Array.isArray(req.keywords)) throw argError('cmd_generate_listing', 'request', 'missing field `keywords`');
      aiConfig('cmd_generate_listing', a);
      return generated(req);
    },
    cmd_create_listing_with_ai: (a) => {
      const req = a.request;
      const cmd = 'cmd_create_listing_with_ai';
      if (!req || typeof req !== 'object') throw argError(cmd, 'request', 'missing field `request`');
      for (const k of ['store', 'app_url', 'language']) if (typeof req[k] !== 'string') throw argError(cmd, 'request', `missing field \`${k}\``);
      for (const k of ['project_id', 'screenshot_project_id']) if (!Number.isInteger(req[k])) throw argError(cmd, 'request', `missing field \`${k}\``);
      text(cmd, a, 'appInfo');
      aiConfig(cmd, a);
      const g = generated({ ...req, keywords: [] });
      return insert(
        blankListing({
          project_id: req.project_id,
          store: req.store,
          language: req.language,
          brand_name: req.app_name ?? '',
          app_name: g.app_name,
          description: `${req.app_idea ?? ''} ${a.appInfo}`.trim() || g.description,
          subtitle: g.subtitle ?? '',
          keywords: g.keywords ?? '',
          promotional_text: g.promotional_text ?? '',
          whats_new: g.whats_new ?? '',
          short_description: g.short_description ?? '',
          app_url: req.app_url,
          screenshot_project_id: req.screenshot_project_id,
        }),
      );
    },
    cmd_expand_to_market_quick: (a) => {
      const cmd = 'cmd_expand_to_market_quick';
      const sourceId = int(cmd, a, 'sourceListingId');
      const store = text(cmd, a, 'targetStore');
      const language = text(cmd, a, 'targetLanguage');
      aiConfig(cmd, a);
      const source = byId(sourceId);
      if (source.listing_group_id !== 0 && listings.some((l) => l.listing_group_id === source.listing_group_id && l.language === language)) {
        throw `A ${language.toUpperCase()} listing already exists for this app. Switch to it using the language bar.`;
      }
      const t = (s: string) => (s ? `[${language}] ${s}` : '');
      const play = store === 'google_play';
      return insert({
        ...source,
        store,
        language,
        app_name: t(source.app_name) || source.app_name,
        description: t(source.description) || source.description,
        subtitle: play ? '' : t(source.subtitle),
        keywords: play ? '' : t(source.keywords),
        promotional_text: play ? '' : t(source.promotional_text),
        whats_new: play ? '' : t(source.whats_new),
        short_description: play ? t(source.short_description) : '',
      });
    },
    cmd_regenerate_screenshot_texts: (a) => {
      const cmd = 'cmd_regenerate_screenshot_texts';
      const slides = JSON.parse(text(cmd, a, 'slidesJson'));
      for (const k of ['appName', 'subtitle', 'language']) text(cmd, a, k);
      aiConfig(cmd, a);
      for (const s of slides) {
        for (const el of s.elements ?? []) if (el.type === 'text') el.props = { ...el.props, content: `${a.language}: ${el.props?.content ?? ''}` };
      }
      return JSON.stringify(slides);
    },
    cmd_translate_screenshot_texts: (a) => {
      const cmd = 'cmd_translate_screenshot_texts';
      const language = text(cmd, a, 'language');
      aiConfig(cmd, a);
      if (!Array.isArray(a.texts)) throw argError(cmd, 'texts', 'invalid type: expected a sequence');
      return (a.texts as [string, string][]).map(([id, t]) => [id, `[${language}] ${t}`]);
    },
    cmd_publish_to_store: (a) => {
      const list = a.listings;
      if (!Array.isArray(list)) throw argError('cmd_publish_to_store', 'listings', 'invalid type: expected a sequence');
      if (list.length === 0) throw 'No listings to publish';
      const store = list[0].store;
      if (store !== 'apple' && store !== 'play') throw `Unknown store: ${store}. Use 'play' or 'apple'.`;
      const langs = list.map((l: { language: string }) => l.language.toUpperCase()).join(', ');
      return { success: true, message: `Published to ${store === 'apple' ? 'App Store' : 'Google Play'}: ${langs}` };
    },
    cmd_get_keyword_gaps: (a) => {
      const id = int('cmd_get_keyword_gaps', a, 'listingId');
      const l = byId(id);
      let targets: string[] = [];
      try {
        targets = (JSON.parse(l.target_keywords) as string[]).map((k) => k.toLowerCase());
      } catch {
        targets = [];
      }
      return ((gaps[String(id)] ?? []) as { keyword: string }[]).map((g) => ({ ...g, is_yours: targets.includes(g.keyword.toLowerCase()) }));
    },
    cmd_extract_competitor_keywords: (a) => {
      const t = text('cmd_extract_competitor_keywords', a, 'text');
      aiConfig('cmd_extract_competitor_keywords', a);
      return t.split(/\W+/).filter((w) => w.length > 3).slice(0, 10);
    },
    cmd_fetch_url_text: (a) => {
      const url = text('cmd_fetch_url_text', a, 'url');
      if (!/^https?:\/\//i.test(url)) throw 'Only http and https addresses can be fetched';
      return pageText;
    },
  },
};
