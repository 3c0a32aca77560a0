// Fake back end: screenshots commands, in memory.
import type { FakeDomain } from './types';

export const screenshotsDomain: FakeDomain = {
  commands: {},
};
