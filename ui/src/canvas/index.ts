// What the editor imports from the slide drawing code.
export * from './engine';
export * from './templates';
export type * from './types';
