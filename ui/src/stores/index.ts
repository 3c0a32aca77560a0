export * from './chrome';
export * from './projects';
export * from './scan';
export * from './settings';
export * from './theme';
