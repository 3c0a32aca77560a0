// Records of the listing screens, as the back end's listing commands send them.
export type { PublishResult, ScoredKeyword } from '../../api/types';

/** One app's store texts for one store in one language (22 keys, the back end's order). */
export interface StoreListing {
  id: number;
  project_id: number;
  store: string;
  language: string;
  brand_name: string;
  app_name: string;
  description: string;
  subtitle: string;
  keywords: string;
  promotional_text: string;
  whats_new: string;
  short_description: string;
  screenshots_json: string;
  image_assets: string;
  feature_graphic: string;
  preview_video_url: string;
  app_url: string;
  screenshot_project_id: number;
  target_keywords: string;
  listing_group_id: number;
  created_at: string;
  updated_at: string;
}

/** The short form of `cmd_get_all_listings`. */
export type ListingSummary = Pick<
  StoreListing,
  'id' | 'project_id' | 'store' | 'language' | 'app_name' | 'description' | 'app_url' | 'screenshot_project_id' | 'created_at' | 'updated_at'
>;

export interface KeywordGap {
  keyword: string;
  competitors: { name: string; url: string | null }[];
  is_yours: boolean;
}


export interface ScreenshotSetBrief {
  id: number;
  name: string;
  thumbnail?: string | null;
  slides_json?: string;
  image_assets?: string;
}

export interface PublishListingData {
  store: 'play' | 'apple';
  language: string;
  app_id: string;
  app_name: string;
  description: string;
  subtitle: string;
  keywords: string;
  promotional_text: string;
  whats_new: string;
  short_description: string;
  screenshots: string[];
  screenshot_sets: Record<string, string[]>;
}


export type StoreKey = 'app_store' | 'google_play';
