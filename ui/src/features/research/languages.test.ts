import { describe, expect, it } from 'vitest';
import { SCAN_LANGUAGES, languageName } from './languages';

describe('scan languages', () => {
  it('offers 28 distinct codes, English first and Filipino last', () => {
    expect(SCAN_LANGUAGES).toHaveLength(28);
    expect(new Set(SCAN_LANGUAGES.map((l) => l.code)).size).toBe(28);
    expect(SCAN_LANGUAGES[0]).toEqual({ code: 'en', name: 'English' });
    expect(SCAN_LANGUAGES[27]).toEqual({ code: 'fil', name: 'Filipino' });
  });

  it.each([
    ['en', 'English'],
    ['no', 'Norwegian'],
    ['fil', 'Filipino'],
    ['zh', 'zh'],
    ['', ''],
    ['EN', 'EN'],
  ])('names %s as %s', (code, name) => {
    expect(languageName(code)).toBe(name);
  });
});
