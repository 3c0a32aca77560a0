import { describe, expect, it } from 'vitest';
import { csvDocument, csvPlain, csvQuoted, datedFileName, jsonDocument } from './export';

describe('CSV cells', () => {
  it.each([
    ['plain', '"plain"'],
    ['say "hi"', '"say ""hi"""'],
    ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['+1', `"'+1"`],
    ['-cmd', `"'-cmd"`],
    ['@SUM(A1)', `"'@SUM(A1)"`],
    ['a=b', '"a=b"'],
    [' =x', '" =x"'],
    ['', '""'],
  ])('quotes %j as %s', (text, cell) => {
    expect(csvQuoted(text)).toBe(cell);
  });

  it('leaves numbers alone, empties nothing, guards unquoted texts', () => {
    expect(csvPlain(-5)).toBe('-5');
    expect(csvPlain(null)).toBe('');
    expect(csvPlain(undefined)).toBe('');
    expect(csvPlain('-x')).toBe("'-x");
    expect(csvQuoted(null)).toBe('');
  });

  it('joins lines by a line feed without a byte-order mark', () => {
    expect(csvDocument('A,B', ['1,2', '3,4'])).toBe('A,B\n1,2\n3,4');
    expect(csvDocument('A,B', [])).toBe('A,B');
  });
});

describe('file names and JSON', () => {
  it('dates the file by UTC', () => {
    expect(datedFileName('ostrel-results-', 'csv', new Date('2026-03-04T23:59:59-05:00'))).toBe('ostrel-results-2026-03-05.csv');
  });

  it('indents JSON by two spaces', () => {
    expect(jsonDocument([{ a: 1 }])).toBe('[\n  {\n    "a": 1\n  }\n]');
  });
});
