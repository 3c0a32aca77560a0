import type { Page } from 'playwright-core';

// Seed data for the insights pages' browser tests: scans with keyword results and competitor apps.

export const result = (translated_keyword: string, opportunity_score: number, store = 'App Store', language = 'en') => ({
  language,
  english_keyword: translated_keyword,
  translated_keyword,
  opportunity_score,
  score_label: opportunity_score >= 70 ? 'HIGH' : opportunity_score >= 40 ? 'MED' : 'LOW',
  top_app_titles: [],
  store,
});

export const competitor = (over: Record<string, unknown>) => ({
  app_id: 'com.example.app',
  name: 'App',
  store: 'Google Play',
  description: '',
  developer: null,
  avg_rating: null,
  rating_count: null,
  download_count: null,
  category: null,
  store_url: null,
  language: 'en',
  ...over,
});

export const scan = (id: number, over: Record<string, unknown> = {}) => ({
  id,
  timestamp: `2026-01-${String(id).padStart(2, '0')} 10:00:00`,
  app_idea: `idea ${id}`,
  chosen_languages: 'en',
  project_id: 1,
  ...over,
});

export const projects = [
  { id: 1, name: 'Budget app', description: '', created_at: '2026-01-01 09:00:00', updated_at: '2026-01-01 09:00:00' },
  { id: 2, name: 'Habit app', description: '', created_at: '2026-01-02 09:00:00', updated_at: '2026-01-02 09:00:00' },
];

/** Moves to a route inside the running page (the fake back end and its held calls stay). */
export async function goTo(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}
