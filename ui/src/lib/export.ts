// Exports built in the page: CSV and JSON texts, and their download under a dated file name.

export type CsvValue = string | number | null | undefined;

/** Spreadsheets run a cell that begins with one of these as a formula. */
const FORMULA_START = /^[=+\-@]/;

/** A text cell made safe for spreadsheets: a leading formula sign gets an apostrophe before it. */
export function csvText(value: string): string {
  return FORMULA_START.test(value) ? `'${value}` : value;
}

/** A text in double quotes, inner double quotes doubled (formula-safe). */
export function csvQuoted(value: string | null | undefined): string {
  if (value === null || value === undefined) return '';
  return `"${csvText(value).replace(/"/g, '""')}"`;
}

/** A cell written as it is: numbers unchanged, texts formula-safe, nothing as empty. */
export function csvPlain(value: CsvValue): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'number') return String(value);
  return csvText(value);
}

/** Lines joined by a line feed, no byte-order mark. */
export function csvDocument(header: string, lines: string[]): string {
  return [header, ...lines].join('\n');
}

/** Pretty-printed with two-space indentation. */
export function jsonDocument(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

/** The current UTC date as yyyy-mm-dd. */
export function utcDate(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

/** prefix + UTC date + "." + extension, e.g. "ostrel-results-2026-01-31.csv". */
export function datedFileName(prefix: string, extension: string, now: Date = new Date()): string {
  return `${prefix}${utcDate(now)}.${extension}`;
}

/** Offers a text as a download through a temporary object URL. */
export function downloadText(fileName: string, mimeType: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mimeType }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  // Revoked after the click has been handled, so the download has its data.
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export const downloadCsv = (prefix: string, text: string) => downloadText(datedFileName(prefix, 'csv'), 'text/csv', text);
export const downloadJson = (prefix: string, text: string) =>
  downloadText(datedFileName(prefix, 'json'), 'application/json', text);
