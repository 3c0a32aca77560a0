// What every fake domain module gives the fake back end.
import type { FakeBackend } from './index';

export type FakeArgs = Record<string, any>;
export type FakeHandler = (args: FakeArgs, fake: FakeBackend) => unknown | Promise<unknown>;
export type FakeCommands = Record<string, FakeHandler>;

/** Test data put on `window.__OSTREL_FAKE_SEED__` before the page loads; each domain reads its own keys. */
export type FakeSeed = Record<string, any>;

export interface FakeDomain {
  commands: FakeCommands;
  /** Fills the domain's in-memory tables from the seed (called once, at install). */
  seed?(seed: FakeSeed, fake: FakeBackend): void;
}
