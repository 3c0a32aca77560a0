import { describe, expect, it } from 'vitest';
import { csvList, csvQuote, csvText, datedName, jsonText, savedFilesText, utcDate } from './exports';

describe('exports', () => {
  it('dates file names with the UTC day', () => {
    const late = new Date('2026-03-09T23:30:00-05:00');
    expect(utcDate(late)).toBe('2026-03-10');
    expect(datedName('ostrel-results-', '.csv', late)).toBe('ostrel-results-2026-03-10.csv');
  });

  it.each([
    ['plain', '"plain"'],
    ['say "hi"', '"say ""hi"""'],
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1 800', `"'+1 800"`],
    ['-rich', `"'-rich"`],
    ['@home', `"'@home"`],
    ['a=b', '"a=b"'],
    [null, '""'],
  ])('quotes %j as %s', (text, want) => {
    expect(csvQuote(text)).toBe(want);
  });

  it('joins lists in one cell and rows with line feeds', () => {
    expect(csvList(['A "x"', 'B'])).toBe('"A ""x""; B"');
    expect(csvList(undefined)).toBe('""');
    expect(csvText('Keyword,Score', [[csvQuote('fit'), 70], [csvQuote('run'), '']])).toBe('Keyword,Score\n"fit",70\n"run",');
  });

  it('pretty-prints JSON with two spaces', () => {
    expect(jsonText([{ a: 1 }])).toBe('[\n  {\n    "a": 1\n  }\n]');
  });

  it('names every file of a small set and the first few of a large one', () => {
    const names = (n: number) => Array.from({ length: n }, (_, i) => `s-${i + 1}.png`);
    const text = (n: number, folder: string | null = '/home/me/Downloads') =>
      savedFilesText({ folder, names: names(n) }, 'Saved {0} to {1}:', 'Saved {0}.', 'and {0} more');
    expect(text(1)).toBe('Saved 1 to /home/me/Downloads:\ns-1.png');
    expect(text(6)).toBe('Saved 6 to /home/me/Downloads:\ns-1.png, s-2.png, s-3.png, s-4.png, s-5.png, s-6.png');
    expect(text(7)).toBe('Saved 7 to /home/me/Downloads:\ns-1.png, s-2.png, s-3.png, s-4.png, s-5.png and 2 more');
    expect(text(64)).toBe('Saved 64 to /home/me/Downloads:\ns-1.png, s-2.png, s-3.png, s-4.png, s-5.png and 59 more');
    expect(text(64, null)).toBe('Saved 64.');
  });
});
