// Records of the research commands that only the research and scan pages read.
import type { CompetitorApp } from '../../api/types';

/** One row of cmd_get_scan_history. */
export interface ScanSummary {
  id: number;
  /** UTC "YYYY-MM-DD HH:MM:SS". */
  timestamp: string;
  app_idea: string;
  /** Language codes joined by commas, as stored. */
  chosen_languages: string;
  result_count: number;
  error_count: number;
  /** "scanning", "done" or "error". */
  status: string;
}

/** A favourite keyword (cmd_get_favorites, cmd_add_favorite). */
export interface FavoriteEntry {
  id: number;
  keyword: string;
  language: string;
  score: number | null;
  score_label: string | null;
  store: string | null;
  source_scan_id: number | null;
  notes: string;
  created_at: string;
}

/** Answer of cmd_get_scan_meta. */
export interface ScanMeta {
  appIdea: string;
  chosenLanguages: string;
  seedKeywords: string[];
}

/** One entry of cmd_get_keyword_trend. */
export interface TrendPoint {
  score: number;
  timestamp: string;
  scan_id: number;
  store: string;
}

/** One entry of cmd_get_top_movers. */
export interface TopMover {
  keyword: string;
  language: string;
  /** The store whose two latest scores are compared. */
  store: string;
  latest_score: number;
  prev_score: number;
  delta: number;
}

/** One competitor app of a scan (cmd_get_competitor_apps): the project-wide record without its scan. */
export type ScanCompetitor = Omit<CompetitorApp, 'scan_id'>;
