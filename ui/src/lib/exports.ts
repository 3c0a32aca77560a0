// Exports built in the page: dated file names, CSV cells and lines, pretty JSON, and the download
// through a temporary object URL.

/** The UTC date as yyyy-mm-dd, the suffix of every export's file name. */
export function utcDate(d: Date = new Date()): string {
  return d.toISOString().slice(0, 10);
}

/** prefix + the UTC date + extension, e.g. datedName('ostrel-results-', '.csv'). */
export function datedName(prefix: string, extension: string, d: Date = new Date()): string {
  return `${prefix}${utcDate(d)}${extension}`;
}

/**
 * A quoted CSV text cell: inner double quotes doubled. A text that a spreadsheet would run as a
 * formula (starting with =, +, - or @) gets an apostrophe in front.
 */
export function csvQuote(text: string | null | undefined): string {
  const s = text ?? '';
  const safe = /^[=+\-@]/.test(s) ? `'${s}` : s;
  return `"${safe.replace(/"/g, '""')}"`;
}

/** A list inside one cell: its entries joined by "; ", quoted. */
export function csvList(items: ReadonlyArray<string> | null | undefined): string {
  return csvQuote((items ?? []).join('; '));
}

/** Cells that are already formatted (quoted text, bare numbers, empty), joined into lines. */
export function csvText(header: string, rows: ReadonlyArray<ReadonlyArray<string | number>>): string {
  return [header, ...rows.map((cells) => cells.map(String).join(','))].join('\n');
}

export function jsonText(value: unknown): string {
  return JSON.stringify(value, null, 2);
}

/** Offers the content as a download named name. */
export function downloadFile(name: string, content: string | Blob, type: string): void {
  const blob = content instanceof Blob ? content : new Blob([content], { type });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}
