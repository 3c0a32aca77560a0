// Fake back end: listings commands, in memory.
import type { FakeDomain } from './types';

export const listingsDomain: FakeDomain = {
  commands: {},
};
