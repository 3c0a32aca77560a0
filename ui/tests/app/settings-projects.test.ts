// Settings page: projects, app updates and the about card.
import { describe, expect, it } from 'vitest';
import { callsOf, card, expectToast, openSettings, useBrowser } from './settings-support';

const env = useBrowser();

const PROJECTS = [
  { id: 1, name: 'Default', description: 'first one', created_at: '2026-12-01 10:00:00', updated_at: '2026-12-01 10:00:00' },
  { id: 2, name: 'Sleep app', description: 'white noise ideas', created_at: '2026-12-02 10:00:00', updated_at: '2026-12-02 10:00:00' },
];

describe('projects', () => {
  it('creates, renames (keeping the description) and deletes after Yes', async () => {
    const { page, context } = await openSettings(env, { seed: { projects: PROJECTS } });
    const rows = page.locator('[data-project]');
    await expect.poll(() => rows.count()).toBe(2);

    await page.getByRole('button', { name: 'New Project' }).click();
    await expectToast(page, 'error', 'Project name is required.');
    await page.fill('#settings-project-name', '  Habit tracker ');
    await page.press('#settings-project-name', 'Enter');
    await expectToast(page, 'success', 'Project created.');
    await expect.poll(() => rows.count()).toBe(3);
    expect(await page.inputValue('#settings-project-name')).toBe('');
    expect(await callsOf(page, 'cmd_create_project')).toEqual([{ name: 'Habit tracker', description: '' }]);

    const sleep = page.locator('[data-project="2"]');
    await sleep.getByTitle('Edit project').click();
    await page.fill('#settings-project-edit-2', 'Escape me');
    await page.press('#settings-project-edit-2', 'Escape');
    await sleep.getByText('Sleep app').waitFor();
    await sleep.getByTitle('Edit project').click();
    await page.fill('#settings-project-edit-2', ' Sleep sounds ');
    await page.press('#settings-project-edit-2', 'Enter');
    await expectToast(page, 'success', 'Project updated.');
    await sleep.getByText('Sleep sounds').waitFor();
    expect(await callsOf(page, 'cmd_update_project')).toEqual([{ id: 2, name: 'Sleep sounds', description: 'white noise ideas' }]);

    await sleep.getByTitle('Delete project').click();
    await sleep.getByRole('button', { name: 'No' }).click();
    expect(await callsOf(page, 'cmd_delete_project')).toEqual([]);
    await sleep.getByTitle('Delete project').click();
    await sleep.getByRole('button', { name: 'Yes' }).click();
    await expectToast(page, 'success', 'Project deleted.');
    await sleep.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'cmd_delete_project')).toEqual([{ id: 2 }]);
    await context.close();
  });

  it('keeps the list and says why when a change fails', async () => {
    const { page, context } = await openSettings(env, { seed: { projects: PROJECTS } });
    await page.evaluate(() => (window as any).__ostrelFake.failures.set('cmd_delete_project', 'database is locked'));
    const first = page.locator('[data-project="1"]');
    await first.getByTitle('Delete project').click();
    await first.getByRole('button', { name: 'Yes' }).click();
    await expectToast(page, 'error', 'Failed to delete: database is locked');
    expect(await page.locator('[data-project]').count()).toBe(2);
    await context.close();
  });
});

describe('updates and about', () => {
  it('reports a failed check, and an available version', async () => {
    const plain = await openSettings(env);
    await plain.page.getByRole('button', { name: 'Check for Updates' }).click();
    await expectToast(plain.page, 'error', 'Could not check for updates. The update endpoint may not be configured yet.');
    expect(await plain.page.locator('[data-update-status]').innerText()).toBe('Could not check for updates');
    await plain.context.close();

    const { page, context } = await openSettings(env, { seed: { updateAvailable: { version: '0.2.0' } } });
    await card(page, 'updates').getByRole('button', { name: 'Check for Updates' }).click();
    await expectToast(page, 'success', 'Update v0.2.0 is available!');
    expect(await page.locator('[data-update-status]').innerText()).toBe('v0.2.0 available');
    await card(page, 'updates').getByRole('button', { name: 'Install Update' }).click();
    await expectToast(page, 'error', 'Update installation failed.');
    await card(page, 'updates').getByRole('button', { name: 'Check for Updates' }).waitFor();
    await context.close();
  });

  it('shows the version and opens the links in the browser', async () => {
    const { page, context } = await openSettings(env);
    expect(await page.locator('[data-version]').innerText()).toBe('0.1.0');
    await card(page, 'about').getByRole('button', { name: 'ostrel.app' }).click();
    await expect.poll(() => callsOf(page, 'open_url')).toEqual([{ url: 'https://ostrel.app' }]);
    await card(page, 'about').getByRole('button', { name: '@ostrelapp' }).click();
    await expect.poll(() => callsOf(page, 'open_url')).toHaveLength(2);
    await context.close();
  });
});
