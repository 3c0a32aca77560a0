// The built front end served on 127.0.0.1 as the window serves it (same Content-Security-Policy,
// index.html for every route), in Debian's Chromium with the fake back end.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { afterAll, beforeAll, inject } from 'vitest';

export const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; " +
  "connect-src 'self' https: http://localhost:* http://127.0.0.1:* ipc: http://ipc.localhost";

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.json': 'application/json',
};

export interface AppServer {
  url: string;
  close(): Promise<void>;
}

export async function serveApp(dist: string = inject('uiDist')): Promise<AppServer> {
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = normalize(join(dist, path));
    if (!file.startsWith(dist) || !existsSync(file) || statSync(file).isDirectory()) {
      if (extname(path)) {
        res.writeHead(404).end();
        return;
      }
      file = join(dist, 'index.html');
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Content-Security-Policy': CSP });
    res.end(readFileSync(file));
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((r) => server.close(() => r())),
  };
}

export async function launchChromium(env?: Record<string, string>): Promise<Browser> {
  const args = ['--disable-gpu', '--force-color-profile=srgb', '--disable-dev-shm-usage'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({
    executablePath: process.env.OSTREL_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
    ...(env ? { env: { ...process.env, ...env } as Record<string, string> } : {}),
  });
}

/** One browser and one server for a test file, started before its tests and closed after them. */
export function appHarness(): { readonly browser: Browser; readonly server: AppServer } {
  const h = {} as { browser: Browser; server: AppServer };
  beforeAll(async () => {
    [h.browser, h.server] = await Promise.all([launchChromium(), serveApp()]);
  });
  afterAll(async () => {
    await h.browser?.close();
    await h.server?.close();
  });
  return h;
}

export interface OpenOptions {
  /** Data for the fake back end (window.__OSTREL_FAKE_SEED__), read by each fake domain. */
  seed?: Record<string, unknown>;
  /** Local storage entries set before the page's scripts run. */
  localStorage?: Record<string, string>;
  /** Skips the first-run dialog (sets "ostrel-onboarded"), on unless false. */
  onboarded?: boolean;
  colorScheme?: 'light' | 'dark';
  viewport?: { width: number; height: number };
  /** Installs Playwright's fake clock before the page loads; drive it with page.clock. */
  clock?: boolean;
}

export interface OpenedApp {
  context: BrowserContext;
  page: Page;
  /** Page errors and console errors seen so far (CSP violations show here). */
  errors: string[];
}

/** A fresh context (own local storage) with the app opened at path. */
export async function openApp(browser: Browser, server: AppServer, path = '/', options: OpenOptions = {}): Promise<OpenedApp> {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1280, height: 800 },
    colorScheme: options.colorScheme ?? 'dark',
    acceptDownloads: true,
  });
  const storage = { ...(options.onboarded === false ? {} : { 'ostrel-onboarded': '1' }), ...(options.localStorage ?? {}) };
  await context.addInitScript(
    ({ seed, storage }) => {
      (window as any).__OSTREL_FAKE_SEED__ = seed;
      // Only on the first load: a reload keeps what the page wrote.
      if (!sessionStorage.getItem('__seeded')) {
        for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v as string);
        sessionStorage.setItem('__seeded', '1');
      }
    },
    { seed: options.seed ?? {}, storage },
  );
  if (options.clock) await context.clock.install({ time: CLOCK_START });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(server.url + path);
  await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
  return { context, page, errors };
}

const CLOCK_START = new Date('2026-01-05T09:00:00Z');

/** Stops the fake clock of an app opened with `clock`: from now on only page.clock.runFor moves it. */
export async function pauseClock(page: Page): Promise<void> {
  await page.clock.pauseAt(new Date(CLOCK_START.getTime() + 30 * 60_000));
}

/** Waits until the layout's start-up has run (theme, settings, onboarding check, listeners). */
export async function appReady(page: Page): Promise<void> {
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1' && !!(window as any).__ostrelApp);
}

/** The top of the first place `word` is drawn in the element's text, or NaN where it is not there. */
export function wordTop(el: Locator, word: string): Promise<number> {
  return el.evaluate((e, word) => {
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const at = n.textContent!.indexOf(word);
      if (at < 0) continue;
      const r = document.createRange();
      r.setStart(n, at);
      r.setEnd(n, at + word.length);
      return r.getBoundingClientRect().top;
    }
    return NaN;
  }, word);
}

/** Runs a function against the page's state handles (toast, i18n, stores) inside the page. */
export function app<T>(page: Page, fn: (app: any) => T | Promise<T>): Promise<T> {
  return page.evaluate(`(async () => { const a = window.__ostrelApp; return await (${fn.toString()})(a); })()`) as Promise<T>;
}

/** Runs a function against the fake back end inside the page. */
export function fake<T>(page: Page, fn: (fake: any) => T | Promise<T>): Promise<T> {
  return page.evaluate(`(async () => { const f = window.__ostrelFake; return await (${fn.toString()})(f); })()`) as Promise<T>;
}
