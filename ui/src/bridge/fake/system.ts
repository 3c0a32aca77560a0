// Fake back end: system commands, in memory.
import type { FakeDomain } from './types';

export const systemDomain: FakeDomain = {
  commands: {},
};
