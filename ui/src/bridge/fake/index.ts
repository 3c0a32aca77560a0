// An in-memory back end with the command table's shapes, for tests and for running the UI in a
// plain browser. Tests reach it as `window.__ostrelFake`: seed data before load through
// `window.__OSTREL_FAKE_SEED__`, make a command fail, emit events, read the calls made.
import type { NativeBridge } from '../../bridge';
import { coreDomain } from './core';
import { insightsDomain } from './insights';
import { listingsDomain } from './listings';
import { scansDomain } from './scans';
import { screenshotsDomain } from './screenshots';
import { systemDomain } from './system';
import type { FakeCommands, FakeDomain, FakeSeed } from './types';

export type { FakeArgs, FakeCommands, FakeDomain, FakeHandler, FakeSeed } from './types';

const DOMAINS: FakeDomain[] = [coreDomain, scansDomain, insightsDomain, systemDomain, screenshotsDomain, listingsDomain];

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export class FakeBackend implements NativeBridge {
  readonly commands: FakeCommands = {};
  readonly calls: FakeCall[] = [];
  /** Command name -> error text the next calls reject with (until cleared). */
  readonly failures = new Map<string, string>();
  /** Command name -> resolver that holds the call until the test releases it. */
  readonly held = new Map<string, Array<() => void>>();
  readonly holding = new Set<string>();
  private listeners = new Map<number, { event: string; handler: (p: unknown) => void }>();
  private nextId = 1;

  constructor(readonly seedData: FakeSeed = {}) {
    for (const d of DOMAINS) Object.assign(this.commands, d.commands);
    for (const d of DOMAINS) d.seed?.(seedData, this);
    // seed.failures: command -> error text, in force from the first call (start-up failures)
    for (const [cmd, text] of Object.entries((seedData.failures ?? {}) as Record<string, string>)) this.failures.set(cmd, text);
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const copy = structuredClone(args ?? {});
    this.calls.push({ cmd, args: copy });
    if (this.holding.has(cmd)) {
      await new Promise<void>((resolve) => {
        const list = this.held.get(cmd) ?? [];
        list.push(resolve);
        this.held.set(cmd, list);
      });
    }
    const failure = this.failures.get(cmd);
    if (failure !== undefined) throw failure;
    const handler = this.commands[cmd];
    if (!handler) throw `Command ${cmd} not found`;
    const result = await handler(copy, this);
    return result === undefined ? null : structuredClone(result);
  }

  /** As invoke, the file's size in `bytes` in place of the file. */
  async send(cmd: string, args: Record<string, string | number>, body: Blob): Promise<unknown> {
    return this.invoke(cmd, { ...args, bytes: body.size });
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<number> {
    const id = this.nextId++;
    this.listeners.set(id, { event, handler });
    return id;
  }

  unlisten(id: number): void {
    this.listeners.delete(id);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.dispatch(event, payload);
  }

  /** Delivers an event to the page's listeners, as the back end would. */
  dispatch(event: string, payload?: unknown): void {
    for (const { event: e, handler } of [...this.listeners.values()]) {
      if (e === event) handler(structuredClone(payload));
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  /** Holds every later call of cmd until release(cmd). */
  hold(cmd: string): void {
    this.holding.add(cmd);
  }

  release(cmd: string): void {
    this.holding.delete(cmd);
    for (const r of this.held.get(cmd) ?? []) r();
    this.held.delete(cmd);
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

declare global {
  interface Window {
    __ostrelFake?: FakeBackend;
    __OSTREL_FAKE_SEED__?: FakeSeed;
  }
}

export function installFakeBridge(seed?: FakeSeed): FakeBackend {
  const fake = new FakeBackend(seed ?? (typeof window !== 'undefined' ? window.__OSTREL_FAKE_SEED__ : undefined) ?? {});
  if (typeof window !== 'undefined') window.__ostrelFake = fake;
  return fake;
}
