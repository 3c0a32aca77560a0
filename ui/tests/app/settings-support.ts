// Helpers of the settings page's browser tests.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import { fake, launchChromium, openApp, serveApp, type AppServer, type OpenOptions } from './support';

export interface TestEnv {
  browser: Browser;
  server: AppServer;
}

/** One browser and one server for the file, closed after its tests. */
export function useBrowser(): TestEnv {
  const env = {} as TestEnv;
  beforeAll(async () => {
    [env.browser, env.server] = await Promise.all([launchChromium(), serveApp()]);
  });
  afterAll(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}

/** The settings page with its form loaded and its opening queries answered. */
export async function openSettings(env: TestEnv, options: OpenOptions = {}) {
  const opened = await openApp(env.browser, env.server, '/settings', options);
  await opened.page.waitForSelector('[data-page="SettingsPage"] [data-column="right"]');
  // The version is the last of the opening queries.
  await opened.page.waitForFunction(() => (document.querySelector('[data-version]')?.textContent ?? '') !== '');
  return opened;
}

/** Waits for a toast of the kind holding exactly this text. */
export async function expectToast(page: Page, kind: 'success' | 'error' | 'plain', text: string) {
  // One look in the page: a toast times out, and on a busy machine a second look may come after it has gone.
  const seen = page.waitForFunction(
    ([kind, text]) =>
      Array.from(document.querySelectorAll<HTMLElement>(`[data-toast="${kind}"]`)).some((t) => t.innerText.trim() === text),
    [kind, text] as const,
  );
  await seen.catch(async (e) => {
    const texts = await page.locator(`[data-toast="${kind}"]`).allInnerTexts();
    throw new Error(`no ${kind} toast "${text}" among ${JSON.stringify(texts)} (${e})`);
  });
}

/** Opens the drop-down labelled label and picks the option shown as option. */
export async function choose(page: Page, label: string, option: string) {
  await page.click(`button[aria-haspopup="listbox"][aria-label="${label}"]`);
  await page.locator('[role="option"]').filter({ hasText: option }).first().click();
}

/** Types into an input as a user would, replacing what it held. */
export async function typeInto(page: Page, selector: string, text: string) {
  await page.fill(selector, '');
  if (text !== '') await page.locator(selector).pressSequentially(text);
}

export const settingsFile = (page: Page) =>
  fake(page, async (f) => {
    const keys: string[] = await f.invoke('kv_keys', { path: 'settings.json' });
    const out: Record<string, unknown> = {};
    for (const k of keys) out[k] = await f.invoke('kv_get', { path: 'settings.json', key: k });
    return out;
  });

export const callsOf = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as any).__ostrelFake.callsOf(c), cmd) as Promise<Record<string, unknown>[]>;

/** The card with this data-card id. */
export const card = (page: Page, id: string) => page.locator(`[data-card="${id}"]`);
