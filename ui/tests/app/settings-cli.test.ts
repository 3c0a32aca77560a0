// Settings page, right column: browser and command-line access (clients and their one-time secret).
import { describe, expect, it } from 'vitest';
import { callsOf, card, expectToast, openSettings, settingsFile, useBrowser } from './settings-support';

const env = useBrowser();

const CLIENTS = [
  { id: 1, name: 'Old script', keychain_ref: 'cli-totp-1', last_used_step: 0, created_at: '2026-11-01 10:00:00' },
  { id: 2, name: 'Claude Code', keychain_ref: 'cli-totp-2', last_used_step: 0, created_at: '2026-12-01 09:30:00' },
];

describe('command-line clients', () => {
  it('creates a client and shows its secret once', async () => {
    const { page, context } = await openSettings(env);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: env.server.url });
    await page.getByText('No clients registered yet.').waitFor();

    await page.getByRole('button', { name: 'Generate' }).click();
    await expectToast(page, 'error', 'Client name is required.');

    await page.fill('#settings-client-name', '  CI runner  ');
    await page.press('#settings-client-name', 'Enter');
    await expectToast(page, 'success', "Client created. Copy the secret key now — it won't be shown again.");
    expect(await callsOf(page, 'cmd_create_cli_client')).toEqual([{ name: 'CI runner' }]);
    const secret = (await page.locator('[data-secret]').innerText()).trim();
    expect(secret).toMatch(/^[A-Z2-7]{32}$/);
    expect(await page.inputValue('#settings-client-name')).toBe('');
    await page.locator('[data-client]').filter({ hasText: 'CI runner' }).waitFor();
    await page.getByText('Use this secret to generate a 6-digit OTP. Pass via --otp flag or OSTREL_OTP env var.').waitFor();

    await page.locator('[data-secret-box]').getByRole('button', { name: 'Copy' }).click();
    await expectToast(page, 'success', 'Secret copied to clipboard!');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(secret);

    // The page keeps it nowhere: after Dismiss, and after a reload, it is gone.
    expect(await page.evaluate(() => JSON.stringify({ ...localStorage }))).not.toContain(secret);
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await page.locator('[data-secret-box]').waitFor({ state: 'detached' });
    expect(await page.content()).not.toContain(secret);
    await context.close();
  });

  it('revokes a client only after Yes, one row confirming at a time', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { cliClients: CLIENTS } } });
    const rows = page.locator('[data-client]');
    await expect.poll(() => rows.allInnerTexts()).toEqual([
      expect.stringContaining('Claude Code'),
      expect.stringContaining('Old script'),
    ]);
    await page.locator('[data-client="2"]').getByTitle('Revoke client').click();
    await page.locator('[data-client="1"]').getByTitle('Revoke client').click();
    // Only the last one asks.
    expect(await page.locator('[data-client="2"]').getByRole('button', { name: 'Yes' }).count()).toBe(0);
    await page.locator('[data-client="1"]').getByRole('button', { name: 'No' }).click();
    expect(await callsOf(page, 'cmd_revoke_cli_client')).toEqual([]);

    await page.locator('[data-client="1"]').getByTitle('Revoke client').click();
    await page.locator('[data-client="1"]').getByRole('button', { name: 'Yes' }).click();
    await expectToast(page, 'success', 'Client revoked.');
    await page.locator('[data-client="1"]').waitFor({ state: 'detached' });
    expect(await callsOf(page, 'cmd_revoke_cli_client')).toEqual([{ id: 1 }]);

    // A failure keeps the row and says why.
    await page.evaluate(() => (window as any).__ostrelFake.failures.set('cmd_revoke_cli_client', 'DB error: Query returned no rows'));
    await page.locator('[data-client="2"]').getByTitle('Revoke client').click();
    await page.locator('[data-client="2"]').getByRole('button', { name: 'Yes' }).click();
    await expectToast(page, 'error', 'Failed to revoke: DB error: Query returned no rows');
    expect(await rows.count()).toBe(1);
    await context.close();
  });

  it('turning authentication off hides the clients and saves the form with unsaved edits', async () => {
    const { page, context } = await openSettings(env, { seed: { system: { cliClients: CLIENTS } } });
    await page.fill('#settings-model-name', 'unsaved-model');
    await card(page, 'cli').getByRole('switch', { name: 'Require Authentication' }).click();
    await page.locator('[data-cli-clients]').waitFor({ state: 'detached' });
    await expect.poll(async () => (await settingsFile(page)).cliAuthEnabled).toBe(false);
    expect(await settingsFile(page)).toMatchObject({ modelName: 'unsaved-model', headless: true });
    // The clients stay registered.
    expect(await page.evaluate(async () => (await (window as any).__ostrelFake.invoke('cmd_list_cli_clients')).length)).toBe(2);
    expect(await callsOf(page, 'cmd_revoke_cli_client')).toEqual([]);
    await context.close();
  });

  it('installs the command and shows its text', async () => {
    const { page, context } = await openSettings(env);
    await card(page, 'cli').getByRole('button', { name: 'Install' }).click();
    await expectToast(page, 'success', 'CLI is automatically added to PATH by the installer. Restart your terminal if not found.');
    await page.locator('[data-cli-installed]').waitFor();
    await context.close();
  });
});

describe('browser', () => {
  it('shows the detected browser and saves headless mode at once', async () => {
    const { page, context } = await openSettings(env, { seed: { chromePath: '/usr/bin/chromium' } });
    const browserCard = card(page, 'browser');
    await browserCard.getByText('Found').waitFor();
    expect(await page.getAttribute('#settings-chrome-path', 'placeholder')).toBe('/usr/bin/chromium');
    await browserCard.getByRole('switch', { name: 'Headless Mode' }).click();
    await expect.poll(async () => (await settingsFile(page)).headless).toBe(false);
    expect(await page.locator('[data-toast]').count()).toBe(0);
    await context.close();
  });
});
