// Market expansion, the store URL dialog and the publish dialog of the listing detail page.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { fake } from './support';
import { callsOf, go, listing, open, sharedBrowser, toastSeen } from './listings-support';

const app = sharedBrowser();

const slide = (colour: string) => ({ width: 1290, height: 2796, elements: [{ id: 'bg', type: 'background', props: { color: colour } }] });
// Full-size drawing is slow in a software canvas: one slide per listing keeps the run short.
const slides = JSON.stringify([slide('#112233')]);

const group = (store: string, over: Record<string, unknown> = {}) =>
  ['en', 'de', 'fr'].map((language, i) =>
    listing({ id: i + 1, store, language, listing_group_id: 1, app_name: `App ${language}`, screenshots_json: slides, ...over }),
  );

/** Opens a listing with both stores' credentials configured (read when the page loads). */
async function openWithCredentials(seed: Record<string, unknown>, id = 1): Promise<{ page: Page; close: () => Promise<void> }> {
  const { page, context } = await open(app.browser, app.server, '/listings', { seed });
  await fake(page, (f) => {
    f.commands.cmd_get_store_credential_status = () => ({
      play_store_configured: true,
      apple_store_configured: true,
      play_store_hint: '',
      apple_store_hint: '',
    });
  });
  await go(page, `/listings/${id}`);
  await page.locator('[data-field="app_name"]').waitFor();
  return { page, close: () => context.close() };
}

describe('market expansion', () => {
  it('offers the languages the group lacks and translates quickly into the chosen one', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: group('app_store').slice(0, 2) } });
    await page.getByTestId('sibling-bar').waitFor();
    await page.getByRole('button', { name: 'Expand to Market' }).click();
    const dialog = page.getByRole('dialog', { name: 'Expand to New Market' });
    expect(await dialog.getByRole('button', { name: 'Start' }).isEnabled()).toBe(false);
    await dialog.getByLabel('Target Language').first().click();
    await page.getByPlaceholder('Search...').fill('e');
    const offered = await page.getByRole('option').allInnerTexts();
    expect(offered).not.toContain('English');
    expect(offered).not.toContain('German');
    await page.getByRole('option', { name: 'French' }).click();
    await dialog.getByRole('button', { name: 'Start' }).click();
    await toastSeen(page, 'success', 'New listing created!');
    await page.waitForURL(/\/listings\/3$/);
    const [call] = await callsOf(page, 'cmd_expand_to_market_quick');
    expect(call).toMatchObject({ sourceListingId: 1, targetStore: 'app_store', targetLanguage: 'fr' });
    await page.getByTestId('sibling-bar').getByRole('button', { name: 'FR' }).waitFor();
    await context.close();
  });

  it('scans the target market, writes a listing for it and puts it in the group', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', {
      seed: { listings: [listing({ id: 1, store: 'google_play', project_id: 4, brand_name: 'Mealy', description: 'Plan meals', target_keywords: '["meal plan"]' })] },
    });
    await page.locator('[data-field="app_name"]').waitFor();
    await fake(page, (f) => {
      f.commands.cmd_start_poc_scan = () => ({ scan_id: 1, results: [] });
    });
    await page.getByRole('button', { name: 'Expand to Market' }).click();
    const dialog = page.getByRole('dialog', { name: 'Expand to New Market' });
    await dialog.getByText('Optimized — Scan & Generate').click();
    await dialog.getByLabel('Target Language').first().click();
    await page.getByRole('option', { name: 'Japanese' }).click();
    await dialog.getByRole('button', { name: 'Start' }).click();
    await page.waitForURL(/\/listings\/2$/);
    const [scan] = await callsOf(page, 'cmd_start_poc_scan');
    expect(scan).toMatchObject({ idea: 'Mealy\n\nPlan meals', languages: ['ja'], maxKeywords: 10, customKeywords: ['meal plan'], projectId: 4, store: 'Google Play' });
    const [created] = await callsOf(page, 'cmd_create_listing_with_ai');
    expect(created.request).toMatchObject({ app_name: 'Mealy', store: 'google_play', language: 'ja', project_id: 4, screenshot_project_id: 0 });
    await page.getByTestId('sibling-bar').getByRole('button', { name: 'JA' }).waitFor();
    await context.close();
  });

  it('returns to the form with the choices kept when the expansion fails', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1 })] } });
    await page.locator('[data-field="app_name"]').waitFor();
    await fake(page, (f) => f.failures.set('cmd_expand_to_market_quick', 'A DE listing already exists for this app. Switch to it using the language bar.'));
    await page.getByRole('button', { name: 'Expand to Market' }).click();
    const dialog = page.getByRole('dialog', { name: 'Expand to New Market' });
    await dialog.getByLabel('Target Language').first().click();
    await page.getByRole('option', { name: 'German' }).click();
    await dialog.getByRole('button', { name: 'Start' }).click();
    await toastSeen(page, 'error', 'A DE listing already exists');
    expect(await dialog.getByLabel('Target Language').first().innerText()).toContain('German');
    await context.close();
  });
});

describe('store URL dialog', () => {
  it('asks for the URL, ignores Enter while empty, saves it for the group and goes on to publish', async () => {
    const { page, close } = await openWithCredentials({ listings: group('app_store', { app_url: '' }) });
    await page.getByRole('button', { name: 'Publish to App Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Store URL Required' });
    await dialog.getByText('App Store · Required for publishing').waitFor();
    await dialog.getByLabel('Store URL').press('Enter');
    expect(await dialog.getByRole('button', { name: 'Save & Publish' }).isEnabled()).toBe(false);
    await dialog.getByLabel('Store URL').fill('  https://apps.apple.com/us/app/recipes/id123456789  ');
    await dialog.getByLabel('Store URL').press('Enter');
    expect(await callsOf(page, 'cmd_update_group_app_url')).toEqual([{ listingGroupId: 1, appUrl: 'https://apps.apple.com/us/app/recipes/id123456789' }]);
    await page.getByRole('dialog', { name: 'Publish to Store' }).waitFor();
    await close();
  });

  it('saves the URL for a listing in no group alone', async () => {
    const { page, close } = await openWithCredentials({ listings: [listing({ id: 1, listing_group_id: 0, store: 'google_play' }), listing({ id: 2, listing_group_id: 0 })] });
    await page.getByRole('button', { name: 'Publish to Play Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Store URL Required' });
    await dialog.getByLabel('Store URL').fill('com.example.app');
    await dialog.getByRole('button', { name: 'Save & Publish' }).click();
    await page.getByRole('dialog', { name: 'Publish to Store' }).waitFor();
    expect(await callsOf(page, 'cmd_update_group_app_url')).toEqual([]);
    const saves = await callsOf(page, 'cmd_save_listing');
    expect(saves.map((s) => [s.listing.id, s.listing.app_url])).toEqual([[1, 'com.example.app']]);
    const stored = await fake(page, (f) => f.commands.cmd_get_all_listings({}).map((l: any) => [l.id, l.app_url]));
    expect(stored).toEqual(expect.arrayContaining([[1, 'com.example.app'], [2, '']]));
    await close();
  });
});

describe('publish dialog', () => {
  const jpegs = (list: string[]) => list.length > 0 && list.every((s) => s.startsWith('data:image/jpeg'));

  it('publishes every App Store language with the default sizes, and the chosen sizes only', { timeout: 300_000 }, async () => {
    const { page, close } = await openWithCredentials({ listings: group('app_store', { app_url: 'https://apps.apple.com/us/app/x/id42' }) });
    await page.getByRole('button', { name: 'Publish to App Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Publish to Store' });
    await dialog.getByText('App Store · 3 / 3 languages').waitFor();
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await dialog.waitFor({ state: 'detached', timeout: 150_000 });
    const [call] = await callsOf(page, 'cmd_publish_to_store');
    expect(call.listings.map((l: any) => [l.store, l.language, l.app_id, l.app_name])).toEqual([
      ['apple', 'de', '42', 'App de'],
      ['apple', 'en', '42', 'App en'],
      ['apple', 'fr', '42', 'App fr'],
    ]);
    for (const l of call.listings) {
      expect(Object.keys(l.screenshot_sets)).toEqual(['APP_IPHONE_65', 'APP_IPHONE_67']);
      expect(l.screenshot_sets.APP_IPHONE_65).toHaveLength(1);
      expect(jpegs(l.screenshot_sets.APP_IPHONE_67)).toBe(true);
      expect(l.screenshots).toEqual([]);
    }

    // iphone61 then iphone63 share a display type: the later one's pictures stay. One language only.
    await page.getByRole('button', { name: 'Publish to App Store' }).click();
    await dialog.getByRole('checkbox', { name: 'DE', exact: true }).uncheck();
    await dialog.getByRole('checkbox', { name: 'FR', exact: true }).uncheck();
    await dialog.getByRole('checkbox', { name: /6\.5"/ }).uncheck();
    await dialog.getByRole('checkbox', { name: /6\.9"/ }).uncheck();
    await dialog.getByRole('checkbox', { name: /6\.1"/ }).check();
    await dialog.getByRole('checkbox', { name: /6\.3"/ }).check();
    await dialog.getByText('App Store · 1 / 3 languages').waitFor();
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await dialog.waitFor({ state: 'detached', timeout: 150_000 });
    const second = (await callsOf(page, 'cmd_publish_to_store'))[1];
    expect(second.listings.map((l: any) => l.language)).toEqual(['en']);
    expect(Object.keys(second.listings[0].screenshot_sets)).toEqual(['APP_IPHONE_61']);
    const size = await page.evaluate(
      (src) => new Promise<number[]>((r) => { const i = new Image(); i.onload = () => r([i.width, i.height]); i.src = src; }),
      second.listings[0].screenshot_sets.APP_IPHONE_61[0],
    );
    expect(size).toEqual([1206, 2622]);
    await close();
  });

  it('publishes Google Play screenshots at the Android size, texts only without screenshots, and reports a refusal', { timeout: 300_000 }, async () => {
    const { page, close } = await openWithCredentials({ listings: group('google_play', { app_url: 'https://play.google.com/store/apps/details?id=com.example.app&hl=de' }) });
    await page.getByRole('button', { name: 'Publish to Play Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Publish to Store' });
    expect(await dialog.getByText('Screenshot Sizes').count()).toBe(0);
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await dialog.waitFor({ state: 'detached', timeout: 150_000 });
    const [call] = await callsOf(page, 'cmd_publish_to_store');
    expect(call.listings[0]).toMatchObject({ store: 'play', app_id: 'com.example.app', screenshot_sets: {} });
    expect(call.listings.every((l: any) => l.screenshots.length === 1 && jpegs(l.screenshots))).toBe(true);

    await fake(page, (f) => {
      f.commands.cmd_publish_to_store = () => ({ success: false, message: 'No editable version' });
    });
    await page.getByRole('button', { name: 'Publish to Play Store' }).click();
    await dialog.getByText('Include screenshots').click();
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await toastSeen(page, 'error', 'No editable version');
    const [, second] = await callsOf(page, 'cmd_publish_to_store');
    expect(second.listings.every((l: any) => l.screenshots.length === 0 && Object.keys(l.screenshot_sets).length === 0)).toBe(true);
    await close();
  });

  it('refuses a group that mixes stores or apps before drawing any slide, naming the listing and the chosen store', async () => {
    const { page, close } = await openWithCredentials({
      listings: [
        listing({ id: 1, language: 'en', listing_group_id: 1, app_url: 'https://apps.apple.com/us/app/x/id42', screenshots_json: slides }),
        listing({ id: 2, language: 'de', listing_group_id: 1, store: 'google_play', app_url: 'https://play.google.com/store/apps/details?id=com.example.app', screenshots_json: slides }),
        listing({ id: 3, language: 'fr', listing_group_id: 1, app_url: '43', screenshots_json: slides }),
      ],
    });
    // Every slide drawn goes through a canvas's toDataURL.
    await page.evaluate(() => {
      const w = window as any;
      w.__draws = 0;
      const original = HTMLCanvasElement.prototype.toDataURL;
      HTMLCanvasElement.prototype.toDataURL = function (...args: any[]) {
        w.__draws += 1;
        return original.apply(this, args as any);
      };
    });
    await page.getByRole('button', { name: 'Publish to App Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Publish to Store' });
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    // "de" sorts first, but the user chose the App Store from listing 1.
    await toastSeen(page, 'error', 'Publish failed: Listing 2 (de) is for Google Play, not App Store: a run publishes one app in one store');
    await dialog.getByRole('checkbox', { name: 'DE', exact: true }).uncheck();
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await toastSeen(page, 'error', 'Publish failed: Listing 3 (fr) is for 43, not 42: a run publishes one app in one store');
    await dialog.getByRole('button', { name: 'Publish' }).waitFor();
    expect(await callsOf(page, 'cmd_publish_to_store')).toEqual([]);
    expect(await page.evaluate(() => (window as any).__draws)).toBe(0);
    await close();
  });

  it('publishes a listing without siblings as its only language, and keeps the choices after a failure', async () => {
    const { page, close } = await openWithCredentials({ listings: [listing({ id: 1, listing_group_id: 0, app_url: '123456789' })] });
    await fake(page, (f) => f.failures.set('cmd_publish_to_store', 'token refused'));
    await page.getByRole('button', { name: 'Publish to App Store' }).click();
    const dialog = page.getByRole('dialog', { name: 'Publish to Store' });
    await dialog.getByText('App Store · 1 / 1 languages').waitFor();
    await dialog.getByRole('button', { name: 'Publish' }).dispatchEvent('click');
    await toastSeen(page, 'error', 'Publish failed: token refused');
    await dialog.getByRole('button', { name: 'Publish' }).waitFor();
    expect((await callsOf(page, 'cmd_publish_to_store'))[0].listings.map((l: any) => [l.language, l.app_id])).toEqual([['en', '123456789']]);
    await close();
  });

  it('keeps the publish button disabled while the store has no credentials', async () => {
    const { page, context } = await open(app.browser, app.server, '/listings/1', { seed: { listings: [listing({ id: 1 })] } });
    const button = page.getByRole('button', { name: 'Publish to App Store' });
    await button.waitFor();
    expect(await button.isDisabled()).toBe(true);
    expect(await button.getAttribute('title')).toBe('Configure store credentials in Settings first');
    await context.close();
  });
});
