// The listings page and the create-listing dialog, against the fake back end.
import { describe, expect, it } from 'vitest';
import { fake } from './support';
import { callsOf, listing, open, sharedBrowser, toastSeen } from './listings-support';

const app = sharedBrowser();

const three = [
  listing({ id: 1, app_name: 'Alpha', description: 'First app', updated_at: '2026-01-03 10:00:00' }),
  listing({ id: 2, app_name: '', store: 'google_play', language: 'de', app_url: 'https://play.google.com/store/apps/details?id=a.b', updated_at: '2026-01-02 10:00:00' }),
  listing({ id: 3, app_name: 'Gamma', updated_at: '2026-01-01 10:00:00' }),
];

const projects = [
  { id: 3, name: 'Meals', description: '', created_at: '', updated_at: '' },
  { id: 5, name: 'Fitness', description: '', created_at: '', updated_at: '' },
];

describe('listings page', () => {
  it('shows a card per listing, newest first, and deleting one keeps the others in order', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings', { seed: { listings: three } });
    const cards = page.locator('[data-listing-card]');
    await cards.first().waitFor();
    expect(await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-listing-card')))).toEqual(['1', '2', '3']);
    const second = page.locator('[data-listing-card="2"]');
    expect(await second.innerText()).toContain('Untitled Listing');
    expect(await second.innerText()).toContain('Google Play');
    expect(await second.innerText()).toContain('DE');
    expect(await second.innerText()).toContain('play.google.com');

    await second.hover();
    await second.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('alertdialog', { name: 'Delete Listing' }).getByRole('button', { name: 'Delete' }).click();
    await toastSeen(page, 'success', 'Listing deleted.');
    expect(await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-listing-card')))).toEqual(['1', '3']);
    expect(await callsOf(page, 'cmd_delete_listing')).toEqual([{ id: 2 }]);
    await context.close();
  });

  it('shows the empty state and sends a card to the research form', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings');
    await page.getByText('No listings yet').waitFor();
    await context.close();

    const opened = await open(app.browser, app.server, '/listings', { seed: { listings: three } });
    const card = opened.page.locator('[data-listing-card="1"]');
    await card.hover();
    await card.getByRole('button', { name: 'Scan Keywords' }).click();
    // The research form takes the idea from the address (and then drops the query).
    await opened.page.locator('[data-page="ResearchPage"]').waitFor();
    await opened.page.waitForFunction(() => [...document.querySelectorAll('textarea')].some((t) => t.value === 'Alpha\n\nFirst app'));
    await opened.context.close();
  });
});

describe('create-listing dialog', () => {
  it('refuses without input, without a brand name and without an AI endpoint, calling nothing', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings');
    await page.getByRole('button', { name: 'Create Listing' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Create Listing' });
    // The first project is chosen by default; without one, an idea or an address is needed.
    await dialog.getByRole('button', { name: 'More options' }).click();
    await dialog.getByLabel('Research Project').click();
    await page.getByRole('option', { name: 'None (use app idea only)' }).click();
    await dialog.getByRole('button', { name: 'Create with AI' }).click();
    await toastSeen(page, 'error', 'Provide an app idea, app URL, or select a research project.');
    await dialog.getByLabel('App Idea').fill('Plan meals');
    await dialog.getByRole('button', { name: 'Create with AI' }).click();
    await toastSeen(page, 'error', 'Please enter a brand name');
    expect(await callsOf(page, 'cmd_create_listing_with_ai')).toEqual([]);
    await context.close();

    const empty = await open(app.browser, app.server, '/listings', { seed: { kv: { 'settings.json': { apiBaseUrl: '' } } } });
    await empty.page.getByRole('button', { name: 'Create Listing' }).first().click();
    await empty.page.getByRole('button', { name: 'Create with AI' }).click();
    await toastSeen(empty.page, 'error', 'Configure your AI provider in Settings first.');
    expect(await callsOf(empty.page, 'cmd_create_listing_with_ai')).toEqual([]);
    await empty.context.close();
  });

  it('creates with AI from an idea and a page, then opens the new listing', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings', { seed: { pageText: 'Page says hello', projects } });
    await page.getByRole('button', { name: 'Create Listing' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Create Listing' });
    await dialog.getByLabel('Brand Name').fill('  Mealy  ');
    await dialog.getByLabel('App Idea').fill('Plan meals');
    await dialog.getByRole('button', { name: 'More options' }).click();
    await dialog.getByLabel('App URL').fill('https://play.google.com/store/apps/details?id=com.mealy');
    // The address chose the store.
    expect(await dialog.getByLabel('Store').innerText()).toContain('Google Play');
    await dialog.getByRole('button', { name: 'Create with AI' }).click();
    await toastSeen(page, 'success', 'Listing created!');
    await page.waitForURL(/\/listings\/1$/);
    expect(await callsOf(page, 'cmd_fetch_url_text')).toEqual([
      { url: 'https://play.google.com/store/apps/details?id=com.mealy', chromePath: null, headless: true },
    ]);
    const [call] = await callsOf(page, 'cmd_create_listing_with_ai');
    expect(call.request).toEqual({
      app_name: 'Mealy',
      app_idea: 'Plan meals',
      app_url: 'https://play.google.com/store/apps/details?id=com.mealy',
      store: 'google_play',
      language: 'en',
      project_id: 3,
      screenshot_project_id: 0,
    });
    expect(call.appInfo).toBe('Page says hello');
    // No scan keywords: the listing is not saved again.
    expect(await callsOf(page, 'cmd_save_listing')).toEqual([]);
    await context.close();
  });

  it('keeps the dialog and its inputs when creation fails, and falls back to the URL when the page cannot be read', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings');
    await fake(page, (f) => {
      f.failures.set('cmd_create_listing_with_ai', 'model offline');
      f.failures.set('cmd_fetch_url_text', 'no browser');
    });
    await page.getByRole('button', { name: 'Create Listing' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Create Listing' });
    await dialog.getByLabel('Brand Name').fill('Mealy');
    await dialog.getByRole('button', { name: 'More options' }).click();
    await dialog.getByLabel('App URL').fill('https://example.com/app');
    await dialog.getByRole('button', { name: 'Create with AI' }).click();
    await toastSeen(page, 'error', 'Failed to create listing: model offline');
    expect((await callsOf(page, 'cmd_create_listing_with_ai'))[0].appInfo).toBe('App URL: https://example.com/app');
    expect(await dialog.getByLabel('Brand Name').inputValue()).toBe('Mealy');
    expect(await dialog.getByRole('button', { name: 'Create with AI' }).isEnabled()).toBe(true);
    await context.close();
  });

  it('opens from a scan with its project, offers only its store and language, and grades its keywords', async () => {
    const results = [
      ['alpha', 85],
      ['beta', 70],
      ['gamma', 40],
      ['delta', 39],
    ].map(([k, s]) => ({ keyword: k, translated_keyword: k, language: 'de', store: 'Google Play', opportunity_score: s }));
    const { page, context } = await open(app.browser, app.server, '/listings?create=true&projectId=3&scanId=12', {
      seed: { scans: [{ id: 12, project_id: 3, results }] },
    });
    const dialog = page.getByRole('dialog', { name: 'Create Listing' });
    await dialog.getByTestId('scan-keywords').waitFor();
    expect(new URL(page.url()).search).toBe('');
    expect(await dialog.getByLabel('Store').innerText()).toContain('Google Play');
    expect(await dialog.getByLabel('Language').innerText()).toContain('German');
    await dialog.getByLabel('Language').click();
    expect(await page.getByRole('option').allInnerTexts()).toEqual(['German']);
    await page.keyboard.press('Escape');
    await dialog.getByLabel('Store').click({ force: true });
    expect(await page.getByRole('option').allInnerTexts()).toEqual(['Google Play']);
    await dialog.getByText('Target keywords from scan').click({ force: true });

    const chip = (g: string) => dialog.locator(`[data-grade="${g}"]`);
    expect([await chip('high').innerText(), await chip('medium').innerText(), await chip('low').innerText()]).toEqual(['High 1', 'Med 2', 'Low 1']);
    await chip('medium').click();
    expect(await chip('medium').innerText()).toBe('Med 0');
    expect(await dialog.getByTestId('target-count').innerText()).toBe('(2)');
    await chip('medium').click();
    expect(await dialog.getByTestId('target-count').innerText()).toBe('(4)');
    await chip('low').click();

    await dialog.getByLabel('Brand Name').fill('Mealy');
    await dialog.getByRole('button', { name: 'Create with AI' }).click();
    await page.waitForURL(/\/listings\/\d+$/);
    const [call] = await callsOf(page, 'cmd_create_listing_with_ai');
    expect(call.request).toMatchObject({ store: 'google_play', language: 'de', project_id: 3 });
    const [saved] = await callsOf(page, 'cmd_save_listing');
    expect(JSON.parse(saved.listing.target_keywords)).toEqual(['alpha', 'beta', 'gamma']);
    await context.close();
  });
});
