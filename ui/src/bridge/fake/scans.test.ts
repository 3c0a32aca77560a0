import { describe, expect, it } from 'vitest';
import { FakeBackend } from './index';
import type { ScanDriver } from './scans';

const AI = { api_base_url: 'http://127.0.0.1:1/v1', api_key: null, model_name: 'm' };

function backend(seed: Record<string, unknown> = {}) {
  const fake = new FakeBackend(seed);
  const events: Array<[string, any]> = [];
  for (const name of ['scan-progress', 'scan-result', 'scan-review-insights', 'scan-id', 'scan-seed-keywords']) {
    void fake.listen(name, (p) => events.push([name, p]));
  }
  return { fake, events, driver: (fake as unknown as { scan: ScanDriver }).scan };
}

const insight = { label: 'Ads', description: 'Too many', severity: 'high', keywords: ['ads'], source_apps: ['A'] };
const kr = (keyword: string, store: string, score: number) => ({
  language: 'en',
  english_keyword: keyword,
  translated_keyword: keyword,
  opportunity_score: score,
  score_label: 'x',
  top_app_titles: [],
  store,
});

describe('scripted scan', () => {
  it('sends the events in the back end order and answers with the stored scan', async () => {
    const { fake, events } = backend({ scanPlan: { insights: [insight] } });
    const answer = (await fake.invoke('cmd_start_poc_scan', {
      idea: 'A pomodoro timer', languages: ['en', 'de'], aiConfig: AI, maxKeywords: 2, customKeywords: ['focus', 'timer'],
    })) as { scan_id: number; results: any[] };
    const names = events.map(([n]) => n);
    const firstOf = (n: string) => names.indexOf(n);
    expect(firstOf('scan-id')).toBeLessThan(firstOf('scan-seed-keywords'));
    expect(firstOf('scan-seed-keywords')).toBeLessThan(firstOf('scan-result'));
    expect(firstOf('scan-result')).toBeLessThan(firstOf('scan-review-insights'));
    expect(events.at(-1)).toEqual(['scan-progress', expect.objectContaining({ step: 'done', progress: 1 })]);
    expect(events.find(([n]) => n === 'scan-seed-keywords')![1]).toEqual(['focus', 'timer']);
    // 2 keywords x 2 languages x 2 stores, each sent once and once more when scored.
    expect(names.filter((n) => n === 'scan-result')).toHaveLength(16);
    expect(answer.scan_id).toBe(events.find(([n]) => n === 'scan-id')![1]);
    expect(answer.results).toHaveLength(8);
    expect(answer.results.every((r) => typeof r.volume_score === 'number')).toBe(true);
    const history = (await fake.invoke('cmd_get_scan_history', { projectId: null })) as any[];
    expect(history[0]).toMatchObject({ id: answer.scan_id, chosen_languages: 'en,de', result_count: 4, status: 'done' });
    expect(await fake.invoke('cmd_get_scan_meta', { scanId: answer.scan_id })).toEqual({
      appIdea: 'A pomodoro timer', chosenLanguages: 'en,de', seedKeywords: ['focus', 'timer'],
    });
    expect(await fake.invoke('cmd_get_review_insights', { scanId: answer.scan_id })).toEqual([insight]);
  });

  it('waits at each stage while paused, refuses a second scan, and stops with what it has', async () => {
    const { fake, events, driver } = backend({ scanPaused: true, scanPlan: { results: [kr('a', 'Google Play', 50)] } });
    const run = fake.invoke('cmd_start_poc_scan', { idea: 'x', languages: [], aiConfig: AI, customKeywords: ['a'] });
    await driver.advanceTo('scan-id');
    expect(driver.stage).toBe('scan-id');
    expect(events.some(([n]) => n === 'scan-seed-keywords')).toBe(false);
    await expect(fake.invoke('cmd_start_poc_scan', { idea: 'y', languages: ['en'], aiConfig: AI })).rejects.toBe(
      'A scan is already running. Please wait or stop it first.',
    );
    await driver.advanceTo('results');
    expect(events.filter(([n]) => n === 'scan-result')).toHaveLength(1);
    await fake.invoke('cmd_stop_scan');
    const answer = (await run) as { scan_id: number; results: unknown[] };
    expect(answer.results).toHaveLength(1);
    expect(events.some(([, p]) => p?.step === 'done')).toBe(false);
  });

  it('removes a scan that found nothing and answers scan id 0', async () => {
    const { fake } = backend({ scanPlan: { results: [], rescored: [] } });
    const answer = await fake.invoke('cmd_start_poc_scan', { idea: 'x', languages: ['en'], aiConfig: AI });
    expect(answer).toEqual({ scan_id: 0, results: [] });
    expect(await fake.invoke('cmd_get_scan_history', {})).toEqual([]);
  });

  it('starts without projects and files a scan under project 1, making "Default" as the store does', async () => {
    const cases: Array<{ seed: Record<string, unknown>; projectId?: number | null; filed?: number; projects: string[]; error?: string }> = [
      { seed: {}, filed: 1, projects: ['Default'] },
      { seed: {}, projectId: null, filed: 1, projects: ['Default'] },
      { seed: {}, projectId: 1, filed: 1, projects: ['Default'] },
      { seed: {}, projectId: 2, projects: [], error: 'Invalid scan request: project 2 does not exist' },
      { seed: { projects: [{ id: 1, name: 'Mine' }] }, projectId: 1, filed: 1, projects: ['Mine'] },
      { seed: { projects: [{ id: 3, name: 'Other' }] }, projectId: 3, filed: 3, projects: ['Other'] },
    ];
    for (const c of cases) {
      const { fake } = backend(c.seed);
      const run = fake.invoke('cmd_start_poc_scan', { idea: 'x', languages: ['en'], aiConfig: AI, customKeywords: ['a'], projectId: c.projectId });
      if (c.error) await expect(run).rejects.toBe(c.error);
      else await run;
      const names = ((await fake.invoke('cmd_get_projects')) as Array<{ name: string }>).map((p) => p.name);
      expect(names, JSON.stringify(c)).toEqual(c.projects);
      const history = (await fake.invoke('cmd_get_scan_history', { projectId: c.filed ?? null })) as unknown[];
      expect(history, JSON.stringify(c)).toHaveLength(c.filed ? 1 : 0);
    }
    // The first project made on a fresh store is project 1.
    const { fake } = backend();
    expect(await fake.invoke('cmd_create_project', { name: 'First', description: '' })).toBe(1);
  });

  it('fails with the engine text and names a missing argument', async () => {
    const { fake } = backend({ scanPlan: { error: 'Pre-scan check failed: AI endpoint unreachable. refused' } });
    await expect(fake.invoke('cmd_start_poc_scan', { idea: 'x', languages: ['en'], aiConfig: AI })).rejects.toBe(
      'Pre-scan check failed: AI endpoint unreachable. refused',
    );
    await expect(fake.invoke('cmd_start_poc_scan', { languages: ['en'], aiConfig: AI })).rejects.toMatch(/`idea`/);
    // The failed scan gave the flag back.
    await expect(fake.invoke('cmd_start_poc_scan', { idea: 'x', languages: ['en'], aiConfig: AI, maxKeywords: -1 })).rejects.toMatch(
      /`maxKeywords`/,
    );
  });
});

describe('favourites', () => {
  it('replaces a favourite of the same keyword, language and store, never one without a store', async () => {
    const { fake } = backend();
    const fav = { id: 0, keyword: 'k', language: 'en', score: 80, score_label: 'Golden Opportunity', store: 'App Store', source_scan_id: 1, notes: '', created_at: '' };
    const first = await fake.invoke('cmd_add_favorite', { fav });
    const second = await fake.invoke('cmd_add_favorite', { fav });
    expect(second).not.toBe(first);
    await fake.invoke('cmd_add_favorite', { fav: { ...fav, store: null } });
    await fake.invoke('cmd_add_favorite', { fav: { ...fav, store: null } });
    const list = (await fake.invoke('cmd_get_favorites')) as any[];
    expect(list.map((f) => f.store)).toEqual([null, null, 'App Store']);
    await expect(fake.invoke('cmd_add_favorite', { fav: { ...fav, notes: undefined } })).rejects.toMatch(/notes/);
  });
});
