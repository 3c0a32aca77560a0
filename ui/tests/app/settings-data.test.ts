// Settings page, Data section: logs, scrape cache, AI usage, backup and restore; then feedback.
import { readFileSync } from 'node:fs';
import type { Download, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf, card, expectToast, openSettings, settingsFile, useBrowser } from './settings-support';

const env = useBrowser();

const today = () => new Date().toISOString().slice(0, 10);

async function downloadOf(page: Page, click: () => Promise<void>): Promise<{ name: string; text: string }> {
  const pending = page.waitForEvent('download');
  await click();
  const d: Download = await pending;
  return { name: d.suggestedFilename(), text: readFileSync((await d.path())!, 'utf8') };
}

const dialog = (page: Page, title: string) => page.getByRole('alertdialog', { name: title });

describe('logs', () => {
  // The full table of sizes is a unit test of formatSize; these are its edges, on the page.
  it.each([
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1048576, '1.0 MB'],
  ])('%d bytes of logs read %s', async (bytes, text) => {
    const { page, context } = await openSettings(env, { seed: { system: { logsSize: bytes } } });
    await expect.poll(() => page.locator('[data-logs-size]').innerText()).toBe(`Current size: ${text}`);
    await context.close();
  });

  it('shows "unknown" when the size cannot be read', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { failures: { cmd_get_logs_size: 'unknown path' } } } });
    await expect.poll(() => page.locator('[data-logs-size]').innerText()).toBe('Current size: unknown');
    await context.close();
  });

  it('exports the newest log text first as a dated text file', async () => {
    const files = [
      { name: 'ostrel.log.2026-12-16', text: 'newest line\n' },
      { name: 'ostrel.log.2026-12-15', text: 'older line\n' },
      { name: 'notes.txt', text: 'not a log\n' },
    ];
    const { page, context } = await openSettings(env, { seed: { system: { logFiles: files } } });
    const file = await downloadOf(page, () => page.getByRole('button', { name: 'Export Logs' }).click());
    expect(file).toEqual({ name: `ostrel-logs-${today()}.txt`, text: 'newest line\nolder line\n' });
    await expectToast(page, 'success', 'Logs exported!');
    await context.close();
  });

  it('refuses to export empty logs', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { logFiles: [{ name: 'ostrel.log', text: ' \n ' }] } } });
    await page.getByRole('button', { name: 'Export Logs' }).click();
    await expectToast(page, 'error', 'No logs to export.');
    await context.close();
  });

  it('clears the logs only after confirming, then reads the size again', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { logsSize: 3584 } } });
    await expect.poll(() => page.locator('[data-logs-size]').innerText()).toBe('Current size: 3.5 KB');
    await page.getByRole('button', { name: 'Clear Logs' }).click();
    await dialog(page, 'Clear Logs').getByRole('button', { name: 'Cancel' }).click();
    await dialog(page, 'Clear Logs').waitFor({ state: 'detached' });
    expect(await callsOf(page, 'cmd_clear_logs')).toEqual([]);

    await page.getByRole('button', { name: 'Clear Logs' }).click();
    await dialog(page, 'Clear Logs').getByRole('button', { name: 'Clear Logs' }).click();
    await expectToast(page, 'success', 'Cleared 3.5 KB of logs.');
    await expect.poll(() => page.locator('[data-logs-size]').innerText()).toBe('Current size: 0 B');
    expect(await callsOf(page, 'cmd_get_logs_size')).toHaveLength(2);
    await context.close();
  });
});

describe('scrape cache', () => {
  it('clears the cache after confirming; the button waits for entries', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { cacheSize: 42 } } });
    const cacheCard = card(page, 'cache');
    await expect.poll(() => page.locator('[data-cache-count]').innerText()).toBe('42 keyword(s) cached');
    await cacheCard.getByRole('button', { name: 'Clear Cache' }).click();
    const confirm = dialog(page, 'Clear Cache');
    await confirm.getByText('This will remove all cached scraping results.').waitFor();
    await confirm.getByRole('button', { name: 'Cancel' }).click();
    expect(await callsOf(page, 'cmd_clear_cache')).toEqual([]);

    await cacheCard.getByRole('button', { name: 'Clear Cache' }).click();
    await confirm.getByRole('button', { name: 'Clear Cache' }).click();
    await expectToast(page, 'success', 'Cleared 42 cached entries.');
    await expect.poll(() => page.locator('[data-cache-count]').innerText()).toBe('0 keyword(s) cached');
    expect(await cacheCard.getByRole('button', { name: 'Clear Cache' }).isDisabled()).toBe(true);
    await context.close();
  });

  it('keeps the button disabled when the count cannot be read', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { cacheSize: 5, failures: { cmd_cache_size: 'database is locked' } } } });
    expect(await card(page, 'cache').getByRole('button', { name: 'Clear Cache' }).isDisabled()).toBe(true);
    await context.close();
  });

  it('clamps the competitor cache days and saves them with the form', async () => {
    const { page, context } = await openSettings(env);
    const field = '#settings-cache-days';
    for (const [typed, kept] of [
      ['0', '1'],
      ['-3', '1'],
      ['', '7'],
      ['3', '3'],
    ]) {
      await page.fill(field, typed);
      await page.press(field, 'Tab');
      await expect.poll(() => page.inputValue(field)).toBe(kept);
    }
    // Emptied to type anew: the field keeps what is typed until it is left.
    await page.fill(field, '');
    await page.locator(field).pressSequentially('30');
    expect(await page.inputValue(field)).toBe('30');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expectToast(page, 'success', 'Settings saved!');
    expect((await settingsFile(page)).competitorCacheDays).toBe(30);
    await context.close();
  });
});

describe('AI usage', () => {
  it('loads once when first opened and formats the tokens', async () => {
    const aiUsage = {
      summary: [
        { operation: 'brainstorm', prompt_tokens: 1_000_000, completion_tokens: 500_000, total_tokens: 1_500_000, call_count: 12 },
        { operation: 'summarize_reviews', prompt_tokens: 2000, completion_tokens: 500, total_tokens: 2500, call_count: 3 },
        { operation: 'brand_new_step', prompt_tokens: 900, completion_tokens: 99, total_tokens: 999, call_count: 1 },
      ],
      daily: [
        { date: '2026-12-16', total_tokens: 3499, call_count: 4 },
        { date: '2026-12-15', total_tokens: 1_500_000, call_count: 12 },
      ],
      total_tokens: 1_503_499,
    };
    const { page, context } = await openSettings(env, { seed: { system: { aiUsage } } });
    expect(await callsOf(page, 'cmd_get_ai_usage')).toEqual([]);
    await page.click('[data-ai-usage-toggle]');
    await expect.poll(() => page.locator('[data-usage-total]').innerText()).toBe('1.5M');
    expect(await page.locator('[data-usage-operation]').allInnerTexts()).toEqual([
      'Keyword Brainstorming\n1.5M (12 calls)',
      'Review Summarization\n2.5K (3 calls)',
      'Brand New Step\n999 (1 calls)',
    ]);
    expect(await page.locator('[data-usage-daily]').innerText()).toContain('2026-12-16\n3.5K (4 calls)');
    await page.click('[data-ai-usage-toggle]');
    await page.click('[data-ai-usage-toggle]');
    expect(await callsOf(page, 'cmd_get_ai_usage')).toEqual([{ days: 30 }]);
    await context.close();
  });

  it('tries again after a failed load and hides the daily list when empty', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { failures: { cmd_get_ai_usage: 'database is locked' } } } });
    await page.click('[data-ai-usage-toggle]');
    await expect.poll(() => callsOf(page, 'cmd_get_ai_usage')).toHaveLength(1);
    await page.evaluate(() => (window as any).__ostrelFake.failures.delete('cmd_get_ai_usage'));
    await page.click('[data-ai-usage-toggle]');
    await page.click('[data-ai-usage-toggle]');
    await page.getByText('No AI usage recorded yet.').waitFor();
    expect(await page.locator('[data-usage-total]').innerText()).toBe('0');
    expect(await page.locator('[data-usage-daily]').count()).toBe(0);
    await context.close();
  });
});

describe('backup', () => {
  const backup = {
    projects: [{ id: 1, name: 'Default', description: '', created_at: '2026-12-01 10:00:00', updated_at: '2026-12-01 10:00:00' }],
    scans: [
      { id: 4, timestamp: '2026-12-02T10:00:00Z', app_idea: 'habit tracker', chosen_languages: 'en,de', error_count: 0, project_id: 1 },
      { id: 5, timestamp: '2026-12-03T10:00:00Z', app_idea: 'sleep sounds', chosen_languages: 'en', error_count: 1, project_id: 1 },
    ],
    keyword_results: [
      { scan_id: 4, language: 'en', english_keyword: 'habit', translated_keyword: 'habit', opportunity_score: 71, score_label: 'Good', top_app_titles_json: '[]', store: 'App Store' },
      { scan_id: 4, language: 'de', english_keyword: 'habit', translated_keyword: 'gewohnheit', opportunity_score: 64, score_label: 'Fair', top_app_titles_json: '[]', store: 'App Store' },
      { scan_id: 5, language: 'en', english_keyword: 'white noise', translated_keyword: 'white noise', opportunity_score: 33, score_label: 'Low', top_app_titles_json: '[]', store: 'Google Play' },
    ],
    favorites: [{ id: 1, keyword: 'habit', language: 'en', score: 71, score_label: 'Good', store: 'App Store', source_scan_id: 4, notes: '', created_at: '2026-12-02 10:05:00' }],
  };

  it('exports everything and imports it into an empty store, once', async () => {
    const source = await openSettings(env, { seed: { system: { backup } } });
    const file = await downloadOf(source.page, () => source.page.getByRole('button', { name: 'Export All Data' }).click());
    await expectToast(source.page, 'success', 'Data exported successfully!');
    expect(file.name).toBe(`ostrel-backup-${today()}.json`);
    // The downloaded bytes are the back end's document, unchanged (but for its time stamp).
    const again: string = await source.page.evaluate(() => (window as any).__ostrelFake.invoke('cmd_export_all_data'));
    const stamp = /"exported_at": "[^"]*"/;
    expect(file.text.replace(stamp, '')).toBe(again.replace(stamp, ''));
    const doc = JSON.parse(file.text);
    expect(doc).toMatchObject({ version: 1, app: 'Ostrel', scans: backup.scans, keyword_results: backup.keyword_results, favorites: backup.favorites });
    expect(file.text).toContain('\n  "favorites": [');
    await source.context.close();

    const target = await openSettings(env);
    const importOnce = async () => {
      const chooser = target.page.waitForEvent('filechooser');
      await target.page.getByRole('button', { name: 'Import Data' }).click();
      await (await chooser).setFiles({ name: file.name, mimeType: 'application/json', buffer: Buffer.from(file.text) });
      const confirm = dialog(target.page, 'Import Data');
      await confirm.getByText('This will import new data alongside existing data.').waitFor();
      await confirm.getByRole('button', { name: 'Import Data' }).click();
      await confirm.waitFor({ state: 'detached' });
    };
    await importOnce();
    await expectToast(target.page, 'success', 'Imported 2 scans, 3 keyword results, 1 favorites');
    expect(await callsOf(target.page, 'cmd_import_data')).toEqual([{ jsonData: file.text }]);
    await importOnce();
    await expectToast(target.page, 'success', 'Imported 0 scans, 0 keyword results, 0 favorites');
    await target.context.close();
  });

  it('forgets the file when the import is cancelled, and prefixes failures', async () => {
    const { page, context } = await openSettings(env);
    const pick = async (text: string) => {
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: 'Import Data' }).click();
      await (await chooser).setFiles({ name: 'backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
    };
    await pick('{"version": 1}');
    await dialog(page, 'Import Data').getByRole('button', { name: 'Cancel' }).click();
    await dialog(page, 'Import Data').waitFor({ state: 'detached' });
    expect(await callsOf(page, 'cmd_import_data')).toEqual([]);

    await pick('{not json');
    await dialog(page, 'Import Data').getByRole('button', { name: 'Import Data' }).click();
    await page.locator('[data-toast="error"]').filter({ hasText: 'Import failed: Invalid JSON: ' }).waitFor();
    await context.close();
  });
});

describe('feedback', () => {
  it('counts characters, sends the text untrimmed and clears it', async () => {
    const { page, context } = await openSettings(env);
    const submit = card(page, 'feedback').getByRole('button', { name: 'Submit' });
    expect(await submit.isDisabled()).toBe(true);
    await page.fill('#settings-feedback', '   ');
    expect(await submit.isDisabled()).toBe(true);
    await page.fill('#settings-feedback', ' The export misses favourites ');
    await expect.poll(() => page.locator('[data-feedback-count]').innerText()).toBe('30/2000');
    await card(page, 'feedback').locator('button[aria-haspopup="listbox"]').click();
    await page.locator('[role="option"]').filter({ hasText: 'Request a Feature' }).click();
    await submit.click();
    await expectToast(page, 'success', 'Thank you! Your feedback has been submitted.');
    expect(await callsOf(page, 'cmd_submit_feedback')).toEqual([{ feedbackType: 'feature', message: ' The export misses favourites ' }]);
    expect(await page.inputValue('#settings-feedback')).toBe('');

    await page.evaluate(() =>
      (window as any).__ostrelFake.failures.set('cmd_submit_feedback', 'Unable to submit feedback. Please check your internet connection.'),
    );
    await page.fill('#settings-feedback', 'again');
    await submit.click();
    await expectToast(page, 'error', 'Unable to submit feedback. Please check your internet connection.');
    expect(await page.inputValue('#settings-feedback')).toBe('again');
    await context.close();
  });
});
