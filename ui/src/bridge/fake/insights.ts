// Fake back end: insights commands, in memory. Everything is read from the scans fake's table
// (scans with their keyword results and competitor apps), computed the way the store's queries do;
// rank rows are the scans' results, as a scan records one per result with its score as position.
//
// Seed key of its own: competitorDetails: {"<store>::<app_id>": {description, developer?,
// avg_rating?, rating_count?, download_count?, category?}}, what a detail fetch finds; a missing
// entry fails the fetch as the store would.
import type { KeywordResult } from '../../api/types';
import type { ScanCompetitor } from '../../features/research/types';
import { fakeScans, type FakeScan } from './scans';
import type { FakeArgs, FakeDomain, FakeSeed } from './types';

type FakeCompetitorRow = ScanCompetitor & { scan_id: number; project_id: number | null };

type Detail = Partial<Pick<FakeCompetitorRow, 'developer' | 'avg_rating' | 'rating_count' | 'download_count' | 'category'>> & {
  description: string;
};

let details: Record<string, Detail> = {};

function results(projectId: number | undefined | null, language?: string | null) {
  return fakeScans()
    .filter((scan) => projectId == null || scan.project_id === projectId)
    .flatMap((scan) => scan.results.map((r) => ({ r, scan })))
    .filter(({ r }) => !language || r.language === language) as Array<{ r: KeywordResult; scan: FakeScan }>;
}

// Competitor rows as stored: one per app and scan, the live objects of the scans table.
function competitorRows(): Array<{ row: ScanCompetitor; scan: FakeScan }> {
  return fakeScans().flatMap((scan) => scan.competitors.map((row) => ({ row, scan })));
}

const withScan = ({ row, scan }: { row: ScanCompetitor; scan: FakeScan }): FakeCompetitorRow => ({
  ...row,
  scan_id: scan.id,
  project_id: scan.project_id,
});

function analytics(args: FakeArgs) {
  const projectId = args.projectId ?? null;
  const rows = results(projectId, args.language).map((x) => x.r);
  const byKeyword = new Map<string, number[]>();
  const byLanguage = new Map<string, number>();
  for (const r of rows) {
    byKeyword.set(r.translated_keyword, [...(byKeyword.get(r.translated_keyword) ?? []), r.opportunity_score]);
    byLanguage.set(r.language, (byLanguage.get(r.language) ?? 0) + 1);
  }
  const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;
  return {
    total_scans: fakeScans().filter((s) => projectId == null || s.project_id === projectId).length,
    total_keywords: rows.length,
    avg_score: rows.length ? mean(rows.map((r) => r.opportunity_score)) : 0,
    top_keywords: [...byKeyword]
      .map(([keyword, scores]) => ({ keyword, avg_score: mean(scores), count: scores.length }))
      .sort((a, b) => b.avg_score - a.avg_score)
      .slice(0, 10),
    language_dist: [...byLanguage].map(([language, count]) => ({ language, count })).sort((a, b) => b.count - a.count),
    score_high: rows.filter((r) => r.opportunity_score >= 70).length,
    score_medium: rows.filter((r) => r.opportunity_score >= 40 && r.opportunity_score < 70).length,
    score_low: rows.filter((r) => r.opportunity_score < 40).length,
  };
}

function topMovers(args: FakeArgs) {
  const limit = args.limit ?? 10;
  const groups = new Map<string, Array<{ r: KeywordResult; scan: FakeScan }>>();
  for (const x of results(args.projectId ?? null)) {
    // Scores are compared within one store.
    const k = `${x.r.translated_keyword}\u0000${x.r.language}\u0000${x.r.store}`;
    groups.set(k, [...(groups.get(k) ?? []), x]);
  }
  const movers = [];
  for (const list of groups.values()) {
    if (list.length < 2) continue;
    list.sort((a, b) => b.scan.timestamp.localeCompare(a.scan.timestamp));
    const [latest, prev] = list;
    movers.push({
      keyword: latest.r.translated_keyword,
      language: latest.r.language,
      store: latest.r.store,
      latest_score: latest.r.opportunity_score,
      prev_score: prev.r.opportunity_score,
      delta: latest.r.opportunity_score - prev.r.opportunity_score,
    });
  }
  return movers.sort((a, b) => Math.abs(b.delta) - Math.abs(a.delta)).slice(0, limit);
}

const appOf = ({ project_id: _p, scan_id: _s, ...app }: FakeCompetitorRow) => app;
const byName = (a: FakeCompetitorRow, b: FakeCompetitorRow) => a.name.toLowerCase().localeCompare(b.name.toLowerCase());
const sameApp = (a: FakeCompetitorRow, b: FakeCompetitorRow) =>
  a.name.toLowerCase() === b.name.toLowerCase() && a.store === b.store;

function projectCompetitors(projectId: number) {
  const rows = competitorRows().map(withScan).filter((c) => c.project_id === projectId).sort(byName);
  const measure = (c: FakeCompetitorRow) => new TextEncoder().encode(c.description).length * 1000 + (c.store_url?.length ?? 0);
  const out: FakeCompetitorRow[] = [];
  for (const row of rows) {
    const at = out.findIndex((o) => sameApp(o, row));
    if (at < 0) out.push(row);
    else if (measure(row) > measure(out[at])) out[at] = row;
  }
  return out.map((c) => ({ ...appOf(c), scan_id: c.scan_id }));
}

function withoutDescription(projectId: number) {
  const rows = competitorRows().map(withScan).filter((c) => c.project_id === projectId);
  const described = rows.filter((c) => c.description);
  const out: FakeCompetitorRow[] = [];
  for (const row of rows) {
    if (row.description || described.some((d) => sameApp(d, row)) || out.some((o) => sameApp(o, row))) continue;
    out.push(row);
  }
  return out
    .sort((a, b) => (b.rating_count ?? 0) - (a.rating_count ?? 0))
    .map(({ scan_id, app_id, name, store, language }) => ({ scan_id, app_id, name, store, language }));
}

function fetchDetail(args: FakeArgs) {
  const language = args.language || 'en';
  const detail = details[`${args.store}::${args.appId}`];
  if (!detail) {
    throw args.store === 'Google Play' ? 'Failed to fetch GP detail: HTTP 404' : 'Failed to fetch AS detail: not found';
  }
  if (detail.description) {
    for (const { row, scan } of competitorRows()) {
      if (scan.id !== args.scanId || row.app_id !== args.appId || row.store !== args.store) continue;
      Object.assign(row, { ...detail, language });
    }
  }
  return detail.description;
}

export const insightsDomain: FakeDomain = {
  commands: {
    cmd_get_analytics: analytics,
    cmd_get_top_movers: topMovers,
    cmd_get_rank_history: (a) =>
      fakeScans()
        .flatMap((scan) =>
          scan.results
            .filter((r) => r.translated_keyword === a.keyword && r.language === a.language && r.store === a.store)
            .map((r) => ({ position: r.opportunity_score, scanned_at: scan.timestamp, scan_id: scan.id })),
        )
        .sort((x, y) => x.scanned_at.localeCompare(y.scanned_at)),
    cmd_get_project_competitors: (a) => projectCompetitors(a.projectId),
    cmd_get_competitor_apps: (a) =>
      competitorRows()
        .map(withScan)
        .filter((c) => c.scan_id === a.scanId)
        .sort(byName)
        .map(appOf),
    cmd_get_competitors_without_description: (a) => withoutDescription(a.projectId),
    cmd_fetch_competitor_detail: fetchDetail,
  },
  seed(seed: FakeSeed) {
    details = structuredClone(seed.competitorDetails ?? {});
  },
};
