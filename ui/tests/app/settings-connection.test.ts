// Settings page, left column: the AI connection form, theme and language.
import { describe, expect, it } from 'vitest';
import { callsOf, choose, expectToast, openSettings, settingsFile, typeInto, useBrowser } from './settings-support';

const env = useBrowser();

const URL_FIELD = '#settings-api-base-url';

describe('connection', () => {
  it('checks the base URL on every keystroke and shows the hint when it is usable', async () => {
    const { page, context, errors } = await openSettings(env);
    const cases: Array<[string, string]> = [
      ['localhost:11434', 'URL must start with http:// or https://'],
      ['ftp://files.example.com', 'URL must start with http:// or https://'],
      ['not a url', 'Invalid URL format.'],
      ['   ', 'URL is required.'],
      ['http://127.0.0.1:8080/v1', ''],
    ];
    for (const [value, error] of cases) {
      await typeInto(page, URL_FIELD, value);
      if (error) {
        await expect.poll(() => page.locator('[data-url-error]').textContent()).toBe(error);
      } else {
        await page.locator('[data-url-error]').waitFor({ state: 'detached' });
        await page.getByText('The base URL for the OpenAI-compatible chat completions endpoint.').waitFor();
      }
    }
    expect(errors).toEqual([]);
    await context.close();
  });

  it('refuses to save or test with a bad URL or a blank model, and saves the form as typed', async () => {
    const { page, context } = await openSettings(env);
    await typeInto(page, URL_FIELD, 'localhost:11434');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expectToast(page, 'error', 'Please fix the API Base URL before saving.');
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await expectToast(page, 'error', 'Please fix the API Base URL first.');

    await typeInto(page, URL_FIELD, 'http://10.0.0.5:11434/v1');
    await typeInto(page, '#settings-model-name', '  ');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expectToast(page, 'error', 'Model name is required.');
    expect(await callsOf(page, 'cmd_save_api_key')).toEqual([]);

    await typeInto(page, '#settings-model-name', ' qwen3 ');
    await page.getByRole('button', { name: 'Save Settings' }).click();
    await expectToast(page, 'success', 'Settings saved!');
    const file = await settingsFile(page);
    expect(file).toMatchObject({ apiBaseUrl: 'http://10.0.0.5:11434/v1', modelName: ' qwen3 ', providerType: 'ollama', headless: true });
    // The key goes to the credential store, never into the file.
    expect(file).not.toHaveProperty('apiKey');
    expect(await callsOf(page, 'cmd_save_api_key')).toEqual([{ apiKey: '' }]);
    await context.close();
  });

  it('applies presets, keeps the fields for custom, and tests with the unsaved values', async () => {
    const { page, context } = await openSettings(env);
    await choose(page, 'AI Provider', 'OpenAI');
    expect(await page.inputValue(URL_FIELD)).toBe('https://api.openai.com/v1');
    expect(await page.inputValue('#settings-model-name')).toBe('gpt-4o-mini');
    expect(await page.getAttribute('#settings-api-key', 'placeholder')).toBe('sk-...');
    await choose(page, 'AI Provider', 'Custom OpenAI-Compatible');
    expect(await page.inputValue(URL_FIELD)).toBe('https://api.openai.com/v1');
    expect(await page.inputValue('#settings-model-name')).toBe('gpt-4o-mini');

    await choose(page, 'AI Provider', 'Replicate (Prepaid, from $10)');
    await page.getByText('Getting started with Replicate').waitFor();
    await choose(page, 'AI Provider', 'Ollama (Free, Local)');
    await page.locator('[data-replicate-guide]').waitFor({ state: 'detached' });
    expect(await page.getAttribute('#settings-api-key', 'placeholder')).toBe('Not required for Ollama');

    await page.getByRole('button', { name: 'Test Connection' }).click();
    await expectToast(page, 'success', 'Connection successful! API is reachable.');
    expect(await callsOf(page, 'cmd_test_ai_connection')).toEqual([
      { aiConfig: { api_base_url: 'http://localhost:11434/v1', api_key: null, model_name: 'llama3' } },
    ]);

    await page.fill('#settings-api-key', 'sk-test-123');
    await page.evaluate(() => (window as any).__ostrelFake.failures.set('cmd_test_ai_connection', 'API returned 401 Unauthorized: bad key'));
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await expectToast(page, 'error', 'Connection failed: API returned 401 Unauthorized: bad key');
    expect((await callsOf(page, 'cmd_test_ai_connection'))[1]).toMatchObject({ aiConfig: { api_key: 'sk-test-123' } });
    // Nothing was saved by testing.
    expect(await callsOf(page, 'cmd_save_api_key')).toEqual([]);
    await context.close();
  });
});

describe('preferences', () => {
  it('switches the theme at once and keeps the choice in the settings file', async () => {
    const { page, context } = await openSettings(env, { colorScheme: 'dark' });
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
    expect(await isDark()).toBe(true);
    await choose(page, 'Theme', 'Light');
    await expect.poll(isDark).toBe(false);
    expect((await settingsFile(page)).theme).toBe('light');
    // System follows the operating system, which this context reports as dark.
    await choose(page, 'Theme', 'System');
    await expect.poll(isDark).toBe(true);
    expect((await settingsFile(page)).theme).toBe('system');
    await context.close();
  });

  it('switches the interface language without a reload and remembers it', async () => {
    const { page, context } = await openSettings(env);
    await page.evaluate(() => ((window as any).__beforeSwitch = true));
    await choose(page, 'Display Language', '한국어');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('ostrel-locale'))).toBe('ko');
    expect(await page.evaluate(() => (window as any).__beforeSwitch)).toBe(true);
    // A key without a Korean text falls back to English.
    await page.getByRole('button', { name: 'Submit' }).waitFor();
    await page.reload();
    await page.waitForSelector('[data-page="SettingsPage"] [data-language-select]');
    await expect.poll(() => page.locator('[data-language-select] button[aria-haspopup]').innerText()).toBe('한국어');
    await context.close();
  });
});
