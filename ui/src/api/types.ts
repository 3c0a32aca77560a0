// Records the back end's commands and events return, shared by several screens. Field names are
// the JSON keys as the back end writes them (snake_case); optional fields are left out when absent.

/** One scored keyword in one language and store ("scan-result" payload, scan results). */
export interface KeywordResult {
  language: string;
  english_keyword: string;
  translated_keyword: string;
  /** Opportunity score 0..100. */
  opportunity_score: number;
  score_label: string;
  top_app_titles: string[];
  /** One entry per app of the search; null for an app without an address. */
  top_app_urls?: Array<string | null>;
  /** "App Store" or "Google Play". */
  store: string;
  avg_rating?: number | null;
  rating_count?: number;
  download_count?: string;
  developer?: string;
  category?: string;
  volume_score?: number | null;
  difficulty_score?: number | null;
}

/** One pain point found in low-rated reviews ("scan-review-insights" payload). */
export interface ReviewInsight {
  label: string;
  description: string;
  /** "high", "medium" or "low" as asked for; any text is kept. */
  severity: string;
  keywords: string[];
  source_apps: string[];
}

/** Answer of cmd_start_poc_scan. */
export interface PocScanResult {
  scan_id: number;
  results: KeywordResult[];
}

export interface Project {
  id: number;
  name: string;
  description: string;
  created_at: string;
  updated_at: string;
}

export interface ScanBrief {
  id: number;
  /** When the scan row was created. */
  timestamp: string;
  app_idea: string;
}

/** A keyword's recorded value (its opportunity score) in one scan against the scan before. */
export interface RankChange {
  keyword: string;
  language: string;
  store: string;
  position: number;
  delta: number;
  is_new: boolean;
}

export interface RankPoint {
  position: number;
  scanned_at: string;
  scan_id: number;
}

export interface ScoredKeyword {
  keyword: string;
  score: number;
}

/** A project's competitor app (cmd_get_project_competitors). */
export interface CompetitorApp {
  app_id: string;
  name: string;
  /** "App Store" or "Google Play". */
  store: string;
  description: string;
  developer: string | null;
  avg_rating: number | null;
  rating_count: number | null;
  download_count: string | null;
  category: string | null;
  store_url: string | null;
  language: string;
  scan_id: number;
}

/** Payload of "scan-progress". */
export interface ScanProgressEvent {
  step: string;
  message: string;
  progress: number;
}

/** The AI connection every AI command receives as `aiConfig`. */
export interface AiConfig {
  api_base_url: string;
  api_key: string | null;
  model_name: string;
}

/** Outcome of a publishing run that reached a store; success false is a normal outcome. */
export interface PublishResult {
  success: boolean;
  message: string;
}
