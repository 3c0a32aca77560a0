// Helpers of the listing screens' browser tests.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { launchChromium, openApp, serveApp, type AppServer, type OpenOptions } from './support';

/** One browser and one server for the file; the returned object fills in before the tests run. */
export function sharedBrowser(): { browser: Browser; server: AppServer } {
  const shared = {} as { browser: Browser; server: AppServer };
  beforeAll(async () => {
    [shared.browser, shared.server] = await Promise.all([launchChromium(), serveApp()]);
  });
  afterAll(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

/** openApp for the listing screens. */
export async function open(browser: Browser, server: AppServer, path: string, options: OpenOptions = {}) {
  return openApp(browser, server, path, options);
}

/** A listing record for the fake's seed; unnamed fields take the store's empty values. */
export function listing(over: Record<string, unknown>): Record<string, unknown> {
  return { store: 'app_store', language: 'en', target_keywords: '[]', screenshots_json: '[]', ...over };
}

/** Moves the router to a path without a reload, so handlers set on the fake stay. */
export async function go(page: Page, path: string): Promise<void> {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

/** Waits for a toast of a kind whose text contains text. */
export async function toastSeen(page: Page, kind: 'success' | 'error' | 'plain', text: string, timeout?: number): Promise<void> {
  await page.locator(`[data-toast="${kind}"]`, { hasText: text }).first().waitFor({ timeout });
}

/** The calls the fake received for a command, in order. */
export function callsOf(page: Page, cmd: string): Promise<Record<string, any>[]> {
  return page.evaluate((c) => (window as any).__ostrelFake.callsOf(c), cmd);
}

export async function expectNoErrors(errors: string[]): Promise<void> {
  expect(errors.filter((e) => !/Failed to load resource|favicon/.test(e))).toEqual([]);
}
