// The first-run dialog: when it opens, its three steps and its three ways out.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { appHarness, appReady, fake, openApp } from './support';

const h = appHarness();

const dialog = '[role="dialog"][data-onboarding-step]';

async function toChoices(page: Page) {
  await page.waitForSelector(`${dialog}[data-onboarding-step="0"]`);
  expect(await page.textContent(dialog)).toContain('Welcome to Ostrel');
  await page.click('text=Get Started');
  await page.waitForSelector(`${dialog}[data-onboarding-step="1"]`);
  const how = (await page.textContent(dialog))!;
  for (const want of ['How Ostrel works', 'Research Keywords', 'Create Listings', 'Design Screenshots']) expect(how).toContain(want);
  await page.click(`${dialog} button:has-text("Back")`);
  await page.waitForSelector(`${dialog}[data-onboarding-step="0"]`);
  await page.click('text=Get Started');
  await page.click(`${dialog} button:has-text("Next")`);
  await page.waitForSelector(`${dialog}[data-onboarding-step="2"]`);
  const choices = (await page.textContent(dialog))!;
  for (const want of ['Connect an AI model', 'Local AI (Ollama)', 'Recommended', 'Cloud API', 'Skip for now']) expect(choices).toContain(want);
}

const settingsFile = (page: Page) =>
  fake(page, async (f) => {
    const out: Record<string, unknown> = {};
    for (const k of await f.invoke('kv_keys', { path: 'settings.json' })) out[k] = await f.invoke('kv_get', { path: 'settings.json', key: k });
    return out;
  });

describe('onboarding', () => {
  it.each([
    ['nothing stored', {}, true],
    ['old settings with an AI address', { 'ostrel-settings': '{"apiBaseUrl":"http://localhost:1234/v1"}' }, false],
    ['old settings that are not JSON', { 'ostrel-settings': '{broken' }, true],
    ['old settings with an empty address', { 'ostrel-settings': '{"apiBaseUrl":""}' }, true],
  ])('with %s the dialog opens: %s', async (_name, storage, opens) => {
    const { page, context } = await openApp(h.browser, h.server, '/', { onboarded: false, localStorage: storage });
    await appReady(page);
    expect((await page.$(dialog)) !== null).toBe(opens);
    await context.close();
  });

  it('"local" stores the local model and keeps the stored AI key', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { onboarded: false, seed: { apiKey: 'sk-kept' } });
    await appReady(page);
    await toChoices(page);
    await page.click('[data-choice="local"]');
    await page.waitForSelector(dialog, { state: 'detached' });
    expect(await settingsFile(page)).toMatchObject({
      apiBaseUrl: 'http://localhost:11434/v1',
      modelName: 'gemma3:4b',
      providerType: 'ollama',
      chromePath: '',
      headless: true,
      cliAuthEnabled: true,
      competitorCacheDays: 7,
    });
    expect(await fake(page, (f) => f.invoke('cmd_get_api_key'))).toBe('sk-kept');
    expect(await fake(page, (f) => f.callsOf('cmd_save_api_key').length)).toBe(0);
    expect(await page.evaluate(() => (window as any).__ostrelApp.SettingsStore.current().apiKey)).toBe('sk-kept');
    expect(await page.evaluate(() => localStorage.getItem('ostrel-onboarded'))).toBe('1');
    await page.reload();
    await appReady(page);
    expect(await page.$(dialog)).toBeNull();
    await context.close();
  });

  it('"cloud" closes and goes to the settings page without saving', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/', { onboarded: false });
    await appReady(page);
    await toChoices(page);
    await page.click('[data-choice="cloud"]');
    await page.waitForSelector('[data-page="SettingsPage"]');
    expect(await page.$(dialog)).toBeNull();
    expect(await fake(page, (f) => f.callsOf('cmd_save_api_key').length)).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('ostrel-onboarded'))).toBe('1');
    await context.close();
  });

  it('"Skip for now" only marks it done; neither Escape nor the backdrop closes it', async () => {
    const { page, context } = await openApp(h.browser, h.server, '/insights', { onboarded: false });
    await appReady(page);
    await page.waitForSelector(dialog);
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    expect(await page.$(dialog)).not.toBeNull();
    await toChoices(page);
    await page.click('text=Skip for now');
    await page.waitForSelector(dialog, { state: 'detached' });
    expect(new URL(page.url()).pathname).toBe('/insights');
    expect(await page.evaluate(() => localStorage.getItem('ostrel-onboarded'))).toBe('1');
    expect(await settingsFile(page)).toEqual({});
    await context.close();
  });
});
