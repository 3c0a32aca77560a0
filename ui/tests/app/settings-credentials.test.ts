// Settings page: store credentials. Keys are chosen as files, handed to the save commands and
// never kept by the page; what is stored comes back as masked hints.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf, card, expectToast, openSettings, useBrowser } from './settings-support';

const env = useBrowser();

const PLAY_KEY = JSON.stringify({
  type: 'service_account',
  client_email: 'publisher@my-app-123.iam.gserviceaccount.com',
  private_key: '-----BEGIN PRIVATE KEY-----\nPLAYSECRET\n-----END PRIVATE KEY-----\n',
});
const P8_KEY = '-----BEGIN PRIVATE KEY-----\nAPPLESECRET\n-----END PRIVATE KEY-----\n';

async function upload(page: Page, button: string, name: string, text: string) {
  const chooser = page.waitForEvent('filechooser');
  await page.getByRole('button', { name: button }).click();
  await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer: Buffer.from(text) });
}

/** Everything the page could have kept: local storage, the settings file and the console. */
async function pageKeeps(page: Page, logs: string[]) {
  const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
  const file = await page.evaluate(async () => {
    const f = (window as any).__ostrelFake;
    const keys: string[] = await f.invoke('kv_keys', { path: 'settings.json' });
    return JSON.stringify(await Promise.all(keys.map((key) => f.invoke('kv_get', { path: 'settings.json', key }))));
  });
  return storage + file + logs.join('\n');
}

describe('store credentials', () => {
  it('saves both keys from their files, shows masked hints and keeps no secret in the page', async () => {
    const { page, context } = await openSettings(env);
    const logs: string[] = [];
    page.on('console', (m) => logs.push(m.text()));
    const save = page.getByRole('button', { name: 'Save Credentials' });
    expect(await save.isDisabled()).toBe(true);

    await upload(page, 'Upload JSON Key', 'play-key.json', PLAY_KEY);
    await page.locator('[data-play-file]').filter({ hasText: 'play-key.json' }).waitFor();
    await page.fill('#settings-apple-issuer', '57246542-96fe-1a63-e053-0824d011072a');
    await page.fill('#settings-apple-key-id', '2X9R4HXF34');
    await upload(page, 'Upload .p8 Key', 'AuthKey_2X9R4HXF34.p8', P8_KEY);
    await page.getByText('.p8 key loaded').waitFor();
    await save.click();
    await expectToast(page, 'success', 'Credentials saved to keychain.');

    expect(await callsOf(page, 'cmd_save_play_store_credential')).toEqual([{ jsonKey: PLAY_KEY }]);
    expect(await callsOf(page, 'cmd_save_apple_store_credential')).toEqual([
      { issuerId: '57246542-96fe-1a63-e053-0824d011072a', keyId: '2X9R4HXF34', p8Key: P8_KEY },
    ]);
    await page.locator('[data-hints="play"]').filter({ hasText: 'p***@m***.iam.gserviceaccount.com' }).waitFor();
    const apple = await page.locator('[data-hints="apple"]').innerText();
    expect(apple).toContain('2X9***');
    expect(apple).toContain('5724***...072a');
    expect(await card(page, 'store-credentials').locator('[data-configured="yes"]').count()).toBe(2);
    // Nothing is pending any more.
    expect(await save.isDisabled()).toBe(true);
    await page.locator('[data-play-file]').waitFor({ state: 'detached' });

    const kept = await pageKeeps(page, logs);
    expect(kept).not.toContain('PLAYSECRET');
    expect(kept).not.toContain('APPLESECRET');
    expect(await card(page, 'store-credentials').innerText()).not.toContain('SECRET');
    await context.close();
  });

  it("shows the back end's error and saves nothing after it", async () => {
    const { page, context } = await openSettings(env);
    await page.fill('#settings-apple-key-id', '2X9R4HXF34');
    await page.getByRole('button', { name: 'Save Credentials' }).click();
    await expectToast(page, 'error', 'Issuer ID is required');
    expect(await callsOf(page, 'cmd_save_apple_store_credential')).toEqual([{ issuerId: '', keyId: '2X9R4HXF34', p8Key: '' }]);

    // A Play key that fails stops the sequence before the Apple values are sent.
    await upload(page, 'Upload JSON Key', 'broken.json', '{"client_email": "a@b.c"}');
    await page.getByRole('button', { name: 'Save Credentials' }).click();
    await expectToast(page, 'error', "JSON key must contain 'client_email' and 'private_key' fields");
    expect(await callsOf(page, 'cmd_save_apple_store_credential')).toHaveLength(1);
    // The failed values stay pending for another try.
    await page.locator('[data-play-file]').filter({ hasText: 'broken.json' }).waitFor();
    expect(await page.getByRole('button', { name: 'Save Credentials' }).isDisabled()).toBe(false);
    expect(await card(page, 'store-credentials').locator('[data-configured="no"]').count()).toBe(2);
    await context.close();
  });

  it('removes each store key and reloads the status', async () => {
    const { page, context } = await openSettings(env, {
      seed: {
        system: {
          credentials: { playJsonKey: PLAY_KEY, appleIssuerId: '57246542-96fe-1a63-e053-0824d011072a', appleKeyId: '2X9R4HXF34', appleP8Key: P8_KEY },
        },
      },
    });
    await page.locator('[data-hints="play"]').waitFor();
    await page.locator('[data-hints="play"]').getByRole('button', { name: 'Remove' }).click();
    await expectToast(page, 'success', 'Google Play credential removed.');
    await page.locator('[data-hints="play"]').waitFor({ state: 'detached' });

    await page.locator('[data-hints="apple"]').getByRole('button', { name: 'Remove' }).click();
    await expectToast(page, 'success', 'Apple credentials removed.');
    // Without stored keys the Apple fields come back.
    await page.locator('#settings-apple-issuer').waitFor();
    expect(await card(page, 'store-credentials').locator('[data-configured="no"]').count()).toBe(2);
    expect(await callsOf(page, 'cmd_get_store_credential_status')).toHaveLength(3);
    await context.close();
  });
});
