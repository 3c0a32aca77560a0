// A keyword scan as the user runs it: the form's checks, the live page at each stage of a paced
// scan, its stop and its failure.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, fake, openApp } from './support';

const h = appHarness();

const AI = { 'settings.json': { apiBaseUrl: 'http://127.0.0.1:9/v1', modelName: 'm1' } };
const NO_AI = { 'settings.json': { apiBaseUrl: '' } };
const DEFAULT_PROJECT = { id: 1, name: 'Default', description: '', created_at: '2026-01-01 10:00:00', updated_at: '2026-01-01 10:00:00' };

async function openForm(page: Page) {
  await page.click('[data-scan-form] > button');
  await page.waitForSelector('text=Target Languages');
}

const startButton = (page: Page) => page.locator('[data-scan-form] button:has-text("Start Scan"), [data-scan-form] button:has-text("Scanning...")').last();

async function toastText(page: Page, text: string) {
  await page.locator('[data-toast]', { hasText: text }).first().waitFor();
}

// fake() sends the function's source, so the stage is spliced in as text.
const advance = (page: Page, stage: string) => page.evaluate(`window.__ostrelFake.scan.advanceTo(${JSON.stringify(stage)})`);

describe('scan form checks', () => {
  it('refuses an empty idea, an empty keyword list and no language, and starts nothing', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/', { seed: { kv: AI } });
    await openForm(page);
    await startButton(page).click();
    await toastText(page, 'Please enter your app idea or URL.');

    await page.click('role=radio[name="Custom Keywords"]');
    await page.fill('textarea', ' ,\n, ');
    await startButton(page).click();
    await toastText(page, 'Please enter at least one keyword.');

    await page.click('role=radio[name="App Idea"]');
    await page.fill('textarea', 'A habit tracker');
    await page.click('button[aria-label="Target Languages"]');
    await page.click('role=option[name="English"]');
    await page.keyboard.press('Escape');
    await page.mouse.click(1200, 10);
    await startButton(page).click();
    await toastText(page, 'Please select at least one language.');

    expect(await fake(page, (f) => f.callsOf('cmd_start_poc_scan').length)).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('without an AI endpoint warns, and refuses every type, custom keywords included', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: NO_AI } });
    await openForm(page);
    await page.waitForSelector('text=Configure your AI provider in Settings to get started with scanning.');
    await page.fill('textarea', 'A habit tracker');
    await startButton(page).click();
    await toastText(page, 'Please configure your AI settings first.');
    await page.click('role=radio[name="Custom Keywords"]');
    await page.fill('textarea', 'habit tracker\nstreaks');
    await page.locator('[data-toast]').first().waitFor({ state: 'detached' });
    await startButton(page).click();
    await toastText(page, 'Please configure your AI settings first.');
    expect(await fake(page, (f) => f.callsOf('cmd_start_poc_scan').length)).toBe(0);
    await context.close();
  });
});

describe('scan form', () => {
  it('creates a project inline and selects it; warns without Chrome', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: AI, chromePath: null, projects: [DEFAULT_PROJECT] } });
    await openForm(page);
    await page.getByText('Chrome/Chromium not detected').waitFor();
    await page.locator('button[aria-label="Project"]', { hasText: 'Default' }).waitFor();
    await page.click('[data-new-project]');
    const input = page.locator('[data-new-project-input] input');
    const add = page.locator('[data-new-project-input] button').first();
    expect(await add.isDisabled()).toBe(true);
    await input.fill('   ');
    expect(await add.isDisabled()).toBe(true);
    await input.press('Escape');
    await input.waitFor({ state: 'detached' });
    await page.click('[data-new-project]');
    await input.fill('  Sleep app ');
    await input.press('Enter');
    await input.waitFor({ state: 'detached' });
    await page.locator('button[aria-label="Project"]', { hasText: 'Sleep app' }).waitFor();
    expect(await fake(page, (f) => f.callsOf('cmd_create_project'))).toEqual([{ name: 'Sleep app', description: '' }]);

    await page.fill('textarea', 'Sleep sounds');
    await startButton(page).click();
    await page.waitForURL(/\/scan\/\d+$/);
    const [args] = await fake(page, (f) => f.callsOf('cmd_start_poc_scan'));
    expect(args.projectId).toBe(2);
    await context.close();
  });
});

describe('a first run', () => {
  it('on a store without projects the scan is filed under project 1, and the pickers then show "Default"', async () => {
    const { page, context, errors } = await openApp(h.browser, h.server, '/', { seed: { kv: AI } });
    expect(await fake(page, (f) => f.invoke('cmd_get_projects'))).toEqual([]);
    await openForm(page);
    await page.fill('textarea', 'Budget planner');
    await startButton(page).click();
    await page.waitForURL(/\/scan\/1$/);
    await page.locator('[data-results-view]').waitFor();
    await toastText(page, 'Scan complete!');
    const [args] = await fake(page, (f) => f.callsOf('cmd_start_poc_scan'));
    expect(args.projectId).toBe(1);
    expect(await fake(page, (f) => f.invoke('cmd_get_scan_history', { projectId: 1 }))).toHaveLength(1);

    await page.click('[data-nav="/"]');
    await openForm(page);
    await page.locator('button[aria-label="Project"]', { hasText: 'Default' }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe('a whole scan', () => {
  it('follows the scripted events on the live page and turns into the report when done', async () => {
    const insights = [{ label: 'Ads', description: 'Too many\nads', severity: 'high', keywords: ['ad free'], source_apps: ['Forest'] }];
    const { page, context, errors } = await openApp(h.browser, h.server, '/', {
      seed: { kv: AI, scanPaused: true, scanPlan: { insights } },
    });
    await openForm(page);
    await page.fill('textarea', '  Pomodoro timer for students  ');
    await page.locator('input[type=range]').fill('3');
    await startButton(page).click();

    // Until the scan id arrives the form stays, its button locked.
    await advance(page, 'init');
    await page.locator('[data-scan-form] button:has-text("Scanning...")').waitFor();
    expect(await startButton(page).isDisabled()).toBe(true);
    expect(new URL(page.url()).pathname).toBe('/');
    const [args] = await fake(page, (f) => f.callsOf('cmd_start_poc_scan'));
    expect(args).toEqual({
      idea: 'Pomodoro timer for students',
      languages: ['en'],
      aiConfig: { api_base_url: 'http://127.0.0.1:9/v1', api_key: null, model_name: 'm1' },
      maxKeywords: 3,
      customKeywords: null,
      chromePath: null,
      headless: true,
      projectId: 1,
    });

    await advance(page, 'scan-id');
    await page.waitForURL(/\/scan\/1$/);
    await page.locator('[data-live-title]', { hasText: 'Scanning...' }).waitFor();
    await page.getByText('Discovering keywords...').waitFor();
    expect(await page.locator('[data-live-percent]').textContent()).toBe('5%');

    await advance(page, 'seeds');
    await page.locator('[data-phase="step1"][data-state="active"]').waitFor();

    await advance(page, 'results');
    // Three seeds in two stores: three rows, each store's pill filled.
    await page.locator('[data-live-row]').nth(2).waitFor();
    expect(await page.locator('[data-live-row]').count()).toBe(3);
    expect(await page.locator('[data-counter="Keywords"] div').first().textContent()).toBe('3');
    expect(await page.locator('[data-counter="Languages"] div').first().textContent()).toBe('1');
    expect(await page.locator('[data-phase="step1"]').getAttribute('data-state')).toBe('complete');
    await page.click('text=Show Logs');
    await page.locator('[data-log]', { hasText: "[04] Scan ID: 1" }).waitFor();
    await page.getByText('Waiting for next event...').waitFor();

    await advance(page, 'scoring');
    await page.locator('[data-phase="step5"][data-state="active"]').waitFor();
    expect(await page.locator('[data-live-row] td:nth-child(7)').first().textContent()).not.toBe('—');

    await advance(page, 'done');
    await page.locator('[data-results-view]').waitFor();
    await page.getByText('#1 Keyword Opportunity Report').waitFor();
    // One count for the toast, the notification and the report: a keyword in a language, over both stores.
    await toastText(page, 'Scan complete! Found 3 results. (Saved as #1)');
    expect(await page.locator('[data-result-row]').count()).toBe(3);
    expect(await page.getByText('Total Results', { exact: true }).locator('xpath=preceding-sibling::span[1]').textContent()).toBe('3');
    await page.locator('[data-idea-panel]', { hasText: 'Pomodoro timer for students' }).waitFor();
    await page.click('role=tab[name=/Pain Points/]');
    // Review texts keep their line breaks and are never markup.
    expect(await page.locator('[data-pain-row] [data-description]').evaluate((el) => (el as HTMLElement).innerText)).toBe('Too many\nads');
    const notes = await fake(page, (f) => f.callsOf('notification_show'));
    expect(notes.at(-1)).toMatchObject({ title: 'Scan Complete', body: expect.stringMatching(/^Found 3 results\. /) });
    expect(errors).toEqual([]);
    await context.close();
  });

  it('a keywords scan sends the list and its made-up idea, and shows only the latest 100 rows', async () => {
    const keywords = Array.from({ length: 55 }, (_, i) => `kw${i}`);
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: AI, scanPaused: true } });
    await openForm(page);
    await page.click('role=radio[name="Custom Keywords"]');
    await page.fill('textarea', `${keywords.join(', ')}\nkw1`);
    await page.click('button[aria-label="Target Languages"]');
    await page.click('role=option[name="German"]');
    await page.click('role=option[name="French"]');
    await page.mouse.click(1200, 10);
    await startButton(page).click();
    await advance(page, 'results');
    await page.waitForURL(/\/scan\/\d+$/);
    const [args] = await fake(page, (f) => f.callsOf('cmd_start_poc_scan'));
    expect(args.idea).toBe('Custom keywords: kw0, kw1, kw2...');
    expect(args.customKeywords).toEqual(keywords.slice(0, 50));
    expect(args.languages).toEqual(['en', 'de', 'fr']);
    await page.getByText('Showing latest 100 of 150 keywords').waitFor();
    expect(await page.locator('[data-live-row]').count()).toBe(100);
    // Numbered from the first row drawn.
    expect(await page.locator('[data-live-row] td').first().textContent()).toBe('51');
    await context.close();
  });

  it('while a scan runs, another scan page shows that stored scan and the running one stays live', async () => {
    const stored = { id: 7, app_idea: 'Stored one', results: [{ language: 'en', english_keyword: 'old', translated_keyword: 'old', opportunity_score: 10, score_label: 'High Competition', top_app_titles: [], store: 'App Store' }] };
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: AI, scanPaused: true, scans: [stored] } });
    await openForm(page);
    await page.fill('textarea', 'Budget planner');
    await startButton(page).click();
    await advance(page, 'results');
    await page.waitForURL(/\/scan\/8$/);
    await page.click('[data-nav="/"]');
    await page.click('[data-scan-row="7"] >> text=View Results');
    await page.getByText('#7 Keyword Opportunity Report').waitFor();
    expect(await page.locator('[data-result-row]').count()).toBe(1);
    await page.goBack();
    await page.click('[data-scan-row="8"] >> text=Scanning...');
    await page.locator('[data-live-title]', { hasText: 'Scanning...' }).waitFor();
    expect(await page.locator('[data-live-row]').count()).toBe(10);
    await context.close();
  });

  it('stops on request, keeping what it found, and opens the report', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: AI, scanPaused: true } });
    await openForm(page);
    await page.fill('textarea', 'Budget planner');
    await startButton(page).click();
    await advance(page, 'results');
    await page.waitForURL(/\/scan\/1$/);
    await page.click('text=Show Logs');
    await page.click('text=Stop Scan');
    await page.locator('[data-log]', { hasText: 'Stopping scan...' }).waitFor();
    await toastText(page, 'Scan complete! Found 10 results. (Saved as #1)');
    // Without a "done" event the store reports done two seconds after the command answered.
    await page.locator('[data-results-view]').waitFor();
    await context.close();
  });

  it('a failed scan is reported and the live page shows it failed', async () => {
    const error = 'Pre-scan check failed: AI endpoint unreachable. connection refused';
    const { page, context } = await openApp(h.browser, h.server, '/', { seed: { kv: AI, scanPlan: { error } } });
    await openForm(page);
    await page.fill('textarea', 'Budget planner');
    await startButton(page).click();
    await toastText(page, `Scan failed: ${error}`);
    await page.waitForURL(/\/scan\/live$/);
    await page.locator('[data-live-title]', { hasText: 'Scan Failed' }).waitFor();
    await page.click('text=Show Logs');
    await page.locator('[data-log]', { hasText: `Error: ${error}` }).waitFor();
    expect(await fake(page, (f) => f.callsOf('notification_show').at(-1))).toEqual({ title: 'Scan Failed', body: error });
    await context.close();
  });
});
