// The listing detail page: field counters, keyword coverage, AI regeneration and saving.
import { describe, expect, it } from 'vitest';
import { fake } from './support';
import { callsOf, go, listing, open, sharedBrowser, toastSeen } from './listings-support';

const app = sharedBrowser();

const rgb = (page: any, token: string) =>
  page.evaluate((t: string) => {
    const el = document.createElement('span');
    el.style.color = `var(${t})`;
    document.body.appendChild(el);
    const c = getComputedStyle(el).color;
    el.remove();
    return c;
  }, token);

describe('listing fields', () => {
  it('counts characters against the limit with the hint, warning and danger colours', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1, app_name: 'x'.repeat(24) })] } });
    const title = page.locator('[data-field="app_name"]');
    const counter = title.getByTestId('counter');
    await counter.waitFor();
    const colour = () => counter.evaluate((e) => getComputedStyle(e).color);
    const [hint, warn, danger] = [await rgb(page, '--c-fg-hint'), await rgb(page, '--c-warn'), await rgb(page, '--c-danger')];
    for (const [n, tone] of [
      [24, hint],
      [25, warn],
      [31, danger],
    ] as const) {
      await title.getByLabel('App Title').fill('x'.repeat(n));
      expect(await counter.innerText()).toBe(`${n}/30`);
      expect(await colour()).toBe(tone);
    }
    // App Store fields in order; limits are shown, never enforced.
    expect(await page.locator('[data-field]').evaluateAll((els) => els.map((e) => e.getAttribute('data-field')))).toEqual([
      'app_name', 'subtitle', 'keywords', 'promotional_text', 'description', 'whats_new',
    ]);
    expect(await title.getByLabel('App Title').inputValue()).toHaveLength(31);
    await context.close();
  });

  it('shows the Google Play fields and the header of the listing', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/4', {
      seed: { listings: [listing({ id: 4, store: 'google_play', language: 'de', app_name: 'Rezepte', app_url: 'https://x.test/a' })] },
    });
    await page.getByText('#4 Rezepte').waitFor();
    await page.getByText('Google Play · DE · https://x.test/a').waitFor();
    expect(await page.locator('[data-field]').evaluateAll((els) => els.map((e) => e.getAttribute('data-field')))).toEqual([
      'app_name', 'short_description', 'description',
    ]);
    expect(await page.locator('[data-field="short_description"]').getByTestId('counter').innerText()).toBe('0/80');
    await context.close();
  });

  it('refuses a route id that is not a number', async () => {
    for (const path of ['/listings/0', '/listings/abc']) {
      const { page, context } = await open(app.browser, app.server, path);
      await toastSeen(page, 'error', 'Invalid listing ID.');
      await page.waitForURL(/\/listings$/);
      await context.close();
    }
  });
});

describe('keyword coverage', () => {
  it('counts a keyword inside a longer word, lists the missing ones and edits the target list', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: {
        listings: [listing({ id: 1, project_id: 2, description: 'Best meal planner', target_keywords: '["Meal Plan","recipes"]' })],
        scans: [
          {
            id: 9,
            project_id: 2,
            results: [
              { keyword: 'recipes', translated_keyword: 'recipes', language: 'en', store: 'App Store', opportunity_score: 75 },
              { keyword: 'pantry', translated_keyword: 'pantry', language: 'en', store: 'App Store', opportunity_score: 30 },
            ],
          },
        ],
      },
    });
    const card = page.getByTestId('coverage');
    await card.getByText('1/2 covered').waitFor();
    expect(await card.getByTestId('coverage-percent').innerText()).toBe('50%');
    expect(await card.getByTestId('coverage-percent').evaluate((e) => getComputedStyle(e).color)).toBe(await rgb(page, '--c-warn'));
    expect(await card.getByTestId('missing').innerText()).toBe('Missing from listing: recipes');
    expect(await card.locator('[data-target="recipes"]').getByTestId('score').innerText()).toBe('75');

    // Adding a keyword from the available list, then removing one from the targets.
    await page.locator('[data-available="pantry"]').click();
    await card.getByText('1/3 covered').waitFor();
    await card.locator('[data-target="recipes"]').getByRole('button', { name: 'Remove' }).click();
    await card.getByText('1/2 covered').waitFor();
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [saved] = await callsOf(page, 'cmd_save_listing');
    expect(JSON.parse(saved.listing.target_keywords)).toEqual(['Meal Plan', 'pantry']);
    await context.close();
  });
});

describe('AI regeneration', () => {
  it('regenerates one field and all fields of a Google Play listing from the reply keys', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, store: 'google_play', brand_name: 'Brand', app_name: 'Old', description: 'Old text', target_keywords: '["meals"]' })] },
    });
    await page.locator('[data-field="short_description"]').waitFor();
    await fake(page, (f) => {
      f.commands.cmd_generate_listing = () => ({ title: 'New title', subtitle: 'from subtitle', short_description: 'from short', description: '' });
    });
    await page.locator('[data-field="short_description"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await toastSeen(page, 'success', 'Regenerated short description.');
    expect(await page.locator('[data-field="short_description"] textarea').inputValue()).toBe('from subtitle');
    const [one] = await callsOf(page, 'cmd_generate_listing');
    expect(one.request).toEqual({
      keywords: ['meals'],
      language: 'en',
      tone: 'professional',
      store: 'google_play',
      app_name: 'Brand',
      app_info: 'Old text',
      field: 'short_description',
    });

    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Regenerate All' }).click();
    await toastSeen(page, 'success', 'Regenerated listing fields.');
    expect(await page.locator('[data-field="short_description"] textarea').inputValue()).toBe('from short');
    expect(await page.locator('[data-field="app_name"] input').inputValue()).toBe('New title');
    // An empty generated text keeps the field.
    expect(await page.locator('[data-field="description"] textarea').inputValue()).toBe('Old text');
    expect((await callsOf(page, 'cmd_generate_listing'))[1].request.field).toBeUndefined();
    // Nothing is saved by a regeneration.
    expect(await callsOf(page, 'cmd_save_listing')).toEqual([]);
    await context.close();
  });

  it('falls back to the app name cut at commas for keywords, and refuses without any', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, app_name: 'Recipe Box, Meal Planner' }), listing({ id: 2 })] },
    });
    await page.locator('[data-field="subtitle"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await toastSeen(page, 'success', 'Regenerated subtitle.');
    expect((await callsOf(page, 'cmd_generate_listing'))[0].request.keywords).toEqual(['Recipe Box', 'Meal Planner']);

    await go(page, '/listings/2');
    await page.getByText('#2 Untitled Listing').waitFor();
    await page.locator('[data-field="subtitle"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await toastSeen(page, 'error', 'No keywords found. Ensure the linked project has scan data.');
    expect(await callsOf(page, 'cmd_generate_listing')).toHaveLength(1);
    await context.close();
  });

  it('applies a reply only to the listing it was asked for, after switching language meanwhile', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: {
        listings: [
          listing({ id: 1, language: 'en', app_name: 'English name', listing_group_id: 1, target_keywords: '["a"]' }),
          listing({ id: 2, language: 'de', app_name: 'Deutscher Name', listing_group_id: 1, target_keywords: '["a"]' }),
        ],
      },
    });
    await page.getByTestId('sibling-bar').waitFor();
    await fake(page, (f) => f.hold('cmd_generate_listing'));
    await page.locator('[data-field="app_name"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await page.waitForFunction(() => (window as any).__ostrelFake.held.get('cmd_generate_listing')?.length === 1);
    await page.getByTestId('sibling-bar').getByRole('button', { name: 'DE' }).click();
    await page.getByText('#2 Deutscher Name').waitFor();
    // The German listing's own button is free while the English run goes on.
    expect(await page.locator('[data-field="app_name"]').getByRole('button', { name: 'Regenerate with AI' }).isEnabled()).toBe(true);
    await fake(page, (f) => f.release('cmd_generate_listing'));
    // The release's reply is handled in the same task, before this next evaluation runs.
    await page.waitForFunction(() => (window as any).__ostrelFake.held.size === 0);
    expect(await page.locator('[data-field="app_name"] input').inputValue()).toBe('Deutscher Name');
    await page.getByRole('button', { name: 'Save' }).click();
    await toastSeen(page, 'success', 'Listing saved.');
    const [saved] = await callsOf(page, 'cmd_save_listing');
    expect(saved.listing).toMatchObject({ id: 2, app_name: 'Deutscher Name' });
    await context.close();
  });

  it('refuses AI work while no endpoint is set, and reports a failed run', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { kv: { 'settings.json': { apiBaseUrl: '' } }, listings: [listing({ id: 1, app_name: 'A', target_keywords: '["a"]' })] },
    });
    await page.locator('[data-field="subtitle"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await toastSeen(page, 'error', 'Configure your AI provider in Settings first.');
    await page.getByRole('button', { name: 'Refresh scores' }).click();
    await page.locator('[data-toast="error"]').nth(1).waitFor();
    expect(await callsOf(page, 'cmd_generate_listing')).toEqual([]);
    expect(await callsOf(page, 'cmd_start_poc_scan')).toEqual([]);
    await context.close();

    const other = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1, app_name: 'A', target_keywords: '["a"]' })] } });
    await fake(other.page, (f) => f.failures.set('cmd_generate_listing', 'endpoint down'));
    await other.page.locator('[data-field="subtitle"]').getByRole('button', { name: 'Regenerate with AI' }).click();
    await toastSeen(other.page, 'error', 'Regeneration failed: endpoint down');
    await other.context.close();
  });

  it('refreshes the target keywords\' scores with a scan of the listing\'s store and language', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, app_name: 'Mealy', language: 'de', store: 'google_play', target_keywords: '["a","b"]' })] },
    });
    await page.locator('[data-field="app_name"]').waitFor();
    await fake(page, (f) => {
      f.commands.cmd_start_poc_scan = () => ({ scan_id: 1, results: [] });
    });
    await page.getByRole('button', { name: 'Refresh scores' }).click();
    await page.getByRole('button', { name: 'Refresh scores' }).and(page.locator(':enabled')).waitFor();
    const [scan] = await callsOf(page, 'cmd_start_poc_scan');
    expect(scan).toMatchObject({ idea: 'Mealy', languages: ['de'], maxKeywords: 2, customKeywords: ['a', 'b'], projectId: null, store: 'Google Play' });
    // Without a project there are no scored keywords to read again.
    expect(await callsOf(page, 'cmd_get_project_keywords_with_scores')).toEqual([]);
    await context.close();
  });
});
