import { createRoot } from 'solid-js';
import { describe, expect, it, vi } from 'vitest';
import type { NativeBridge } from '../bridge';
import { createScanStore, notifyUser, phaseStateOf, scanPhaseOf, type NotifyDeps } from './scan';
import { resolveTheme } from './theme';

/** A back end of plain handlers that logs every call. */
function stubBridge(handlers: Record<string, (args: any) => unknown>) {
  const calls: Array<{ cmd: string; args: any }> = [];
  const bridge: NativeBridge = {
    async invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return h(args);
    },
    async listen() {
      return 1;
    },
    unlisten() {},
    async emit() {},
    async send(cmd) {
      throw `Command ${cmd} not found`;
    },
  };
  return { bridge, calls };
}

function kvHandlers(file: Record<string, unknown>, fail = false) {
  const guard = () => {
    if (fail) throw 'store unavailable';
  };
  return {
    kv_load: () => (guard(), null),
    kv_get: ({ key }: any) => (guard(), file[key] ?? null),
    kv_set: ({ key, value }: any) => (guard(), (file[key] = value), null),
    kv_save: () => (guard(), null),
  };
}

// Fresh store modules per test load a fresh copy of Solid as well; its warning about that says nothing here.
const warn = console.warn;
console.warn = (...args: unknown[]) => {
  if (String(args[0]).includes('multiple instances of Solid')) return;
  warn(...args);
};

async function freshModules(handlers: Record<string, (args: any) => unknown>) {
  vi.resetModules();
  const bridgeModule = await import('../bridge');
  const stub = stubBridge(handlers);
  bridgeModule.setBridge(stub.bridge);
  const settings = await import('./settings');
  const projects = await import('./projects');
  const chrome = await import('./chrome');
  return { ...stub, ...settings, ...projects, ...chrome };
}

describe('SettingsStore', () => {
  it('loads the file keys with defaults for missing ones, then the key from the credential store', async () => {
    const file = { modelName: 'qwen', headless: false };
    const m = await freshModules({ ...kvHandlers(file), cmd_get_api_key: () => 'sk-1' });
    expect(m.SettingsStore.current()).toEqual(m.SETTINGS_DEFAULTS);
    const s = await m.SettingsStore.load();
    expect(s).toEqual({ ...m.SETTINGS_DEFAULTS, modelName: 'qwen', headless: false, apiKey: 'sk-1' });
    expect(m.calls.at(-1)!.cmd).toBe('cmd_get_api_key');
  });

  it('takes a value of the wrong type as absent, key by key', async () => {
    const file = {
      apiBaseUrl: 42, modelName: 'qwen', providerType: null, chromePath: ['/bin/chrome'],
      headless: 'false', cliAuthEnabled: 0, competitorCacheDays: '30',
    };
    const m = await freshModules({ ...kvHandlers(file), cmd_get_api_key: () => '' });
    expect(await m.SettingsStore.load()).toEqual({ ...m.SETTINGS_DEFAULTS, modelName: 'qwen' });
  });

  it.each([
    [14, 14],
    [0, 0],
    [4294967295, 4294967295],
    [-1, 7],
    [2.5, 7],
    [4294967296, 7],
    [true, 7],
  ])('reads competitorCacheDays %s as %s', async (stored, want) => {
    const m = await freshModules({ ...kvHandlers({ competitorCacheDays: stored, cliAuthEnabled: false }), cmd_get_api_key: () => '' });
    expect(await m.SettingsStore.load()).toMatchObject({ competitorCacheDays: want, cliAuthEnabled: false });
  });

  it('uses the defaults when the file cannot be read, and does not ask for the key', async () => {
    const m = await freshModules({ ...kvHandlers({}, true), cmd_get_api_key: () => 'sk-1' });
    expect(await m.SettingsStore.load()).toEqual(m.SETTINGS_DEFAULTS);
    expect(m.calls.some((c) => c.cmd === 'cmd_get_api_key')).toBe(false);
  });

  it('keeps an empty key when asking for it fails', async () => {
    const m = await freshModules({
      ...kvHandlers({ modelName: 'x' }),
      cmd_get_api_key: () => {
        throw 'locked';
      },
    });
    expect((await m.SettingsStore.load()).apiKey).toBe('');
    expect(m.SettingsStore.current().modelName).toBe('x');
  });

  it('saves the key first, then the seven keys in order, never the key into the file; a later load returns the saved record', async () => {
    const file: Record<string, unknown> = { modelName: 'old' };
    const m = await freshModules({ ...kvHandlers(file), cmd_get_api_key: () => '', cmd_save_api_key: () => null });
    await m.SettingsStore.load();
    const next = { ...m.SETTINGS_DEFAULTS, apiKey: 'sk-9', modelName: 'new', competitorCacheDays: 3 };
    await m.SettingsStore.save(next);
    const writes = m.calls.filter((c) => c.cmd === 'cmd_save_api_key' || c.cmd === 'kv_set' || c.cmd === 'kv_save');
    expect(writes.map((c) => (c.cmd === 'kv_set' ? c.args.key : c.cmd))).toEqual([
      'cmd_save_api_key',
      'apiBaseUrl',
      'modelName',
      'providerType',
      'chromePath',
      'headless',
      'cliAuthEnabled',
      'competitorCacheDays',
      'kv_save',
    ]);
    expect(writes[0].args).toEqual({ apiKey: 'sk-9' });
    expect(file).not.toHaveProperty('apiKey');
    file.modelName = 'changed behind our back';
    expect(await m.SettingsStore.load()).toEqual(next);
  });

  it('a failing key save stops the file writes but the cache keeps the new record', async () => {
    const file: Record<string, unknown> = {};
    const m = await freshModules({
      ...kvHandlers(file),
      cmd_save_api_key: () => {
        throw 'no keyring';
      },
    });
    await m.SettingsStore.save({ ...m.SETTINGS_DEFAULTS, modelName: 'm2' });
    expect(file).toEqual({});
    expect(m.SettingsStore.current().modelName).toBe('m2');
  });

  it('can leave the credential store alone, so an empty key deletes nothing', async () => {
    const file: Record<string, unknown> = {};
    const m = await freshModules({ ...kvHandlers(file), cmd_save_api_key: () => null });
    await m.SettingsStore.save({ ...m.SETTINGS_DEFAULTS, modelName: 'gemma3:4b' }, { key: false });
    expect(m.calls.some((c) => c.cmd === 'cmd_save_api_key')).toBe(false);
    expect(file.modelName).toBe('gemma3:4b');
  });

  it('builds aiConfig with a null key when the key is empty', async () => {
    const m = await freshModules({});
    expect(m.aiConfigOf({ ...m.SETTINGS_DEFAULTS })).toEqual({
      api_base_url: 'http://localhost:11434/v1',
      api_key: null,
      model_name: 'llama3',
    });
    expect(m.aiConfigOf({ ...m.SETTINGS_DEFAULTS, apiKey: 'k' }).api_key).toBe('k');
  });
});

const project = (id: number, name: string) => ({ id, name, description: '', created_at: 't', updated_at: 't' });

describe('ProjectStore', () => {
  it('the first load selects the first project; a forced reload keeps the selection even when it was deleted', async () => {
    let list = [project(3, 'A'), project(5, 'B')];
    const m = await freshModules({ cmd_get_projects: () => list });
    expect(m.ProjectStore.selectedProjectId()).toBe(1);
    await m.ProjectStore.reload();
    expect(m.ProjectStore.selectedProjectId()).toBe(3);
    m.ProjectStore.select(5);
    list = [project(3, 'A')];
    await m.ProjectStore.reload(true);
    expect(m.ProjectStore.projects().map((p) => p.id)).toEqual([3]);
    expect(m.ProjectStore.selectedProjectId()).toBe(5);
    await m.ProjectStore.reload();
    expect(m.calls.filter((c) => c.cmd === 'cmd_get_projects')).toHaveLength(2);
  });

  it('a failed load leaves everything and is tried again by the next call', async () => {
    let fail = true;
    const m = await freshModules({
      cmd_get_projects: () => {
        if (fail) throw 'DB locked';
        return [project(2, 'X')];
      },
    });
    await m.ProjectStore.reload();
    expect(m.ProjectStore.loaded()).toBe(false);
    expect(m.ProjectStore.selectedProjectId()).toBe(1);
    fail = false;
    await m.ProjectStore.reload();
    expect(m.ProjectStore.selectedProjectId()).toBe(2);
  });

  it('an empty list keeps project 1 selected', async () => {
    const m = await freshModules({ cmd_get_projects: () => [] });
    await m.ProjectStore.reload();
    expect(m.ProjectStore.loaded()).toBe(true);
    expect(m.ProjectStore.selectedProjectId()).toBe(1);
  });
});

describe('detectChrome', () => {
  it.each([
    ['/usr/bin/chromium', true],
    ['', false],
    [null, false],
    ['FAIL', false],
  ])('answer %j gives %s, asked once', async (answer, want) => {
    const m = await freshModules({
      cmd_detect_chrome: () => {
        if (answer === 'FAIL') throw 'boom';
        return answer;
      },
    });
    expect(m.chromeDetected()).toBe(true);
    await Promise.all([m.detectChrome(), m.detectChrome()]);
    await m.detectChrome();
    expect(m.chromeDetected()).toBe(want);
    expect(m.chromeDetectionDone()).toBe(true);
    expect(m.calls).toHaveLength(1);
  });
});

describe('theme', () => {
  it.each([
    ['light', false, 'light'],
    ['dark', false, 'dark'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
  ] as const)('%s with the system dark=%s resolves to %s', (t, dark, want) => {
    expect(resolveTheme(t, dark)).toBe(want);
  });
});

describe('scan phases', () => {
  it.each([
    ['browser', 'step1'],
    ['keywords_ready', 'step1'],
    ['translate', 'step1'],
    ['scraping', 'step2'],
    ['result', 'step2'],
    ['detail_scrape', 'step3'],
    ['ai_extract', 'step3'],
    ['ai_reviews', 'step4'],
    ['scoring', 'step5'],
    ['step4', 'step4'],
    ['init', 'init'],
    ['error', 'error'],
    ['toString', 'toString'],
  ])('step %s belongs to %s', (step, phase) => {
    expect(scanPhaseOf(step)).toBe(phase);
  });

  it('draws phases from the latest step and the status', () => {
    const states = (step: string, status: any) => [0, 1, 2, 3, 4].map((i) => phaseStateOf(i, step, status));
    expect(states('detail_scrape', 'running')).toEqual(['complete', 'complete', 'active', 'pending', 'pending']);
    expect(states('result', 'running')).toEqual(['complete', 'active', 'pending', 'pending', 'pending']);
    expect(states('error', 'running')).toEqual(['pending', 'pending', 'pending', 'pending', 'pending']);
    expect(states('stopped', 'done')).toEqual(['complete', 'complete', 'complete', 'complete', 'complete']);
    expect(states('scoring', 'error')).toEqual(['complete', 'complete', 'complete', 'complete', 'pending']);
  });
});

function scanHarness() {
  const handlers = new Map<string, Array<(p: unknown) => void>>();
  const order: string[] = [];
  const timers: Array<() => void> = [];
  const deps = {
    listen: async <T>(event: string, h: (p: T) => void) => {
      order.push(event);
      handlers.set(event, [...(handlers.get(event) ?? []), h as (p: unknown) => void]);
      return () => {};
    },
    setTimer: (fn: () => void) => void timers.push(fn),
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));
  const runTimers = () => timers.splice(0).forEach((f) => f());
  return { deps, emit, order, runTimers };
}

const kr = (kw: string, score = 50) => ({
  language: 'en',
  english_keyword: kw,
  translated_keyword: kw,
  opportunity_score: score,
  score_label: 'x',
  top_app_titles: [],
  store: 'App Store',
});

describe('ScanStore', () => {
  it('registers the five listeners once, in order', async () => {
    const h = scanHarness();
    await createRoot(async () => {
      const s = createScanStore(h.deps);
      await Promise.all([s.listen(), s.listen()]);
      await s.listen();
      expect(h.order).toEqual(['scan-progress', 'scan-result', 'scan-review-insights', 'scan-id', 'scan-seed-keywords']);
      h.emit('scan-result', kr('a'));
      expect(s.liveResults()).toHaveLength(1);
    });
  });

  it('applies the events of a scan; a rescored keyword is held twice; done ends the run', async () => {
    const h = scanHarness();
    const s = createScanStore(h.deps);
    await s.listen();
    s.setReportResults([kr('old')]);
    s.begin();
    expect([s.running(), s.status()]).toEqual([true, 'running']);
    h.emit('scan-id', 7);
    h.emit('scan-seed-keywords', ['a', 'b']);
    h.emit('scan-progress', { step: 'scraping', message: 'Searching', progress: 0.4 });
    h.emit('scan-result', kr('a', 30));
    h.emit('scan-result', kr('a', 60));
    h.emit('scan-review-insights', [{ label: 'L', description: 'D', severity: 'high', keywords: [], source_apps: [] }]);
    expect(s.scanId()).toBe(7);
    expect(s.seedKeywords()).toEqual(['a', 'b']);
    expect(s.progress()).toBe(0.4);
    expect(s.currentStep()).toBe('scraping');
    expect(s.liveResults().map((r) => r.opportunity_score)).toEqual([30, 60]);
    expect(s.reviewInsights()).toHaveLength(1);
    h.emit('scan-progress', { step: 'done', message: 'Done', progress: 1 });
    expect([s.running(), s.status()]).toEqual([false, 'done']);
    expect(s.logLines()).toEqual(['Searching', 'Done']);
    s.finish(true);
    h.runTimers();
    expect(s.status()).toBe('done');
    // the next begin resets everything but the report
    s.begin();
    expect([s.scanId(), s.liveResults(), s.logLines(), s.seedKeywords(), s.currentStep(), s.progress()]).toEqual([
      null,
      [],
      [],
      [],
      '',
      0,
    ]);
    expect(s.reportResults().map((r) => r.english_keyword)).toEqual(['old']);
  });

  it('a stop ends in error; finish(false) adds the error line only with a text', async () => {
    const h = scanHarness();
    const s = createScanStore(h.deps);
    await s.listen();
    s.begin();
    h.emit('scan-progress', { step: 'stopped', message: 'Stopped', progress: 0.1 });
    expect([s.running(), s.status()]).toEqual([false, 'error']);
    s.begin();
    s.finish(false);
    expect([s.status(), s.logLines()]).toEqual(['error', []]);
    s.begin();
    s.finish(false, 'Chrome not found');
    expect(s.logLines()).toEqual(['Error: Chrome not found']);
  });

  it('finish(true) without a done event turns running into done after its timer, unless the status moved on', () => {
    const h = scanHarness();
    const s = createScanStore(h.deps);
    s.begin();
    s.finish(true);
    expect([s.running(), s.status()]).toEqual([false, 'running']);
    h.runTimers();
    expect(s.status()).toBe('done');
    s.begin();
    s.finish(true);
    s.finish(false);
    h.runTimers();
    expect(s.status()).toBe('error');
  });

  it('a scan without begin adds to the previous one and takes over its id', async () => {
    const h = scanHarness();
    const s = createScanStore(h.deps);
    await s.listen();
    s.begin();
    h.emit('scan-id', 1);
    h.emit('scan-result', kr('a'));
    h.emit('scan-progress', { step: 'done', message: 'first', progress: 1 });
    h.emit('scan-id', 2);
    h.emit('scan-result', kr('b'));
    h.emit('scan-progress', { step: 'done', message: 'second', progress: 1 });
    expect(s.scanId()).toBe(2);
    expect(s.liveResults().map((r) => r.english_keyword)).toEqual(['a', 'b']);
    expect(s.logLines()).toEqual(['first', 'second']);
    expect(s.status()).toBe('done');
  });
});

describe('notifyUser', () => {
  function deps(web: string, facility: string, request: string, fail?: string): NotifyDeps & { log: string[] } {
    const log: string[] = [];
    const step = (name: string, answer: string) => async () => {
      log.push(name);
      if (fail === name) throw 'broken';
      return answer;
    };
    return {
      log,
      webPermission: () => web,
      permission: step('permission', facility),
      request: step('request', request),
      show: async (t, b) => {
        log.push(`show ${t}: ${b}`);
        if (fail === 'show') throw 'broken';
      },
    };
  }

  it.each([
    ['granted', 'denied', 'denied', undefined, ['show T: B']],
    ['denied', 'granted', 'granted', undefined, ['request', 'show T: B']],
    ['denied', 'granted', 'denied', undefined, ['request']],
    ['default', 'granted', 'denied', undefined, ['permission', 'show T: B']],
    ['default', 'default', 'granted', undefined, ['permission', 'request', 'show T: B']],
    ['default', 'default', 'granted', 'permission', ['permission']],
    ['granted', 'x', 'x', 'show', ['show T: B']],
  ])('web %s, facility %s, request %s (failing %s)', async (web, facility, request, fail, want) => {
    const d = deps(web, facility, request, fail);
    await expect(notifyUser('T', 'B', d)).resolves.toBeUndefined();
    expect(d.log).toEqual(want);
  });
});
