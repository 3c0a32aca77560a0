import { describe, expect, it } from 'vitest';
import { entryActive, needsOnboarding, shortcutAction } from './rules';

describe('onboarding check', () => {
  it.each([
    ['1', null, false],
    [null, null, true],
    [null, '{"apiBaseUrl":"http://x"}', false],
    [null, '{"apiBaseUrl":""}', true],
    [null, 'not json', true],
    [null, '"text"', true],
    [null, 'null', true],
    [null, '{"apiBaseUrl":5}', true],
    ['0', '{}', true],
  ])('onboarded %j, settings %j: needed %s', (done, settings, want) => {
    expect(needsOnboarding(done, settings)).toBe(want);
  });
});

describe('active sidebar entry', () => {
  it.each([
    ['/', '/', true],
    ['/', '/insights', false],
    ['/screenshots', '/screenshot-builder/4', true],
    ['/screenshots', '/screenshot-sets', true],
    ['/listings', '/listings/9', true],
    ['/listings', '/listing-builder', true],
    ['/insights', '/insights', true],
    ['/competitors', '/compare/1/2', false],
    ['/settings', '/settings', true],
  ])('%s on %s: %s', (entry, path, want) => {
    expect(entryActive(entry, path)).toBe(want);
  });
});

describe('shortcuts', () => {
  const k = (key: string, modifier: boolean, targetTag = 'BODY', overlayOpen = false, editable = false) => ({ key, modifier, targetTag, overlayOpen, editable });
  it.each([
    [k('3', true), { kind: 'go', path: '/listing-builder' }],
    [k('1', true, 'INPUT'), { kind: 'none' }],
    [k('/', true, 'TEXTAREA'), { kind: 'toggle' }],
    [k('Escape', false), { kind: 'none' }],
    [k('Escape', false, 'INPUT', true), { kind: 'close' }],
    [k('1', false), { kind: 'none' }],
    [k('5', true), { kind: 'none' }],
    [k('4', true, 'SELECT'), { kind: 'none' }],
    // editable text (a contenteditable box or an element inside one) is a field too
    [k('3', true, 'DIV', false, true), { kind: 'none' }],
    [k('2', true, 'SPAN', false, true), { kind: 'none' }],
    [k('/', true, 'DIV', false, true), { kind: 'toggle' }],
    [k('Escape', false, 'DIV', true, true), { kind: 'close' }],
  ])('%j -> %j', (info, want) => {
    expect(shortcutAction(info)).toEqual(want);
  });
});
