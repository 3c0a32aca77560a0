// Fake back end: scans, their keyword results, favourites and the scripted keyword scan, in memory.
//
// The scripted scan sends the events of a real scan in the real order (progress lines, scan id,
// seed keywords, results, review insights, rescored results, done) through fake.dispatch. Tests
// pace it through `window.__ostrelFake.scan` (a ScanDriver): pause() before starting, then
// advance() one stage at a time or advanceTo('results'), and resume() to let it run to its end.
import type { KeywordResult, ReviewInsight } from '../../api/types';
import type { FavoriteEntry, ScanCompetitor } from '../../features/research/types';
import { ensureDefaultProject, fakeProjects } from './core';
import type { FakeBackend } from './index';
import type { FakeArgs, FakeDomain, FakeSeed } from './types';

/** A stored scan with everything the scan commands read of it. */
export interface FakeScan {
  id: number;
  /** UTC "YYYY-MM-DD HH:MM:SS". */
  timestamp: string;
  app_idea: string;
  /** Codes joined by ",". */
  chosen_languages: string;
  error_count: number;
  status: string;
  project_id: number | null;
  /** Seed keywords joined by ",", "" until known. */
  seed_keywords: string;
  results: KeywordResult[];
  review_insights: ReviewInsight[];
  /** Competitor apps the scan found (read by the insights fake for cmd_get_competitor_apps). */
  competitors: ScanCompetitor[];
}

/** What a scripted scan reports; anything left out is made up from the scan's arguments. */
export interface ScanPlan {
  seeds?: string[];
  /** Step-2 results, one event each. */
  results?: KeywordResult[];
  /** Step-5 results sent again with volume and difficulty; by default every result, scored. */
  rescored?: KeywordResult[];
  insights?: ReviewInsight[];
  competitors?: ScanCompetitor[];
  /** The engine fails with this text after its first lines (no scan row is made). */
  error?: string;
  /** Number of search errors counted ("error" line near the end). */
  errorCount?: number;
}

export type ScanStage = 'init' | 'scan-id' | 'seeds' | 'results' | 'insights' | 'scoring' | 'done';
const STAGES: ScanStage[] = ['init', 'scan-id', 'seeds', 'results', 'insights', 'scoring', 'done'];

const scans: FakeScan[] = [];
const favorites: FavoriteEntry[] = [];
let suggestions: Record<string, string[]> = {};
let nextScanId = 1;
let nextFavoriteId = 1;

/** The fake's scan table (live; other fakes read it). */
export function fakeScans(): FakeScan[] {
  return scans;
}

export function fakeFavorites(): FavoriteEntry[] {
  return favorites;
}

function utcNow(): string {
  return new Date().toISOString().slice(0, 19).replace('T', ' ');
}

/** The shell's argument error for a missing required key. */
function missing(cmd: string, key: string): string {
  return `invalid args \`${key}\` for command \`${cmd}\`: command ${cmd} missing required key ${key}`;
}

function badType(cmd: string, key: string, want: string): string {
  return `invalid args \`${key}\` for command \`${cmd}\`: invalid type: expected ${want}`;
}

function arg<T>(cmd: string, args: FakeArgs, key: string, want: 'string' | 'integer' | 'boolean' | 'array' | 'object', optional = false): T {
  const v = args[key];
  if (v === undefined || v === null) {
    if (optional) return undefined as T;
    throw missing(cmd, key);
  }
  const ok =
    want === 'string' ? typeof v === 'string'
    : want === 'integer' ? Number.isInteger(v) && v >= 0
    : want === 'boolean' ? typeof v === 'boolean'
    : want === 'array' ? Array.isArray(v)
    : typeof v === 'object' && !Array.isArray(v);
  if (!ok) throw badType(cmd, key, want);
  return v as T;
}

function scanById(id: number): FakeScan | undefined {
  return scans.find((s) => s.id === id);
}

function resultCount(s: FakeScan): number {
  return new Set(s.results.map((r) => `${r.translated_keyword}\u0000${r.language}`)).size;
}

/** A stable made-up number 0..n-1 for a text. */
function hashOf(text: string, n: number): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return (h >>> 0) % n;
}

function labelOf(score: number): string {
  return score > 70 ? 'Golden Opportunity' : score >= 40 ? 'Medium Competition' : 'High Competition';
}

const STORES = ['Google Play', 'App Store'] as const;

function madeUpResult(keyword: string, language: string, store: string): KeywordResult {
  const score = hashOf(`${store}|${language}|${keyword}`, 101);
  const titles = [0, 1, 2].map((i) => `${keyword.replace(/\b\w/g, (c) => c.toUpperCase())} ${['Pro', 'Lite', 'Plus'][i]}`);
  const slug = keyword.replace(/\W+/g, '');
  const r: KeywordResult = {
    language,
    english_keyword: keyword,
    translated_keyword: language === 'en' ? keyword : `${keyword} ${language}`,
    opportunity_score: score,
    score_label: labelOf(score),
    top_app_titles: titles,
    top_app_urls:
      store === 'Google Play'
        ? titles.map((_, i) => `https://play.google.com/store/apps/details?id=com.example.${slug}${i}`)
        : titles.map((_, i) => `https://apps.apple.com/us/app/id${100000 + hashOf(slug + i, 899999)}`),
    store,
    avg_rating: 3 + hashOf(keyword + store, 20) / 10,
    rating_count: 100 + hashOf(keyword, 50000),
  };
  if (store === 'Google Play') r.download_count = `${1 + hashOf(keyword, 9)}00K+`;
  return r;
}

function scored(r: KeywordResult): KeywordResult {
  return {
    ...r,
    volume_score: hashOf(`v|${r.language}|${r.english_keyword}`, 1000) / 10,
    difficulty_score: hashOf(`d|${r.language}|${r.english_keyword}`, 1000) / 10,
  };
}

function seedsFrom(idea: string, cap: number): string[] {
  const words = idea
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter((w) => w.length > 3);
  const base = words[0] ?? 'app';
  const suffixes = ['app', 'timer', 'tracker', 'planner', 'helper', 'tool', 'manager', 'widget', 'coach', 'log'];
  const out: string[] = [];
  for (const s of suffixes) {
    if (out.length >= cap) break;
    out.push(`${base} ${s}`);
  }
  for (const w of words.slice(1)) {
    if (out.length >= cap) break;
    if (!out.includes(w)) out.push(w);
  }
  return out.slice(0, cap);
}

interface Progress {
  step: string;
  message: string;
  progress: number;
}

type ScanEvent = [event: string, payload: unknown];

const progress = (step: string, message: string, fraction: number): ScanEvent => [
  'scan-progress',
  { step, message, progress: fraction } satisfies Progress,
];

/** Paces the scripted scan for tests. */
export class ScanDriver {
  /** True from the start of a scripted scan to its end; cmd_stop_scan clears it. */
  running = false;
  paused = false;
  plan: ScanPlan | null = null;
  /** The last stage whose events were sent ('' before the first). */
  stage: ScanStage | '' = '';
  private credits = 0;
  private gate: (() => void) | null = null;
  private waiters: Array<() => void> = [];
  private starters: Array<() => void> = [];

  /** Makes scans wait before each stage until advance() or resume(). */
  pause(): void {
    this.paused = true;
  }

  /** Lets the scan send its next stage; resolves once it has been sent (or the scan has ended). */
  advance(): Promise<void> {
    return new Promise<void>((resolve) => {
      this.waiters.push(resolve);
      this.credits++;
      this.openGate();
    });
  }

  /** Waits for a scan to start, then advances it until the named stage has been sent. */
  async advanceTo(stage: ScanStage): Promise<void> {
    if (!this.running) await new Promise<void>((r) => this.starters.push(r));
    const target = STAGES.indexOf(stage);
    while (this.running && STAGES.indexOf(this.stage as ScanStage) < target) await this.advance();
  }

  /** Lets the scan run to its end without further waits. */
  resume(): void {
    this.paused = false;
    this.openGate();
  }

  stop(): void {
    this.running = false;
    this.openGate();
  }

  private openGate(): void {
    const g = this.gate;
    this.gate = null;
    g?.();
  }

  started(): void {
    this.running = true;
    this.stage = '';
    for (const r of this.starters.splice(0)) r();
  }

  async beforeStage(): Promise<void> {
    if (!this.paused) {
      // Lets the page render between stages, as separate messages from the back end would.
      await new Promise((r) => setTimeout(r, 0));
      return;
    }
    while (this.paused && this.running && this.credits === 0) await new Promise<void>((r) => (this.gate = r));
    if (this.credits > 0) this.credits--;
  }

  stageSent(stage: ScanStage): void {
    this.stage = stage;
    this.waiters.shift()?.();
  }

  ended(): void {
    this.running = false;
    this.credits = 0;
    for (const r of this.waiters.splice(0)) r();
  }
}

function driverOf(fake: FakeBackend): ScanDriver {
  const f = fake as FakeBackend & { scan?: ScanDriver };
  if (!f.scan) f.scan = new ScanDriver();
  return f.scan;
}

async function startScan(args: FakeArgs, fake: FakeBackend): Promise<unknown> {
  const cmd = 'cmd_start_poc_scan';
  let idea = arg<string>(cmd, args, 'idea', 'string');
  let languages = arg<string[]>(cmd, args, 'languages', 'array');
  const ai = arg<Record<string, unknown>>(cmd, args, 'aiConfig', 'object');
  if (typeof ai.api_base_url !== 'string') throw badType(cmd, 'aiConfig', 'missing field `api_base_url`');
  if (typeof ai.model_name !== 'string') throw badType(cmd, 'aiConfig', 'missing field `model_name`');
  const maxKeywords = arg<number | undefined>(cmd, args, 'maxKeywords', 'integer', true);
  const custom = arg<string[] | undefined>(cmd, args, 'customKeywords', 'array', true);
  arg(cmd, args, 'chromePath', 'string', true);
  arg(cmd, args, 'headless', 'boolean', true);
  const projectId = arg<number | undefined>(cmd, args, 'projectId', 'integer', true);
  const store = arg<string | undefined>(cmd, args, 'store', 'string', true);

  const driver = driverOf(fake);
  if (driver.running) throw 'A scan is already running. Please wait or stop it first.';
  driver.started();
  const plan = driver.plan ?? {};
  try {
    // As the engine checks it: project 1 need not exist yet, any other must.
    if (projectId !== undefined && projectId !== 1 && !fakeProjects().some((p) => p.id === projectId)) {
      throw `Invalid scan request: project ${projectId} does not exist`;
    }
    if (languages.length === 0) languages = ['en'];
    const cap = Math.min(20, Math.max(1, maxKeywords ?? 10));
    const stores = store ? [store] : [...STORES];
    const seeds = plan.seeds ?? (custom ? custom.slice(0, 50) : seedsFrom(idea, cap));
    const first = plan.results ?? languages.flatMap((l) => seeds.flatMap((k) => stores.map((s) => madeUpResult(k, l, s))));
    const rescored = plan.rescored ?? first.map(scored);
    const insights = plan.insights ?? [];
    let scan: FakeScan | undefined;

    const stages: Array<[ScanStage, () => ScanEvent[]]> = [
      [
        'init',
        () => {
          const lines = [
            progress('init', `Starting scan for: ${idea}`, 0),
            progress('init', `Languages: ${JSON.stringify(languages).replace(/,/g, ', ')}, AI: ${ai.model_name} @ ${ai.api_base_url}`, 0.02),
          ];
          if (!custom) {
            lines.push(progress('connectivity', 'Checking AI endpoint connectivity...', 0.09));
            if (!plan.error) lines.push(progress('connectivity', 'AI endpoint reachable', 0.1));
          }
          return lines;
        },
      ],
      [
        'scan-id',
        () => {
          // Filed under project 1 without a project, which the store makes when it has none.
          if (projectId === undefined || projectId === 1) ensureDefaultProject();
          scan = {
            id: nextScanId++,
            timestamp: utcNow(),
            app_idea: idea,
            chosen_languages: languages.join(','),
            error_count: 0,
            status: 'scanning',
            project_id: projectId ?? 1,
            seed_keywords: '',
            results: [],
            review_insights: [],
            competitors: [],
          };
          scans.push(scan);
          return [['scan-id', scan.id], progress('init', `Scan ID: ${scan.id}`, 0.05)];
        },
      ],
      [
        'seeds',
        () => {
          scan!.seed_keywords = seeds.join(',');
          const lines: ScanEvent[] = [progress('step1', 'Step 1/5: Generating seed keywords...', 0.1)];
          if (custom) lines.push(progress('keywords_ready', `Using ${custom.length} custom keywords`, 0.12));
          else {
            lines.push(progress('brainstorming', `Brainstorming keywords for ${languages.length} languages...`, 0.11));
            for (const l of languages) {
              lines.push(progress('keywords_ready', `[${l}] ${seeds.length} keywords: ${seeds.join(', ')}`, 0.14));
            }
          }
          lines.push(['scan-seed-keywords', seeds]);
          return lines;
        },
      ],
      [
        'results',
        () => {
          const n = first.length;
          const lines: ScanEvent[] = [
            progress('step2', 'Step 2/5: Finding competitors...', 0.16),
            progress('scraping', `${n} total searches: 0 cached, ${n} to fetch (3 concurrent)...`, 0.16),
          ];
          first.forEach((r, i) => {
            scan!.results.push(r);
            lines.push(['scan-result', r]);
            const fraction = Math.round((0.16 + (0.3 * (i + 1)) / Math.max(n, 1)) * 100) / 100;
            lines.push(
              progress('result', `[${i + 1}/${n}] ${r.store === 'Google Play' ? 'GP' : 'AS'} '${r.translated_keyword}' [${r.language}]: score ${r.opportunity_score}`, fraction),
            );
          });
          scan!.competitors = plan.competitors ?? [];
          lines.push(progress('step2', `Found ${scan!.competitors.length} unique competitor apps.`, 0.46));
          lines.push(progress('step3', 'Step 3/5: Extracting keywords from competitors...', 0.48));
          lines.push(progress('step3', 'Scraped 0 competitor detail pages.', 0.6));
          return lines;
        },
      ],
      [
        'insights',
        () => {
          scan!.review_insights = insights;
          return [
            progress('step4', 'Step 4/5: Analyzing competitor reviews...', 0.66),
            progress('ai_reviews', `Analyzing ${insights.length * 5} reviews from ${Math.min(3, insights.length)} apps...`, 0.68),
            ['scan-review-insights', insights],
            progress('ai_reviews', `${insights.length} pain points found.`, 0.7),
          ];
        },
      ],
      [
        'scoring',
        () => {
          const lines: ScanEvent[] = [progress('step5', 'Step 5/5: Scoring keywords (volume + difficulty)...', 0.72)];
          if (rescored.length > 0) {
            lines.push(progress('scoring', `Computing volume/difficulty for ${rescored.length} results (10 concurrent)...`, 0.82));
            for (const r of rescored) {
              const at = scan!.results.findIndex(
                (x) => x.language === r.language && x.english_keyword === r.english_keyword && x.store === r.store,
              );
              if (at >= 0) scan!.results[at] = r;
              else scan!.results.push(r);
              lines.push(['scan-result', r]);
            }
            lines.push(progress('scoring', `Scored ${rescored.length} results.`, 0.97));
          }
          if (plan.errorCount) {
            scan!.error_count = plan.errorCount;
            lines.push(progress('error', `${plan.errorCount} search errors (some store lookups failed)`, 0.99));
          }
          return lines;
        },
      ],
      [
        'done',
        () => [
          progress(
            'done',
            `Scan complete! ${scan!.results.length} results from ${seeds.length} keywords (${seeds.length} seed + 0 from competitors) x ${languages.length} languages.`,
            1,
          ),
        ],
      ],
    ];

    for (const [stage, events] of stages) {
      if (!driver.running) break;
      await driver.beforeStage();
      // A stop made while the scan waited ends it before this stage.
      if (!driver.running) break;
      for (const [event, payload] of events()) fake.dispatch(event, payload);
      driver.stageSent(stage);
      if (stage === 'init' && plan.error) throw plan.error;
    }
    if (!scan) return { scan_id: 0, results: [] };
    if (scan.results.length === 0) {
      // A scan that found nothing is removed again.
      scans.splice(scans.indexOf(scan), 1);
      return { scan_id: 0, results: [] };
    }
    scan.status = 'done';
    return { scan_id: scan.id, results: scan.results };
  } finally {
    driver.ended();
  }
}

function seedTables(seed: FakeSeed, fake: FakeBackend): void {
  scans.length = 0;
  favorites.length = 0;
  for (const s of (seed.scans ?? []) as Partial<FakeScan>[]) {
    const id = s.id ?? nextScanId;
    scans.push({
      id,
      timestamp: s.timestamp ?? '2026-01-01 10:00:00',
      app_idea: s.app_idea ?? '',
      chosen_languages: s.chosen_languages ?? 'en',
      error_count: s.error_count ?? 0,
      status: s.status ?? 'done',
      project_id: s.project_id ?? null,
      seed_keywords: s.seed_keywords ?? '',
      results: structuredClone(s.results ?? []),
      review_insights: structuredClone(s.review_insights ?? []),
      competitors: structuredClone(s.competitors ?? []),
    });
    nextScanId = Math.max(nextScanId, id + 1);
  }
  for (const f of (seed.favorites ?? []) as Partial<FavoriteEntry>[]) {
    const id = f.id ?? nextFavoriteId;
    favorites.push({
      id,
      keyword: f.keyword ?? '',
      language: f.language ?? 'en',
      score: f.score ?? null,
      score_label: f.score_label ?? null,
      store: f.store ?? null,
      source_scan_id: f.source_scan_id ?? null,
      notes: f.notes ?? '',
      created_at: f.created_at ?? '2026-01-01 10:00:00',
    });
    nextFavoriteId = Math.max(nextFavoriteId, id + 1);
  }
  suggestions = (seed.suggestions ?? {}) as Record<string, string[]>;
  const driver = driverOf(fake);
  if (seed.scanPlan) driver.plan = seed.scanPlan as ScanPlan;
  if (seed.scanPaused) driver.pause();
}

/** Results of the project's scans in a store (and language, when given). */
function projectResults(projectId: number, store: string, language?: string): KeywordResult[] {
  return scans
    .filter((s) => s.project_id === projectId)
    .flatMap((s) => s.results)
    .filter((r) => r.store === store && (language === undefined || r.language === language));
}

export const scansDomain: FakeDomain = {
  seed: seedTables,
  commands: {
    cmd_start_poc_scan: startScan,
    cmd_stop_scan: (_args, fake) => {
      driverOf(fake).stop();
      return null;
    },
    cmd_get_scan_history: (args) => {
      const project = arg<number | undefined>('cmd_get_scan_history', args, 'projectId', 'integer', true);
      return scans
        .filter((s) => project === undefined || s.project_id === project)
        .sort((a, b) => b.id - a.id)
        .map((s) => ({
          id: s.id,
          timestamp: s.timestamp,
          app_idea: s.app_idea,
          chosen_languages: s.chosen_languages,
          result_count: resultCount(s),
          error_count: s.error_count,
          status: s.status,
        }));
    },
    cmd_get_all_scans_brief: () =>
      [...scans].sort((a, b) => b.id - a.id).map((s) => ({ id: s.id, timestamp: s.timestamp, app_idea: s.app_idea })),
    cmd_get_detailed_scan: (args) => {
      const id = arg<number>('cmd_get_detailed_scan', args, 'scanId', 'integer');
      const rows = [...(scanById(id)?.results ?? [])];
      return rows.sort((a, b) => b.opportunity_score - a.opportunity_score);
    },
    cmd_get_scan_meta: (args) => {
      const s = scanById(arg<number>('cmd_get_scan_meta', args, 'scanId', 'integer'));
      if (!s) throw 'Query returned no rows';
      return {
        appIdea: s.app_idea,
        chosenLanguages: s.chosen_languages,
        seedKeywords: s.seed_keywords === '' ? [] : s.seed_keywords.split(','),
      };
    },
    cmd_delete_scan: (args) => {
      const id = arg<number>('cmd_delete_scan', args, 'scanId', 'integer');
      const at = scans.findIndex((s) => s.id === id);
      if (at < 0) return false;
      scans.splice(at, 1);
      return true;
    },
    cmd_get_review_insights: (args) => scanById(arg<number>('cmd_get_review_insights', args, 'scanId', 'integer'))?.review_insights ?? [],
    cmd_get_favorites: () =>
      [...favorites].sort((a, b) => (a.created_at === b.created_at ? b.id - a.id : a.created_at < b.created_at ? 1 : -1)),
    cmd_add_favorite: (args) => {
      const fav = arg<Record<string, unknown>>('cmd_add_favorite', args, 'fav', 'object');
      for (const key of ['id', 'keyword', 'language', 'notes', 'created_at']) {
        if (fav[key] === undefined || fav[key] === null) throw badType('cmd_add_favorite', 'fav', `missing field \`${key}\``);
      }
      const entry: FavoriteEntry = {
        id: nextFavoriteId++,
        keyword: String(fav.keyword),
        language: String(fav.language),
        score: (fav.score as number | null | undefined) ?? null,
        score_label: (fav.score_label as string | null | undefined) ?? null,
        store: (fav.store as string | null | undefined) ?? null,
        source_scan_id: (fav.source_scan_id as number | null | undefined) ?? null,
        notes: String(fav.notes),
        created_at: utcNow(),
      };
      if (entry.store !== null) {
        const same = favorites.findIndex((f) => f.keyword === entry.keyword && f.language === entry.language && f.store === entry.store);
        if (same >= 0) favorites.splice(same, 1);
      }
      favorites.push(entry);
      return entry.id;
    },
    cmd_delete_favorite: (args) => {
      const id = arg<number>('cmd_delete_favorite', args, 'id', 'integer');
      const at = favorites.findIndex((f) => f.id === id);
      if (at < 0) return false;
      favorites.splice(at, 1);
      return true;
    },
    cmd_get_project_keywords: (args) => {
      const cmd = 'cmd_get_project_keywords';
      const project = arg<number>(cmd, args, 'projectId', 'integer');
      const store = arg<string>(cmd, args, 'store', 'string');
      const language = arg<string | undefined>(cmd, args, 'language', 'string', true);
      const limit = arg<number | undefined>(cmd, args, 'limit', 'integer', true) ?? 20;
      const rows = projectResults(project, store, language).sort((a, b) => b.opportunity_score - a.opportunity_score);
      return [...new Set(rows.map((r) => r.translated_keyword))].slice(0, limit);
    },
    cmd_get_project_keywords_with_scores: (args) => {
      const cmd = 'cmd_get_project_keywords_with_scores';
      const project = arg<number>(cmd, args, 'projectId', 'integer');
      const store = arg<string>(cmd, args, 'store', 'string');
      const language = arg<string>(cmd, args, 'language', 'string');
      const limit = arg<number | undefined>(cmd, args, 'limit', 'integer', true) ?? 50;
      const best = new Map<string, number>();
      for (const r of projectResults(project, store, language)) {
        best.set(r.translated_keyword, Math.max(best.get(r.translated_keyword) ?? 0, r.opportunity_score));
      }
      return [...best]
        .map(([keyword, score]) => ({ keyword, score }))
        .sort((a, b) => b.score - a.score)
        .slice(0, limit);
    },
    cmd_get_keyword_trend: (args) => {
      const keyword = arg<string>('cmd_get_keyword_trend', args, 'keyword', 'string');
      const language = arg<string>('cmd_get_keyword_trend', args, 'language', 'string');
      const store = arg<string | undefined>('cmd_get_keyword_trend', args, 'store', 'string', true);
      return [...scans]
        .sort((a, b) => (a.timestamp === b.timestamp ? a.id - b.id : a.timestamp < b.timestamp ? -1 : 1))
        .flatMap((s) =>
          s.results
            .filter((r) => r.translated_keyword === keyword && r.language === language && (store === undefined || r.store === store))
            .map((r) => ({ score: r.opportunity_score, timestamp: s.timestamp, scan_id: s.id, store: r.store })),
        );
    },
    cmd_get_rank_changes_for_scan: (args) => {
      const id = arg<number>('cmd_get_rank_changes_for_scan', args, 'scanId', 'integer');
      const scan = scanById(id);
      if (!scan) return [];
      const earlier = scans.filter((s) => s.id < id).sort((a, b) => b.id - a.id);
      return scan.results.map((r) => {
        const prev = earlier
          .flatMap((s) => s.results)
          .find((p) => p.translated_keyword === r.translated_keyword && p.language === r.language && p.store === r.store);
        return {
          keyword: r.translated_keyword,
          language: r.language,
          store: r.store,
          position: r.opportunity_score,
          delta: prev ? r.opportunity_score - prev.opportunity_score : 0,
          is_new: !prev,
        };
      });
    },
    cmd_get_suggestions: (args) => {
      const term = arg<string>('cmd_get_suggestions', args, 'term', 'string');
      arg('cmd_get_suggestions', args, 'store', 'string');
      arg('cmd_get_suggestions', args, 'language', 'string');
      if (new TextEncoder().encode(term).length < 2) return [];
      const list = suggestions[term] ?? [`${term} app`, `${term} free`, `${term} pro`];
      const seen = new Set<string>();
      return list.filter((s) => !seen.has(s.toLowerCase()) && seen.add(s.toLowerCase())).slice(0, 10);
    },
  },
};
