import { beforeEach, describe, expect, it } from 'vitest';
import { CompetitorDetailFetch as Fetch, setDetailFetchDeps } from './detailFetch';

const row = (app_id: string, store = 'Google Play', language = 'de') => ({ scan_id: 3, app_id, name: app_id, store, language });

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

function backend(rows: unknown[] | Error, opts: { failApp?: string; onFetch?: (n: number) => void } = {}) {
  const calls: Call[] = [];
  const sleeps: number[] = [];
  setDetailFetchDeps({
    invoke: (async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      if (cmd === 'cmd_get_competitors_without_description') {
        if (rows instanceof Error) throw rows.message;
        return rows;
      }
      opts.onFetch?.(calls.length - 1);
      if (args.appId === opts.failApp) throw 'Failed to fetch GP detail: 500';
      return 'text';
    }) as never,
    sleep: async (ms) => {
      sleeps.push(ms);
    },
  });
  return { calls, sleeps };
}

async function waitUntil(ok: () => boolean) {
  while (!ok()) await new Promise((r) => setTimeout(r, 0));
}

describe('background detail fetch', () => {
  beforeEach(() => Fetch.reset());

  it('fetches every row in order, pausing after Google Play apps but the last, past failures', async () => {
    const { calls, sleeps } = backend([row('a.b'), row('1', 'App Store', ''), row('c.d'), row('e.f')], { failApp: 'c.d' });
    await Fetch.start(7);
    expect(calls[0]).toEqual({ cmd: 'cmd_get_competitors_without_description', args: { projectId: 7 } });
    expect(calls.slice(1).map((c) => c.args)).toEqual([
      { scanId: 3, appId: 'a.b', name: 'a.b', store: 'Google Play', language: 'de' },
      { scanId: 3, appId: '1', name: '1', store: 'App Store', language: 'en' },
      { scanId: 3, appId: 'c.d', name: 'c.d', store: 'Google Play', language: 'de' },
      { scanId: 3, appId: 'e.f', name: 'e.f', store: 'Google Play', language: 'de' },
    ]);
    expect(sleeps).toEqual([500, 500]);
    expect([Fetch.status(), Fetch.done(), Fetch.total(), Fetch.projectId()]).toEqual(['done', 4, 4, 7]);
  });

  it('stops before the next row once cancelled, and ignores a start while running', async () => {
    let second: Promise<void> | undefined;
    const { calls } = backend([row('a.b'), row('c.d'), row('e.f')], {
      onFetch: (n) => {
        if (n === 1) {
          second = Fetch.start(9);
          Fetch.cancel();
        }
      },
    });
    await Fetch.start(7);
    await second;
    expect(calls.filter((c) => c.cmd === 'cmd_fetch_competitor_detail')).toHaveLength(1);
    expect(calls.filter((c) => c.cmd === 'cmd_get_competitors_without_description')).toHaveLength(1);
    expect([Fetch.status(), Fetch.done(), Fetch.projectId()]).toEqual(['cancelled', 1, 7]);
  });

  it('a reset and a new start stop the old run first: the two never interleave', async () => {
    const lists: Record<number, unknown[]> = { 7: [row('101'), row('102'), row('103')], 9: [row('201'), row('202')] };
    const order: string[] = [];
    let releaseFirst!: () => void;
    setDetailFetchDeps({
      invoke: (async (cmd: string, args: Record<string, unknown>) => {
        if (cmd === 'cmd_get_competitors_without_description') {
          order.push(`list ${args.projectId}`);
          return lists[args.projectId as number];
        }
        order.push(String(args.appId));
        if (args.appId === '101') await new Promise<void>((r) => (releaseFirst = r));
        return 'text';
      }) as never,
      sleep: async () => {},
    });
    const first = Fetch.start(7);
    await waitUntil(() => order.includes('101'));
    Fetch.reset();
    const second = Fetch.start(9);
    // The old run's request is still out, so the new run has not begun.
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(['list 7', '101']);
    expect([Fetch.status(), Fetch.projectId()]).toEqual(['running', 9]);
    releaseFirst();
    await Promise.all([first, second]);
    expect(order).toEqual(['list 7', '101', 'list 9', '201', '202']);
    expect([Fetch.status(), Fetch.done(), Fetch.total(), Fetch.projectId()]).toEqual(['done', 2, 2, 9]);
  });

  it('ends as done with nothing to fetch, and as error when the list fails', async () => {
    backend([]);
    await Fetch.start(1);
    expect([Fetch.status(), Fetch.total()]).toEqual(['done', 0]);
    backend(new Error('database is locked'));
    await Fetch.start(1);
    expect([Fetch.status(), Fetch.error()]).toEqual(['error', 'database is locked']);
    Fetch.reset();
    expect([Fetch.status(), Fetch.error(), Fetch.projectId()]).toEqual(['idle', '', null]);
  });
});
