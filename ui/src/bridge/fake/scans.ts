// Fake back end: scans commands, in memory.
import type { FakeDomain } from './types';

export const scansDomain: FakeDomain = {
  commands: {},
};
