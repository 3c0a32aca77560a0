// Fake back end: insights commands, in memory.
import type { FakeDomain } from './types';

export const insightsDomain: FakeDomain = {
  commands: {},
};
